/*
 * Gives the windowless answer to message boxes and builds the open-file dialog's text answer,
 * where several paths are written as their common folder followed by each path relative to it.
 */
#include "core/report/dialogs.h"

#include "core/base/failure.h"
#include "core/files/paths.h"

namespace pelvorin {

namespace {

// The longest folder (without trailing separator, roots keep theirs) that holds
// every path, so that each name can be given relative to it.
QString CommonFolder(const QStringList &paths, QChar separator)
{
    QString folder = FolderPart(paths.front(), separator);
    for (const QString &path : paths) {
        while (!folder.isEmpty() && !path.startsWith(folder))
            folder = FolderPart(folder.chopped(1), separator);
    }
    // A root such as "/" or "C:\" keeps its separator; any other folder loses its last character,
    // so "/a/b/" becomes "/a/b".
    const bool isRoot = folder.size() == 1 || (folder.size() == 3 && folder.at(1) == QLatin1Char(':'));
    if (folder.size() > 1 && !isRoot)
        folder.chop(1);
    return folder;
}

} // namespace

MessageAnswer WindowlessDialogs::message(const MessageBoxRequest &request)
{
    return request.buttons == MessageButtons::YesNo ? MessageAnswer::No : MessageAnswer::Ok;
}

QString OpenFilesAnswerText(const QStringList &paths, QChar separator)
{
    QString text;
    if (paths.size() == 1) {
        text = paths.front();
    } else if (paths.size() > 1) {
        const QString folder = CommonFolder(paths, separator);
        // A root already ends with the separator, so only its length is skipped; otherwise one
        // more character goes, so folder "/a" (2 characters) skips 3 and "/a/x" gives "x".
        const qsizetype skip = folder.endsWith(separator) ? folder.size() : folder.size() + 1;
        text = folder;
        for (const QString &path : paths)
            text += QChar(0) + path.mid(folder.isEmpty() ? 0 : skip);
    }
    if (text.size() > OpenFilesAnswerCapacity)
        throw Failure(QStringLiteral("Buffer too small"), ErrorNumber::DialogBufferTooSmall);
    return text;
}

} // namespace pelvorin

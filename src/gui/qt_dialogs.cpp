/*
 * Serves the program's dialog requests with Qt's standard dialogs, each parented to m_parent and
 * run with exec, so every call returns only after the user answers. Message texts and prompts have
 * CR and CR LF line breaks turned into LF first, and pipe-separated file filters are rewritten
 * into Qt's ";;" list. A cancelled input, file or folder dialog yields an empty result.
 */
#include "gui/qt_dialogs.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace pelvorin {

namespace {

// Classic message texts separate lines with CR or CR LF; Qt wants LF.
QString ForDisplay(QString text)
{
    // CR LF must be replaced first; otherwise each CR LF would become two line breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QMessageBox::Icon ToQt(MessageIcon icon)
{
    switch (icon) {
    case MessageIcon::Warning:
        return QMessageBox::Warning;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::NoIcon:
        break;
    }
    return QMessageBox::NoIcon;
}

// "PS Files (*.ps)|*.ps|" becomes "PS Files (*.ps)" with the pattern in brackets.
QString ToQtFilter(const QString &filter)
{
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    // Takes description and pattern pairs; a trailing piece after the last "|" is ignored.
    // Example: "PS Files (*.ps)|*.ps|" splits into three pieces, the pair gives one entry, and at
    // i = 2 the test 3 < 3 stops.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts.at(i + 1);
        // "*.ps;*.eps" becomes "*.ps *.eps", the space-separated form Qt reads inside the
        // brackets.
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        QString description = parts.at(i);
        if (!description.contains(QLatin1Char('(')))
            description += QStringLiteral(" (%1)").arg(pattern);
        else
            description =
                QStringLiteral("%1 (%2)").arg(description.section(QLatin1Char('('), 0, 0).trimmed(), pattern);
        entries.append(description);
    }
    return entries.join(QStringLiteral(";;"));
}

} // namespace

MessageAnswer QtDialogs::message(const MessageBoxRequest &request)
{
    QMessageBox box(ToQt(request.icon), request.caption, ForDisplay(request.text),
                    request.buttons == MessageButtons::YesNo ? QMessageBox::Yes | QMessageBox::No
                                                             : QMessageBox::Ok,
                    m_parent);
    const int answer = box.exec();
    // An OK box answers Ok however it was closed; a Yes/No box closed in any way but Yes answers
    // No.
    if (request.buttons == MessageButtons::Ok)
        return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

QString QtDialogs::inputText(const QString &prompt, const QString &caption, const QString &preset)
{
    bool accepted = false;
    const QString text =
        QInputDialog::getText(m_parent, caption, ForDisplay(prompt), QLineEdit::Normal, preset, &accepted);
    // A cancelled dialog returns an empty string.
    return accepted ? text : QString();
}

QStringList QtDialogs::openFiles(const OpenFilesRequest &request)
{
    QFileDialog dialog(m_parent, request.title, QString(), ToQtFilter(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.allowMultiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (!request.fileName.isEmpty())
        dialog.selectFile(request.fileName);
    // A cancelled dialog returns an empty list.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QString QtDialogs::chooseFolder(const QString &caption, const QString &startFolder)
{
    // Returns an empty string when the user cancels.
    return QFileDialog::getExistingDirectory(m_parent, caption, startFolder);
}

bool QtDialogs::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

} // namespace pelvorin

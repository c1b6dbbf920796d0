/*
 * Splits a raw byte list of paths into entries, each either usable or carrying its refusal, so
 * that bad names are reported instead of being converted under garbled paths.
 */
#include "cli/input_list.h"

#include "core/joblist/folder_scan.h"

#include <QCoreApplication>
#include <QFile>

namespace pelvorin {

QList<InputListEntry> SplitInputList(const QByteArray &data, bool nulSeparated)
{
    QList<InputListEntry> entries;
    const char separator = nulSeparated ? '\0' : '\n';
    for (const QByteArray &raw : data.split(separator)) {
        if (raw.isEmpty())
            continue;
        const QString path = QFile::decodeName(raw);
        // A NUL can only survive here in line mode, because the NUL split removes every NUL byte;
        // the reported path is cut just before it.
        if (raw.contains('\0'))
            entries.append(
                {path.left(path.indexOf(QChar(0))),
                 QStringLiteral("the line holds a NUL byte (use --null for NUL-separated lists)")});
        else if (QFile::encodeName(path) != raw)
            entries.append({path, DescribeLeftOut(LeftOut::Reason::UnusableName)});
        else
            entries.append({path, {}});
    }
    return entries;
}

} // namespace pelvorin

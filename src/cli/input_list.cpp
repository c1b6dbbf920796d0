#include "cli/input_list.h"

#include "core/folder_scan.h"

#include <QCoreApplication>
#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#else
#include <cstdio>
#endif

QList<InputListEntry> SplitInputList(const QByteArray &data, bool nulSeparated)
{
    QList<InputListEntry> entries;
    const char separator = nulSeparated ? '\0' : '\n';
    for (const QByteArray &raw : data.split(separator)) {
        if (raw.isEmpty())
            continue;
        const QString path = QFile::decodeName(raw);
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

#ifdef Q_OS_UNIX
std::optional<QByteArray> ReadStandardInput(const std::function<bool()> &stopped)
{
    QByteArray data;
    char buffer[65536];
    for (;;) {
        QCoreApplication::processEvents();
        if (stopped())
            return std::nullopt;
        pollfd input{STDIN_FILENO, POLLIN, 0};
        const int ready = ::poll(&input, 1, 100);
        if (ready < 0 && errno != EINTR)
            return data;
        if (ready <= 0)
            continue;
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return data;
        data.append(buffer, count);
    }
}
#else
std::optional<QByteArray> ReadStandardInput(const std::function<bool()> &stopped)
{
    QByteArray data;
    char buffer[65536];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, stdin)) {
        data.append(buffer, static_cast<qsizetype>(count));
        if (stopped())
            return std::nullopt;
    }
    return data;
}
#endif

/*
 * Reads all of standard input while staying responsive: each round runs pending Qt events, checks
 * stopped, then waits at most 100 ms for input before reading up to 64 KiB. A stop gives nullopt;
 * end of input or a read error returns the bytes read so far.
 */
#include "cli/input_list.h"
#include "cli/progress_printer.h"

#include <QCoreApplication>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace pelvorin {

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
        // An interrupted poll only retries; any other poll error ends the read.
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

bool ProgressPrinter::IsTerminal(std::FILE *stream)
{
    return ::isatty(::fileno(stream)) == 1;
}

} // namespace pelvorin

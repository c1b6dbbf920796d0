/*
 * Reads standard input with blocking fread in 64 KiB chunks until end of input or an error,
 * checking stopped only after a chunk arrives, so a stop is seen only once input comes.
 */
#include "cli/input_list.h"
#include "cli/progress_printer.h"

#include <cstdio>
#include <io.h>

namespace pelvorin {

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

bool ProgressPrinter::IsTerminal(std::FILE *stream)
{
    return ::_isatty(::_fileno(stream)) != 0;
}

} // namespace pelvorin

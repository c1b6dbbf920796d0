#pragma once

#include "core/base/failure.h"
#include "core/convert/converter_handoff.h"
#include "core/settings/run_configuration.h"

#include <QStringList>

#include <variant>

namespace pelvorin {

// What the command line asks for.
struct Options {
    OutputChoice choice;
    QStringList paths;
    QStringList extensions = {QStringLiteral("ps")};
    // What is set over the settings: converters at once, time limit, the
    // converter's settings given as options, ...
    RunOverrides run;
    bool keepTree = false;
    QString relativeTo; // with --keep-tree: the folder every input's sub-folder is taken below
    QString reportFile; // the results ledger, one JSON object a line ("-": standard output)
    QString filesFrom;  // a list of paths, one a line or NUL-separated with --null
    int shard = 1;      // with shards > 1: this run takes the shard-th of `shards` shares of the inputs
    int shards = 1;
    bool dryRun = false;
    bool quiet = false;
    bool nulSeparated = false;
};

// Parses the arguments (the program's name first). Prints the help or the
// version and exits when asked for them; gives the usage error instead of
// the options when they cannot be used.
std::variant<Options, FailureRecord> ParseOptions(const QStringList &arguments);

} // namespace pelvorin

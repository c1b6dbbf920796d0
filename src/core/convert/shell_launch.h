#pragma once

#include "core/base/failure.h"
#include "core/convert/confined_process.h"

#include <QString>

#include <optional>

namespace pelvorin {

// What running a program to its end gave.
struct ProgramRun {
    std::optional<FailureRecord> launchFailure; // set when it never started: its error number and text
    int exitCode = -1;                          // -1 when it crashed or was ended
    bool stoppedEarly = false;                  // the deadline or the abort check ended it
    qint64 processId = 0;                       // it led its own process group
};

// Starts a program or a script (.bat, .cmd or .sh, through the system's shell)
// in `workingFolder` as a confined process, and waits, handling the
// application's events, until it has ended or a limit ends it.
ProgramRun RunProgram(const QString &path, const QString &workingFolder, const ProgramLimits &limits = {});

} // namespace pelvorin

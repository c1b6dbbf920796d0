#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QProcess;

namespace pelvorin {

// What differs between systems when the converter is started; one file for
// each system implements these.

// Sets the program that runs `script` and its arguments.
void SetScriptProgram(QProcess &process, const QString &script);

// Makes the started program lead a process group of its own (so that the
// whole tree can be ended), bounds the address space of each of its
// processes, and ends it when this program dies.
void ConfineStartedProgram(QProcess &process, std::optional<qint64> memoryLimitBytes);

// Ends every process left in the group that a started program led.
void EndProcessGroup(qint64 processId);

} // namespace pelvorin

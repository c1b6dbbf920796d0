#pragma once

#include "core/base/failure.h"

#include <QString>

#include <functional>

namespace pelvorin {

class Dialogs;

// A procedure's location as the error report names it: the project, the
// module and the procedure, followed by the blank that precedes "at line".
QString ProcedureLocation(const QString &module, const QString &procedure,
                          const QString &project = QStringLiteral("Garrowyn2021/08/31"));

// The text of the standard "Application Error" box.
QString ProcedureErrorText(const QString &location, int line, const QString &description);

// Shows the standard "Application Error" box and returns once it is closed.
void ReportProcedureError(Dialogs &dialogs, const QString &location, int line, const QString &description);

// Where failures go: the window shows a box, the command line prints a line,
// the run engine keeps each as its file's reason.
class FailureSink {
public:
    virtual ~FailureSink() = default;
    virtual void report(const FailureRecord &failure) = 0;
};

// The window's way: each failure as the standard "Application Error" box.
class FailureBoxes : public FailureSink {
public:
    explicit FailureBoxes(Dialogs &dialogs) : m_dialogs(dialogs) {}
    void report(const FailureRecord &failure) override;

private:
    Dialogs &m_dialogs;
};

// Runs a procedure's numbered statements: a statement that fails is reported
// with its number and the procedure goes on with the next one.
class StatementTrap {
public:
    StatementTrap(FailureSink &sink, QString location);

    // Runs one statement; returns false when it failed (after the report).
    bool run(int line, const std::function<void()> &statement);
    // Evaluates a guarded test. A test that fails to evaluate counts as true,
    // so execution enters what it guards.
    bool test(int line, const std::function<bool()> &condition);

private:
    void report(int line);

    FailureSink &m_sink;
    QString m_location;
};

} // namespace pelvorin

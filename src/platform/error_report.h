#pragma once

#include <QString>

#include <functional>

class Dialogs;

// A procedure's location as the error report names it: the project, the
// module and the procedure, followed by the blank that precedes "at line".
QString ProcedureLocation(const QString &module, const QString &procedure,
                          const QString &project = QStringLiteral("Garrowyn2021/08/31"));

// The text of the standard "Application Error" box.
QString ProcedureErrorText(const QString &location, int line, const QString &description);

// The description an "Application Error" text begins with (the whole text of
// any other box).
QString ProcedureErrorDescription(const QString &text);

// Shows the standard "Application Error" box and returns once it is closed.
void ReportProcedureError(Dialogs &dialogs, const QString &location, int line, const QString &description);

// Runs a procedure's numbered statements: a statement that fails is reported
// with its number and the procedure goes on with the next one.
class StatementTrap {
public:
    StatementTrap(Dialogs &dialogs, QString location);

    // Runs one statement; returns false when it failed (after the report).
    bool run(int line, const std::function<void()> &statement);
    // Evaluates a guarded test. A test that fails to evaluate counts as true,
    // so execution enters what it guards.
    bool test(int line, const std::function<bool()> &condition);
    // Evaluates a test whose guarded statement leaves the procedure. A test
    // that fails to evaluate counts as false: execution goes on after it.
    bool testBeforeExit(int line, const std::function<bool()> &condition);

private:
    void report(int line);

    Dialogs &m_dialogs;
    QString m_location;
};

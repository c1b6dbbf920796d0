/*
 * Builds and shows the "Application Error" report. StatementTrap runs statements and catches any
 * exception they throw, reports it with the statement's number and the procedure's location, then
 * lets the caller continue with its next step.
 */
#include "platform/error_report.h"

#include "build_config.h"
#include "platform/dialogs.h"
#include "platform/failure.h"

QString ProcedureLocation(const QString &module, const QString &procedure, const QString &project)
{
    // Module "Main", procedure "Load" and project "P" give "in P.Main.Load ", whose trailing blank
    // separates it from "at line".
    return QStringLiteral("in ") + project + QLatin1Char('.') + module + QLatin1Char('.') + procedure +
           QLatin1Char(' ');
}

QString ProcedureErrorText(const QString &location, int line, const QString &description)
{
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QString::fromUtf8(BuildConfig::SupportEmail);
}

QString ProcedureErrorDescription(const QString &text)
{
    // Takes the text before the first CRLF, so a description that itself contains a CRLF is cut at
    // that point.
    return text.section(QStringLiteral("\r\n"), 0, 0);
}

void ReportProcedureError(Dialogs &dialogs, const QString &location, int line, const QString &description)
{
    dialogs.message({ProcedureErrorText(location, line, description), QStringLiteral("Application Error"),
                     MessageIcon::Warning, MessageButtons::Ok});
}

StatementTrap::StatementTrap(Dialogs &dialogs, QString location)
    : m_dialogs(dialogs), m_location(std::move(location))
{
}

// Called only from inside the catch blocks below, while the caught exception is still being
// handled.
void StatementTrap::report(int line)
{
    ReportProcedureError(m_dialogs, m_location, line, DescribeCurrentException());
}

bool StatementTrap::run(int line, const std::function<void()> &statement)
{
    try {
        statement();
        return true;
    } catch (...) {
        report(line);
        return false;
    }
}

bool StatementTrap::testBeforeExit(int line, const std::function<bool()> &condition)
{
    try {
        return condition();
    } catch (...) {
        report(line);
        return false;
    }
}

// Unlike testBeforeExit, a failed evaluation here returns true.
bool StatementTrap::test(int line, const std::function<bool()> &condition)
{
    try {
        return condition();
    } catch (...) {
        report(line);
        return true;
    }
}

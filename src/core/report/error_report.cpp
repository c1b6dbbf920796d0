/*
 * Builds and shows the standard error box, and runs statements one at a time so that a thrown
 * exception becomes a report through a FailureSink instead of leaving the procedure. FailureBoxes
 * sends each record to that box; StatementTrap keeps its location once and adds each statement's
 * number when it reports.
 */
#include "core/report/error_report.h"

#include "build_config.h"
#include "core/base/failure.h"
#include "core/report/dialogs.h"

namespace pelvorin {

QString ProcedureLocation(const QString &module, const QString &procedure, const QString &project)
{
    return QStringLiteral("in ") + project + QLatin1Char('.') + module + QLatin1Char('.') + procedure +
           QLatin1Char(' ');
}

QString ProcedureErrorText(const QString &location, int line, const QString &description)
{
    // The description, then the location and line on the next line, then the support request after
    // two carriage returns.
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QString::fromUtf8(BuildConfig::SupportEmail);
}

void ReportProcedureError(Dialogs &dialogs, const QString &location, int line, const QString &description)
{
    dialogs.message({ProcedureErrorText(location, line, description), QStringLiteral("Application Error"),
                     MessageIcon::Warning, MessageButtons::Ok});
}

void FailureBoxes::report(const FailureRecord &failure)
{
    ReportProcedureError(m_dialogs, failure.location, failure.line, failure.description);
}

StatementTrap::StatementTrap(FailureSink &sink, QString location)
    : m_sink(sink), m_location(std::move(location))
{
}

void StatementTrap::report(int line)
{
    m_sink.report(RecordOfCurrentException(m_location, line));
}

bool StatementTrap::run(int line, const std::function<void()> &statement)
{
    try {
        statement();
        return true;
    } catch (...) {
        // Reported inside the handler, where the caught exception is still the current one.
        report(line);
        return false;
    }
}

bool StatementTrap::test(int line, const std::function<bool()> &condition)
{
    try {
        return condition();
    } catch (...) {
        report(line);
        return true;
    }
}

} // namespace pelvorin

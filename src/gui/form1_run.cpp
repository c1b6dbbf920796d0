#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/report/error_report.h"
#include "core/settings/run_configuration.h"
#include "gui/form1.h"
#include "gui/pointer_values.h"

#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>

#include <chrono>
#include <optional>
#include <utility>

namespace pelvorin {

void Form1::startConverting()
{
    const auto loaded = LoadRunConfiguration(m_settings, m_workFolder, converterFolder());
    // A converter setting it would refuse stops the run before any file is
    // converted, naming the key and its file; an empty list says so instead.
    const auto *refused = std::get_if<FailureRecord>(&loaded);
    if (refused && m_jobs->count() > 0) {
        ShowPlainMessage(m_dialogs, ConverterSettingsRefusalText(*refused));
        return;
    }
    const auto busy = busyWork();
    // The marks of the last run go when the next one marks its first file; a
    // run that stops at its checks leaves them.
    if (!m_run.isRunning()) {
        m_markedRevision = m_jobs->revision();
        m_marksAreOld = true;
    }
    // With nothing in the list the run ends at its first check, whatever it is configured with.
    m_run.start(refused ? RunConfiguration() : std::get<RunConfiguration>(loaded));
}

void Form1::clearList()
{
    StatementTrap trap(m_failureBoxes,
                       ProcedureLocation(QStringLiteral("Form1"), QStringLiteral("PushButton9_Click")));
    trap.run(100, [&] {
        if (m_mousePointer != PointerValue::Hourglass)
            m_jobs->clear();
    });
}

void Form1::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && m_run.isRunning()) {
        askToStopRun();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Form1::askToStopRun()
{
    const MessageAnswer answer =
        m_dialogs.message({QStringLiteral("Stop converting after the current file?"), ApplicationTitle(),
                           MessageIcon::Question, MessageButtons::YesNo});
    if (answer == MessageAnswer::Yes)
        m_run.requestStop();
}

QString Form1::converterFolder() const
{
    return m_applicationFolder + QStringLiteral("/ps");
}

void Form1::markJob(int position, const JobMark &mark)
{
    // A list changed since the run took it would put the mark on another file.
    if (m_jobs->revision() != m_markedRevision)
        return;
    if (std::exchange(m_marksAreOld, false))
        m_jobs->clearMarks();
    m_jobs->setMark(position, mark);
}

OutputChoice Form1::outputChoice() const
{
    return {m_toFolderOption->isChecked(), m_besideSourceOption->isChecked(), m_outputFolderEdit->text()};
}

int Form1::jobCount() const
{
    return m_jobs->count();
}

QString Form1::jobText(int position) const
{
    return m_jobs->textAt(position);
}

void Form1::setProgressValue(double percent)
{
    m_progressValue = percent;
    m_progressBar->setValue(qRound(percent * 100));
    emit progressChanged(m_progressValue, m_progressText);
}

void Form1::setProgressText(const QString &text)
{
    m_progressText = text;
    // The bar reads '%' as a placeholder; file names may contain one.
    QString format = text;
    m_progressBar->setFormat(format.replace(QLatin1Char('%'), QStringLiteral("%%")));
    emit progressChanged(m_progressValue, m_progressText);
}

} // namespace pelvorin

#pragma once

#include "core/convert/conversion_run.h"
#include "core/report/dialogs.h"

#include <QMap>
#include <QStringList>

#include <functional>

namespace pelvorin {

// Runs conversions without a window: the job list is a list of paths and the
// output choice is fixed. Used by batch drivers such as the benchmark.
class HeadlessHost : public RunHost {
public:
    HeadlessHost(QStringList jobs, OutputChoice choice);

    void addJob(const QString &path) { m_jobs.append(path); }
    // Called at every change of the progress, so a driver can follow the run.
    void setProgressObserver(std::function<void(double, const QString &)> observer)
    {
        m_observer = std::move(observer);
    }
    // Ends the conversion in work at once, as closing the window does.
    void requestAbort() { m_abort = true; }

    OutputChoice outputChoice() const override { return m_choice; }
    bool abortRequested() const override { return m_abort; }
    int jobCount() const override { return static_cast<int>(m_jobs.size()); }
    QString jobText(int position) const override;
    void setProgressValue(double percent) override;
    void setProgressText(const QString &text) override;
    void setWindowBusy(bool) override {}
    void markJob(int position, const JobMark &mark) override { m_marks.insert(position, mark); }
    // The marks of the last run, by position in the list.
    const QMap<int, JobMark> &marks() const { return m_marks; }

private:
    QStringList m_jobs;
    OutputChoice m_choice;
    double m_progress = 0;
    QString m_progressText;
    bool m_abort = false;
    QMap<int, JobMark> m_marks;
    std::function<void(double, const QString &)> m_observer;
};

// Writes every message to standard error and answers "No" to questions.
class ConsoleDialogs : public WindowlessDialogs {
public:
    MessageAnswer message(const MessageBoxRequest &request) override;

    const QStringList &messages() const { return m_messages; }

private:
    QStringList m_messages;
};

} // namespace pelvorin

#pragma once

#include "core/convert/converter_handoff.h"
#include "core/convert/work_folder.h"
#include "core/joblist/job_mark.h"
#include "core/report/error_report.h"
#include "core/settings/run_configuration.h"

#include <QString>

#include <memory>
#include <vector>

namespace pelvorin {

class Dialogs;

// What the run needs from the window (or a batch driver) besides the hand-off.
class RunHost : public HandoffHost {
public:
    virtual int jobCount() const = 0;
    // Throws Failure when no item stands at that position any more.
    virtual QString jobText(int position) const = 0;
    virtual void setProgressValue(double percent) = 0;
    virtual void setProgressText(const QString &text) = 0;
    // The run is at work on files (true) or has ended (false); the window
    // shows it with its pointer.
    virtual void setWindowBusy(bool busy) = 0;
    // What became of the item at `position` of the list as the run took it.
    virtual void markJob(int position, const JobMark &mark) = 0;
};

// The batch run behind "Start Converting To TIFF".
class ConversionRun {
public:
    ConversionRun(Dialogs &dialogs, RunHost &host);

    // Converts every item of the list in order, then reports once.
    void start(const RunConfiguration &setup);

    bool isRunning() const { return m_running; }
    // Finishes the files in work, then ends the run as usual.
    void requestStop() { m_stopRequested = true; }

private:
    struct RunState;
    void convertAll(const RunConfiguration &setup);
    void takeSources(RunState &run, const RunConfiguration &setup);
    std::vector<std::unique_ptr<WorkFolderLease>> leaseWorkFolders(RunState &run,
                                                                   const RunConfiguration &setup);
    void showStart(RunState &run, const QString &source);
    void showFinish(RunState &run);
    void failEveryFile(RunState &run);
    void convertWithEngine(RunState &run, const RunConfiguration &setup,
                           std::vector<std::unique_ptr<WorkFolderLease>> leases);
    void markUnfinished(RunState &run);
    void markSource(RunState &run, int index, const JobMark &mark);
    void finish(RunState &run);

    Dialogs &m_dialogs;
    FailureBoxes m_failures{m_dialogs};
    RunHost &m_host;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace pelvorin

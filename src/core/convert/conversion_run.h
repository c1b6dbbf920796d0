#pragma once

#include "core/convert/converter_handoff.h"
#include "core/platform/system_memory.h"
#include "core/report/error_report.h"

#include <QString>

#include <chrono>
#include <optional>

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
};

class SettingsStore;

// The "Converter Time Limit" setting, in seconds; anything unusable gives the default.
std::chrono::milliseconds ConverterTimeLimitSetting(const SettingsStore &settings);

// The "Converter Memory Limit" setting, in MiB, for each process of a converter
// when `jobs` converters run at once: a positive number is taken as it is, 0
// means no limit, anything else gives the default share of the machine.
std::optional<qint64> ConverterMemoryLimitSetting(const SettingsStore &settings, int jobs);
// Three quarters of the machine's memory shared by the converters that run at
// once, and never less than 1 GiB, which a poster at 300 dpi needs a tenth of.
qint64 DefaultConverterMemoryLimitMiB(int jobs, qint64 machineMemoryMiB = PhysicalMemoryMiB());

// The "Converter Jobs" setting: converters at once in the window's run; 1
// converts one file after another; anything unusable gives every core.
int ConverterJobsSetting(const SettingsStore &settings);

// The "Converter Fork Server" setting: on unless it says False (or 0).
bool ForkServerSetting(const SettingsStore &settings);

// The "Keep Partial Results" setting: off unless it says True.
bool KeepPartialResultsSetting(const SettingsStore &settings);

struct RunSetup {
    QString workFolder; // the preferred work folder, set at start-up
    QString psFolder;   // the converter's folder beside the executable
    std::chrono::milliseconds timeLimit = DefaultConverterTimeLimit;
    std::optional<qint64> memoryLimitMiB;
    QByteArray converterSettings = {}; // the run's garrowyn.conf; empty: the one beside the program
    int jobs = 1;                      // converters at once
    bool forkServer = true;            // each converter forks a Ghostscript started once
    bool keepPartial = false;          // a failed document's complete pages are kept as NAME.partial.tif
};

// The batch run behind "Start Converting To TIFF".
class ConversionRun {
public:
    ConversionRun(Dialogs &dialogs, RunHost &host);

    // Converts every item of the list in order, then reports once.
    void start(const RunSetup &setup);

    bool isRunning() const { return m_running; }
    // Finishes the files in work, then ends the run as usual.
    void requestStop() { m_stopRequested = true; }

private:
    void convertAll(const RunSetup &setup);

    Dialogs &m_dialogs;
    FailureBoxes m_failures{m_dialogs};
    RunHost &m_host;
    bool m_running = false;
    bool m_stopRequested = false;
};

} // namespace pelvorin

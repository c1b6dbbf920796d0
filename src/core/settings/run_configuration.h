#pragma once

#include "core/base/failure.h"
#include "core/platform/system_memory.h"
#include "core/settings/converter_settings.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>
#include <variant>

namespace pelvorin {

class SettingsStore;

inline constexpr std::chrono::minutes DefaultConverterTimeLimit{10};

// Everything one run is configured with, whoever starts it: the window, the
// command line and the benchmarks load it the same way (LoadRunConfiguration).
struct RunConfiguration {
    QString workFolder; // the preferred work folder; each converter leases its own
    QString psFolder;   // the converter's folder beside the executable
    std::chrono::milliseconds timeLimit = DefaultConverterTimeLimit;
    std::optional<qint64> memoryLimitMiB; // for each converter process
    QByteArray converterSettings = {};    // the run's garrowyn.conf; empty: the one beside the program
    int jobs = 1;                         // converters at once
    bool forkServer = true;               // each converter forks a Ghostscript started once
    bool keepPartial = false;             // a failed document's complete pages are kept as NAME.partial.tif
    bool strictPages = false;             // a result short of its declared pages fails the file
    bool pageFiles = false;               // the converter writes one TIFF per page
    bool noClobber = false;               // a TIFF made from another input is kept, not replaced
    bool skipUpToDate = false;            // a file whose TIFF records it as it is now is not converted again
    QByteArray resultChoices = {}; // what every result records of the choices above (ResultChoicesText)
};

// What a caller sets over the settings (the command line's options); what is
// not given comes from the settings.
struct RunOverrides {
    std::optional<int> jobs;
    std::optional<std::chrono::milliseconds> timeLimit;
    std::optional<bool> forkServer;
    std::optional<bool> keepPartial;
    std::optional<bool> skipUpToDate;
    bool strictPages = false;
    bool noClobber = false;
    QList<SettingOverride> converterOptions;
};

// The run's configuration: the program's settings, the converter's settings
// in layers (beside the program, the system's, the user's, then the
// overrides' options) and the overrides. Gives the refusal instead when the
// converter's settings cannot be used, naming the key and where it came from.
std::variant<RunConfiguration, FailureRecord> LoadRunConfiguration(const SettingsStore &settings,
                                                                   const QString &workFolder,
                                                                   const QString &psFolder,
                                                                   const RunOverrides &overrides = {});

// The "Converter Time Limit" setting, in seconds; anything unusable gives the default.
std::chrono::milliseconds ConverterTimeLimitSetting(const SettingsStore &settings);

// The "Converter Memory Limit" setting, in MiB, for each process of a converter
// when `jobs` converters run at once: a positive number is taken as it is, 0
// means no limit, anything else gives the default share of the machine.
std::optional<qint64> ConverterMemoryLimitSetting(const SettingsStore &settings, int jobs);
// Three quarters of the machine's memory shared by the converters that run at
// once, and never less than 1 GiB, which a poster at 300 dpi needs a tenth of;
// with a memory share given to the program (a control group, a Slurm job),
// three quarters of that share, whatever it is.
// Below this much memory a converter cannot draw an A4 page in colour at
// 300 dpi: measured, neither Ghostscript nor its fork server starts with 56 MiB.
inline constexpr qint64 PageMemoryMiB = 64;
// Each of `jobs` converters' part of the memory the program was given: three
// quarters of it (the rest is the program's and the system's), shared.
qint64 ConverterShareMiB(qint64 givenMiB, int jobs);
qint64 DefaultConverterMemoryLimitMiB(int jobs, qint64 machineMemoryMiB = PhysicalMemoryMiB(),
                                      std::optional<qint64> givenMiB = std::nullopt);

// The "Converter Jobs" setting: converters at once in the window's run; 1
// converts one file after another; anything unusable gives every processor
// the program may use (its share of the machine).
int ConverterJobsSetting(const SettingsStore &settings);
// The number that setting holds when it is a usable one; none means every processor.
std::optional<int> ChosenConverterJobs(const SettingsStore &settings);

// The "Converter Fork Server" setting: on unless it says False (or 0).
bool ForkServerSetting(const SettingsStore &settings);

// The "Keep Partial Results" setting: off unless it says True.
bool KeepPartialResultsSetting(const SettingsStore &settings);

// The "Skip Up-To-Date Results" setting: off unless it says True.
bool SkipUpToDateSetting(const SettingsStore &settings);

} // namespace pelvorin

/*
 * Turns the program's stored settings and a caller's overrides into one RunConfiguration. Each
 * override that is given replaces its stored setting, and the converter's layered settings are
 * gathered and checked for the run. The setting readers below fall back to a default on any value
 * they cannot use instead of failing; only a refused converter setting makes LoadRunConfiguration
 * return a FailureRecord.
 */
#include "core/settings/run_configuration.h"

#include "core/settings/settings_store.h"

#include <algorithm>

namespace pelvorin {

namespace {

// A truth value the user may have stored by hand: anything unreadable gives the default.
bool TruthSetting(const SettingsStore &settings, Setting setting, bool defaultValue)
{
    try {
        return TextToBool(settings.GetSetting(setting, defaultValue));
    } catch (const Failure &) {
        return defaultValue;
    }
}

} // namespace

std::variant<RunConfiguration, FailureRecord> LoadRunConfiguration(const SettingsStore &settings,
                                                                   const QString &workFolder,
                                                                   const QString &psFolder,
                                                                   const RunOverrides &overrides)
{
    RunConfiguration run;
    run.workFolder = workFolder;
    run.psFolder = psFolder;
    // value_or evaluates its argument, so each stored setting is read even when an override is
    // given.
    run.jobs = overrides.jobs.value_or(ConverterJobsSetting(settings));
    run.timeLimit = overrides.timeLimit.value_or(ConverterTimeLimitSetting(settings));
    // This comes after jobs because the default memory share is divided among the jobs, including
    // an overridden count.
    run.memoryLimitMiB = ConverterMemoryLimitSetting(settings, run.jobs);
    run.forkServer = overrides.forkServer.value_or(ForkServerSetting(settings));
    run.keepPartial = overrides.keepPartial.value_or(KeepPartialResultsSetting(settings));
    run.skipUpToDate = overrides.skipUpToDate.value_or(SkipUpToDateSetting(settings));
    run.strictPages = overrides.strictPages;
    run.noClobber = overrides.noClobber;
    ConverterSettings converter;
    if (auto refused = GatherConverterSettings(converter, psFolder, overrides.converterOptions))
        return *refused;
    // This holds the gathered, normalized values, which become the run's garrowyn.conf.
    run.converterSettings = converter.fileText();
    const ImageSettings image =
        ResolvedImageSettings([&converter](const QString &key) { return converter.value(key); });
    run.pageFiles = image.pageFiles;
    // The choices are recorded after the converter's defaults are filled in, so an unset
    // compression with tiff24nc is recorded as lzw, not left empty.
    run.resultChoices = ResultChoicesText(image, run.strictPages);
    return run;
}

std::chrono::milliseconds ConverterTimeLimitSetting(const SettingsStore &settings)
{
    bool valid = false;
    const int seconds = settings.GetSetting(Setting::ConverterTimeLimit, QString()).toInt(&valid);
    // Non-numeric, zero or negative values give the ten-minute default; for example, "90" gives 90
    // seconds.
    if (valid && seconds > 0)
        return std::chrono::seconds(seconds);
    return DefaultConverterTimeLimit;
}

qint64 ConverterShareMiB(qint64 givenMiB, int jobs)
{
    // The multiplication comes before the divisions to keep integer precision, and a jobs count
    // below 1 counts as 1. For example, 16384 MiB and 4 jobs give 12288, then 3072 MiB each.
    return givenMiB * 3 / 4 / std::max(1, jobs);
}

qint64 DefaultConverterMemoryLimitMiB(int jobs, qint64 machineMemoryMiB, std::optional<qint64> givenMiB)
{
    // A share the program was given is never overstepped: its scheduler would
    // end the whole job. The floor is for a machine of its own.
    if (givenMiB)
        return std::max(PageMemoryMiB, ConverterShareMiB(*givenMiB, jobs));
    constexpr qint64 floor = 1024;
    // For example, 4096 MiB and 8 jobs give 384, which is raised to 1024.
    return std::max(floor, ConverterShareMiB(machineMemoryMiB, jobs));
}

std::optional<qint64> ConverterMemoryLimitSetting(const SettingsStore &settings, int jobs)
{
    bool valid = false;
    const qint64 mebibytes = settings.GetSetting(Setting::ConverterMemoryLimit, QString()).toLongLong(&valid);
    if (valid && mebibytes == 0)
        return std::nullopt;
    if (valid && mebibytes > 0)
        return mebibytes;
    return DefaultConverterMemoryLimitMiB(jobs, PhysicalMemoryMiB(), MemoryShareMiB());
}

bool KeepPartialResultsSetting(const SettingsStore &settings)
{
    return TruthSetting(settings, Setting::KeepPartialResults, false);
}

bool SkipUpToDateSetting(const SettingsStore &settings)
{
    return TruthSetting(settings, Setting::SkipUpToDate, false);
}

bool ForkServerSetting(const SettingsStore &settings)
{
    return TruthSetting(settings, Setting::ConverterForkServer, true);
}

std::optional<int> ChosenConverterJobs(const SettingsStore &settings)
{
    bool valid = false;
    const int jobs = settings.GetSetting(Setting::ConverterJobs, QString()).toInt(&valid);
    // Zero, negative numbers and non-numbers give none, and ConverterJobsSetting then falls back
    // to ProcessorShare().
    return valid && jobs > 0 ? std::optional<int>(jobs) : std::nullopt;
}

int ConverterJobsSetting(const SettingsStore &settings)
{
    return ChosenConverterJobs(settings).value_or(ProcessorShare());
}

} // namespace pelvorin

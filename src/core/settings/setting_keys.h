#pragma once

#include <QString>

namespace pelvorin {

// Every value the program keeps in its settings section, by the key it is
// stored under. The keys are the stored files' own texts: never change one.
enum class Setting {
    OutputFolder,         // "Output Folder": the folder typed for the results
    SaveToFolder,         // "Option1": results go to that folder
    SaveBesideSource,     // "Option2": results go beside each source
    Extension,            // "Extension": the last extension an import asked for
    LastFolder,           // "LastFolder": the folder an import last scanned
    LastOutputFolder,     // "LastFolderDot": the folder last picked with "..."
    SampleRecord,         // "Snapshot": the recorded sample files, encoded
    ConverterTimeLimit,   // "Converter Time Limit": seconds for each file
    ConverterMemoryLimit, // "Converter Memory Limit": MiB for each converter process
    ConverterJobs,        // "Converter Jobs": converters at once in the window's run
    ConverterForkServer,  // "Converter Fork Server": Ghostscript started once for each converter
    KeepPartialResults,   // "Keep Partial Results": a failed document's complete pages are kept
    SkipUpToDate, // "Skip Up-To-Date Results": the window's run leaves out files whose TIFF records them
};

// The key a setting is stored under.
inline QString SettingKey(Setting setting)
{
    switch (setting) {
    case Setting::OutputFolder:
        return QStringLiteral("Output Folder");
    case Setting::SaveToFolder:
        return QStringLiteral("Option1");
    case Setting::SaveBesideSource:
        return QStringLiteral("Option2");
    case Setting::Extension:
        return QStringLiteral("Extension");
    case Setting::LastFolder:
        return QStringLiteral("LastFolder");
    case Setting::LastOutputFolder:
        return QStringLiteral("LastFolderDot");
    case Setting::SampleRecord:
        return QStringLiteral("Snapshot");
    case Setting::ConverterTimeLimit:
        return QStringLiteral("Converter Time Limit");
    case Setting::ConverterMemoryLimit:
        return QStringLiteral("Converter Memory Limit");
    case Setting::ConverterJobs:
        return QStringLiteral("Converter Jobs");
    case Setting::ConverterForkServer:
        return QStringLiteral("Converter Fork Server");
    case Setting::KeepPartialResults:
        return QStringLiteral("Keep Partial Results");
    case Setting::SkipUpToDate:
        return QStringLiteral("Skip Up-To-Date Results");
    }
    return {};
}

} // namespace pelvorin

#pragma once

#include <QString>

#include <chrono>

class Dialogs;

// Where results go, as the output controls say at the moment a result is found.
struct OutputChoice {
    bool saveToFolder = false;     // "Save results to this folder:"
    bool saveBesideSource = false; // "Save results in folder of original file"
    QString folderText;            // the output folder as typed
};

// What the hand-off needs from whoever runs it: the window, or a batch driver.
class HandoffHost {
public:
    virtual ~HandoffHost() = default;
    virtual OutputChoice outputChoice() const = 0;
    // 11 shows the busy pointer application-wide, 0 restores the normal one.
    virtual void setApplicationPointer(int value) = 0;
    // True once the program is closing: the conversion ends at once.
    virtual bool abortRequested() const = 0;
};

// The result's path: the source's name with its last extension replaced by
// ".tif", in the output folder or beside the source. Empty when neither option
// is selected.
QString ResultPathFor(const QString &sourcePath, const OutputChoice &choice);

inline constexpr std::chrono::minutes DefaultConverterTimeLimit{10};

// Converts one PostScript file by handing it to the converter script in the work
// folder: stage current.ps and the file.nfo marker, run garrowyn.bat, wait for
// the marker to go, and copy current.tif to its destination.
class ConverterHandoff {
public:
    enum class Outcome { Converted, NoResult, Aborted };

    ConverterHandoff(Dialogs &dialogs, HandoffHost &host, QString workFolder,
                     std::chrono::milliseconds timeLimit = DefaultConverterTimeLimit);

    Outcome PS_To_TIFF(const QString &sourcePath);

private:
    QString workFile(const QString &name) const;

    Dialogs &m_dialogs;
    HandoffHost &m_host;
    QString m_workFolder;
    std::chrono::milliseconds m_timeLimit;
};

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace pelvorin {

class Dialogs;
class JobListModel;
class SettingsStore;

// The key of the sample record's stored form.
inline constexpr char SampleKey[] = "marigold";

// Adds each byte (1 to 255) of the text to the byte of the key at the same
// turn, wrapping by 255; DecodeWithKey undoes it. `yield` runs once per byte,
// so that long texts keep the window live.
QByteArray EncodeWithKey(const QByteArray &text, const QByteArray &key,
                         const std::function<void()> &yield = {});
QByteArray DecodeWithKey(const QByteArray &text, const QByteArray &key,
                         const std::function<void()> &yield = {});

// The setting's text for encoded bytes, one character per byte, and back.
QString SnapshotText(const QByteArray &encoded);
QByteArray SnapshotBytes(const QString &stored);

// The sample folder of a program folder.
QString SampleFolder(const QString &programFolder);

// Records the full paths of the files in the sample folder, in listing order,
// as the "Snapshot" setting: the paths' bytes in the system's encoding, joined
// by "|" and encoded with the sample key. A missing folder records nothing.
void RecordSampleFiles(const SettingsStore &settings, const QString &programFolder,
                       const std::function<void()> &yield = {});

// True when any item of the list has exactly this text.
bool ListContainsText(const JobListModel &jobs, const QString &text);

// "Load Sample/Example Files": adds the recorded samples that exist and are not
// on the list yet (a sample whose recorded folder has moved is taken from
// today's sample folder), then offers to open the sample folder.
void LoadSampleFiles(JobListModel &jobs, Dialogs &dialogs, const SettingsStore &settings,
                     const QString &programFolder, const std::function<void()> &yield = {});

} // namespace pelvorin

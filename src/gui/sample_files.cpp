/*
 * Records the sample folder's file paths in a setting, stored in a keyed byte-wise encoding, and
 * later reads them back to add the samples to the job list. RecordSampleFiles lists the folder,
 * joins the full paths with "|", encodes the bytes with EncodeWithKey and stores them as Latin-1
 * text. LoadSampleFiles reverses each of those steps in the opposite order. The Latin-1 round trip
 * keeps each encoded byte as one character, so the stored text converts back to the same bytes.
 * The optional yield callback runs once per byte during encoding and decoding.
 */
#include "gui/sample_files.h"

#include "core/files/paths.h"
#include "core/joblist/folder_scan.h"
#include "core/joblist/job_list_model.h"
#include "core/report/app_identity.h"
#include "core/report/dialogs.h"
#include "core/settings/settings_store.h"

#include <QFile>
#include <QUrl>

namespace pelvorin {

namespace {

// Walks text and key together, combining each pair of byte values.
template <typename Combine>
QByteArray WithKey(const QByteArray &text, const QByteArray &key, const std::function<void()> &yield,
                   Combine combine)
{
    QByteArray result;
    result.reserve(text.size());
    qsizetype keyPosition = 0;
    for (const char c : text) {
        if (yield)
            yield();
        // An empty key contributes zero to every byte. Otherwise the key position cycles, so with
        // a three-byte key the fourth text byte uses the key's first byte again.
        const int k = key.isEmpty() ? 0 : static_cast<unsigned char>(key.at(keyPosition));
        if (!key.isEmpty())
            keyPosition = (keyPosition + 1) % key.size();
        result.append(static_cast<char>(combine(static_cast<unsigned char>(c), k)));
    }
    return result;
}

QString Joined(const QString &folder, const QString &name)
{
    // A separator is added only when the folder lacks a trailing one, so "A" and "A" followed by a
    // separator both yield "A", one separator, then the name.
    return folder.endsWith(NativeSeparator()) ? folder + name : folder + NativeSeparator() + name;
}

} // namespace

QByteArray EncodeWithKey(const QByteArray &text, const QByteArray &key, const std::function<void()> &yield)
{
    return WithKey(text, key, yield, [](int c, int k) {
        // Sums above 255 wrap by subtracting 255, not 256: text byte 200 with key byte 100 gives
        // 300, which is stored as 45.
        const int s = c + k;
        return s > 255 ? s - 255 : s;
    });
}

QByteArray DecodeWithKey(const QByteArray &text, const QByteArray &key, const std::function<void()> &yield)
{
    return WithKey(text, key, yield, [](int c, int k) {
        // This undoes the encoding: 45 minus key byte 100 is -55, and results below 1 have 255
        // added, giving back 200.
        const int s = c - k;
        return s < 1 ? s + 255 : s;
    });
}

QString SnapshotText(const QByteArray &encoded)
{
    return QString::fromLatin1(encoded);
}

QByteArray SnapshotBytes(const QString &stored)
{
    return stored.toLatin1();
}

QString SampleFolder(const QString &programFolder)
{
    return Joined(programFolder, QStringLiteral("Samples"));
}

void RecordSampleFiles(const SettingsStore &settings, const QString &programFolder,
                       const std::function<void()> &yield)
{
    const QString folder = SampleFolder(programFolder);
    QStringList paths;
    // A missing sample folder is no failure: there is nothing to record.
    if (IsFolder(folder)) {
        const FileNameArray names = ListFilesInFolder(folder, QStringLiteral("*.*"));
        // FileNameArray is read from index 1 through upperBound(), inclusive, so the paths keep
        // the listing's order.
        for (int i = 1; i <= names.upperBound(); ++i)
            paths.append(Joined(folder, names.at(i)));
    }
    // QFile::encodeName turns the joined paths into bytes in the file system's encoding before the
    // byte-wise encoding, and LoadSampleFiles reverses this with decodeName.
    const QByteArray plain = QFile::encodeName(paths.join(QLatin1Char('|')));
    settings.SaveSetting(Setting::SampleRecord, SnapshotText(EncodeWithKey(plain, SampleKey, yield)));
}

bool ListContainsText(const JobListModel &jobs, const QString &text)
{
    bool found = false;
    // The comparison is exact and case-sensitive. Once a match is found, later items are still
    // visited but no longer compared.
    for (const QString &item : jobs.paths())
        found = found || item == text;
    return found;
}

void LoadSampleFiles(JobListModel &jobs, Dialogs &dialogs, const SettingsStore &settings,
                     const QString &programFolder, const std::function<void()> &yield)
{
    const QString stored = settings.GetSetting(Setting::SampleRecord, false);
    const QString plain = QFile::decodeName(DecodeWithKey(SnapshotBytes(stored), SampleKey, yield));
    const QString today = SampleFolder(programFolder);
    // SkipEmptyParts drops the single empty piece that an empty record would otherwise yield.
    for (const QString &entry : plain.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        QString path = entry;
        // Recorded once, the paths outlive a move of the program: a sample of
        // the same name in today's folder stands in for a recorded one that is gone.
        if (!IsExistingFile(path))
            path = Joined(today, FileNamePart(entry));
        // The path is checked again after the substitution, and paths already on the list are
        // skipped, so loading twice adds nothing new.
        if (IsExistingFile(path) && !ListContainsText(jobs, path))
            jobs.AddJob(path);
    }
    // The offer is made whether or not any file was added.
    const MessageAnswer answer = dialogs.message(
        {QStringLiteral("Would you like this software to open the folder where these sample "
                        "files are stored (so that you can view them before working with them)?"),
         ApplicationTitle(), MessageIcon::NoIcon, MessageButtons::YesNo});
    // The folder offered is today's sample folder, not one taken from the record.
    if (answer == MessageAnswer::Yes)
        dialogs.openUrl(QUrl::fromLocalFile(today));
}

} // namespace pelvorin

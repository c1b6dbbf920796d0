// The sample record: its encoding, its recording and loading the samples.
#include "core/joblist/folder_scan.h"
#include "core/joblist/job_list_model.h"
#include "core/settings/settings_store.h"
#include "gui/sample_files.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QSet>

#include <sys/stat.h>

namespace {

// A program folder with the given sample files, and its own settings file.
struct Program {
    // Members are set up in declaration order, so dir exists before folder and settings take their
    // paths inside it.
    QTemporaryDir dir;
    QString folder = dir.filePath(QStringLiteral("program"));
    // The settings file sits outside the program folder, so moving the program folder leaves the
    // record where it was.
    SettingsStore settings{dir.filePath(QStringLiteral("config/Tolvenmar.ini"))};
    FakeDialogs dialogs;
    JobListModel jobs;

    // With an empty list no Samples folder is made, which is how the missing-folder case is set
    // up.
    explicit Program(const QStringList &samples)
    {
        QDir().mkpath(folder);
        for (const QString &name : samples)
            WriteTestFile(sample(name), "%!PS\n");
    }
    QString sample(const QString &name) const { return folder + QStringLiteral("/Samples/") + name; }
    // Reverses what recording stores: the Snapshot text is turned back into bytes, decoded with
    // SampleKey and read as a local file name. An absent key gives an empty string to decode.
    QString recorded() const
    {
        return QFile::decodeName(DecodeWithKey(
            SnapshotBytes(settings.GetSetting(QStringLiteral("Snapshot"), QString())), SampleKey));
    }
    void load() { LoadSampleFiles(jobs, dialogs, settings, folder); }
};

} // namespace

class TestSampleFiles : public QObject {
    Q_OBJECT

private slots:
    void everyByteRoundTripsThroughTheSettingsFile()
    {
        QTemporaryDir dir;
        // Byte 0 is left out, so the data covers codes 1 to 255, three times over.
        QByteArray everyByte;
        for (int repeat = 0; repeat < 3; ++repeat) // each byte meets several key letters
            for (int code = 1; code <= 255; ++code)
                everyByte.append(static_cast<char>(code));
        // The non-ASCII folder and file names check that bytes above 127 in the local 8-bit name
        // survive. The bar joins two paths the way the record does.
        const QByteArray path =
            QFile::encodeName(QStringLiteral("/opt/Pelvorin Zürich/Σamples/日本.ps|/x/ß.eps"));
        int calls = 0;
        // The empty input adds no callback calls, and the final count relies on that.
        for (const QByteArray &plain : {everyByte, path, QByteArray()}) {
            const QByteArray encoded = EncodeWithKey(plain, SampleKey, [&] { ++calls; });
            QCOMPARE(encoded.size(), plain.size());
            // A second store reads the file back, so the round trip goes through the text in the
            // settings file and not only through memory.
            const SettingsStore written(dir.filePath(QStringLiteral("a.ini")));
            written.SaveSetting(QStringLiteral("Snapshot"), SnapshotText(encoded));
            const SettingsStore read(dir.filePath(QStringLiteral("a.ini")));
            const QString stored = read.GetSetting(QStringLiteral("Snapshot"), QString());
            QCOMPARE(DecodeWithKey(SnapshotBytes(stored), SampleKey), plain);
        }
        QCOMPARE(calls, everyByte.size() + path.size()); // the window is served once per character
    }

    // The sum of a plain byte and a key byte wraps by subtracting 255, not 256, so results stay
    // within 1 to 255. For example, 147 plus 'm' (109) gives 1 rather than 0.
    void sumsWrapBy255_data()
    {
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("250 + m") << QByteArray("\xfa") << QByteArray("m") << QByteArray("\x68"); // 359 - 255
        QTest::newRow("146 + m") << QByteArray("\x92") << QByteArray("m") << QByteArray("\xff"); // 255 stays
        QTest::newRow("147 + m") << QByteArray("\x93") << QByteArray("m") << QByteArray("\x01"); // 256 - 255
        // Nine equal plain bytes give differing output, because each takes the next key character
        // in turn.
        QTest::newRow("key turns") << QByteArray("AAAAAAAAA") << QByteArray(SampleKey)
                                   << QByteArray("\xae\xa2\xb3\xaa\xa8\xb0\xad\xa5\xae");
        QTest::newRow("empty") << QByteArray() << QByteArray(SampleKey) << QByteArray();
    }

    void sumsWrapBy255()
    {
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, encoded);
        QCOMPARE(EncodeWithKey(plain, key), encoded);
        QCOMPARE(DecodeWithKey(encoded, key), plain);
    }

    // A folder named like a sample is made to show that the listing passes over folders.
    void recordingListsTheSampleFolder()
    {
        Program program({QStringLiteral("a.ps"), QStringLiteral("b.ps")});
        QDir(program.folder).mkpath(QStringLiteral("Samples/folder.ps"));
        RecordSampleFiles(program.settings, program.folder);
        const FileNameArray listed = ListFilesInFolder(program.folder + QStringLiteral("/Samples"), "*.*");
        // FileNameArray is read from index 1 up to upperBound, so the two entries sit at 1 and 2.
        // The record joins their full paths with '|' in listing order.
        QCOMPARE(listed.upperBound(), 2);
        QCOMPARE(program.recorded(),
                 program.sample(listed.at(1)) + QLatin1Char('|') + program.sample(listed.at(2)));
    }

    void anEmptyOrMissingSampleFolderRecordsNothing()
    {
        Program missing({});
        RecordSampleFiles(missing.settings, missing.folder);
        // The '<absent>' default shows that Snapshot was written as an empty string and not left
        // unset.
        QCOMPARE(missing.settings.GetSetting(QStringLiteral("Snapshot"), QStringLiteral("<absent>")),
                 QString());
        Program empty({});
        QDir(empty.folder).mkpath(QStringLiteral("Samples"));
        RecordSampleFiles(empty.settings, empty.folder);
        QCOMPARE(empty.settings.GetSetting(QStringLiteral("Snapshot"), QStringLiteral("<absent>")),
                 QString());
        // Loading then adds nothing, and still asks.
        empty.load();
        QVERIFY(empty.jobs.paths().isEmpty());
        // The single message is the question about opening the folder.
        QCOMPARE(empty.dialogs.messages.size(), 1);
    }

    // Two loads show that no job is added twice: b.ps was deleted after recording and is skipped,
    // and c.eps was already a job.
    void loadingAddsEachExistingSampleOnce()
    {
        Program program({QStringLiteral("a.ps"), QStringLiteral("b.ps"), QStringLiteral("c.eps")});
        RecordSampleFiles(program.settings, program.folder);
        QFile::remove(program.sample(QStringLiteral("b.ps")));
        program.jobs.AddJob(program.sample(QStringLiteral("c.eps")));
        program.load();
        program.load();
        QCOMPARE(
            QSet<QString>(program.jobs.paths().begin(), program.jobs.paths().end()),
            (QSet<QString>{program.sample(QStringLiteral("a.ps")), program.sample(QStringLiteral("c.eps"))}));
        QCOMPARE(program.jobs.count(), 2);

        const MessageBoxRequest &question = program.dialogs.messages.front();
        QCOMPARE(question.text,
                 QStringLiteral("Would you like this software to open the folder where these sample "
                                "files are stored (so that you can view them before working with "
                                "them)?"));
        QCOMPARE(question.caption, QStringLiteral("Pelvorin"));
        QCOMPARE(question.icon, MessageIcon::NoIcon);
        QCOMPARE(question.buttons, MessageButtons::YesNo);
        QCOMPARE(program.dialogs.messages.size(), 2);
        QVERIFY(program.dialogs.openedUrls.isEmpty()); // No, twice

        // A queued Yes makes the next load open the Samples folder as a file URL, while the job
        // count stays at 2.
        program.dialogs.answers.enqueue(MessageAnswer::Yes);
        program.load();
        QCOMPARE(program.dialogs.openedUrls,
                 QList<QUrl>{QUrl::fromLocalFile(program.folder + QStringLiteral("/Samples"))});
        QCOMPARE(program.jobs.count(), 2);
    }

    // The record holds the old absolute paths. Loading must find the recorded names under the
    // program's current folder and add only those names, so new.ps is left out.
    void aMovedProgramStillFindsItsSamples()
    {
        Program program({QStringLiteral("a.ps"), QStringLiteral("b.ps")});
        RecordSampleFiles(program.settings, program.folder);
        const QString moved = program.dir.filePath(QStringLiteral("moved/program"));
        QDir().mkpath(QFileInfo(moved).path());
        QVERIFY(QDir().rename(program.folder, moved));
        // sample() builds its paths from folder, so changing folder also moves the paths it
        // returns.
        program.folder = moved;
        WriteTestFile(program.sample(QStringLiteral("new.ps")), "not recorded");
        program.load();
        QCOMPARE(
            QSet<QString>(program.jobs.paths().begin(), program.jobs.paths().end()),
            (QSet<QString>{program.sample(QStringLiteral("a.ps")), program.sample(QStringLiteral("b.ps"))}));

        // Only regular files stand in: a pipe of that name is left out.
        program.jobs.clear();
        QFile::remove(program.sample(QStringLiteral("b.ps")));
        QVERIFY(::mkfifo(QFile::encodeName(program.sample(QStringLiteral("b.ps"))).constData(), 0600) == 0);
        program.load();
        QCOMPARE(program.jobs.paths(), QStringList{program.sample(QStringLiteral("a.ps"))});
    }

    void aMissingRecordAddsNothing()
    {
        // RecordSampleFiles is never called, so Snapshot is absent and the load decodes a default.
        Program program({QStringLiteral("a.ps")});
        program.load(); // "False", decoded, names no file
        QVERIFY(program.jobs.paths().isEmpty());
        QCOMPARE(program.dialogs.messages.size(), 1);
    }
};

PELVORIN_CORE_TEST_MAIN(TestSampleFiles)
#include "test_sample_files.moc"

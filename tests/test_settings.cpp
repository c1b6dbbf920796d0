/*
 * Tests the settings store and the converter-settings writer through the files they leave on disk.
 * Reads must return defaults as text, never create the file, and see outside edits at once. Writes
 * must throw Failure when the path is a folder, a named pipe or a file that cannot be parsed.
 * TextToBool's accepted spellings are tabled. WriteUserConverterSettings is checked line by line
 * for how it keeps, changes, drops and appends keys, returning an empty optional on success and a
 * failure description otherwise.
 */
#include "core/base/failure.h"
#include "core/settings/converter_layers.h"
#include "core/settings/settings_store.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    // Defaults of any type come back as text: an int gives its digits and false gives 'False'.
    void absentKeysGiveDefaultsAsText()
    {
        QTemporaryDir dir;
        const SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QCOMPARE(store.GetSetting(QStringLiteral("Option1"), 1), QStringLiteral("1"));
        QCOMPARE(store.GetSetting(QStringLiteral("Option2"), 0), QStringLiteral("0"));
        QCOMPARE(store.GetSetting(QStringLiteral("Snapshot"), false), QStringLiteral("False"));
        QCOMPARE(store.GetSetting(QStringLiteral("Extension"), QStringLiteral("ps")), QStringLiteral("ps"));
        QVERIFY(!QFile::exists(store.filePath())); // reading writes nothing
    }

    void writtenValuesReadBackAndEmptyIsPresent()
    {
        QTemporaryDir dir;
        // The path lies in a subfolder that does not exist yet, so the first save has to create
        // it.
        const SettingsStore store(dir.filePath(QStringLiteral("sub/s.ini")));
        // The value holds '=', ';' and a trailing backslash, which an ini format may treat
        // specially, and it must read back unchanged.
        store.SaveSetting(QStringLiteral("Output Folder"), QStringLiteral("/out/x=y;z\\"));
        store.SaveSetting(QStringLiteral("LastFolderDot"), QString());
        QCOMPARE(store.GetSetting(QStringLiteral("Output Folder"), QStringLiteral("d")),
                 QStringLiteral("/out/x=y;z\\"));
        // A saved empty string reads back as empty and not as the default, so it counts as
        // present.
        QCOMPARE(store.GetSetting(QStringLiteral("LastFolderDot"), QStringLiteral("d")), QString());
        // Stored under the application and section names.
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().startsWith("[Pelvorin]"));
    }

    void eachReadSeesTheFileAsItIsNow()
    {
        QTemporaryDir dir;
        const SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        store.SaveSetting(QStringLiteral("Extension"), QStringLiteral("ps"));
        QCOMPARE(store.GetSetting(QStringLiteral("Extension"), QString()), QStringLiteral("ps"));
        // Another copy of the program changes the file.
        QFile file(store.filePath());
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[Pelvorin]\nExtension=eps-from-elsewhere\n");
        file.close();
        // The outside change shows up on the next read, so the store keeps no cached copy of the
        // values.
        QCOMPARE(store.GetSetting(QStringLiteral("Extension"), QString()),
                 QStringLiteral("eps-from-elsewhere"));
    }

    void refusedWriteIsAFailure()
    {
        QTemporaryDir dir;
        // A folder where the file should be refuses every write, whoever runs the test.
        QDir().mkpath(dir.filePath(QStringLiteral("s.ini")));
        const SettingsStore store(dir.filePath(QStringLiteral("s.ini")));
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 store.SaveSetting(QStringLiteral("Option1"), QStringLiteral("True")));
        // After the failed save the default still comes back.
        QCOMPARE(store.GetSetting(QStringLiteral("Option1"), 1), QStringLiteral("1"));
    }

    // A file the store cannot take as settings is never written over: not a
    // damaged one (the user may mend it), and not a named pipe, which reads
    // give the defaults for at once instead of waiting for a writer.
    void filesThatAreNotSettingsAreLeftAlone()
    {
        QTemporaryDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.ini"));
        // The explicit length 27 keeps the embedded zero byte, where the constructor taking a C
        // string alone would stop.
        const QByteArray garbage("\x00\xff\xfe[[[=\n\x01garbage=\"unterminated\n", 27);
        QVERIFY(WriteTestFile(damaged, garbage));
        const SettingsStore damagedStore(damaged);
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 damagedStore.SaveSetting(QStringLiteral("Option1"), QStringLiteral("True")));
        QCOMPARE(ReadTestFile(damaged), garbage);

        const QString pipe = dir.filePath(QStringLiteral("pipe.ini"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const SettingsStore pipeStore(pipe);
        // A read from the pipe returns the default at once instead of blocking.
        QCOMPARE(pipeStore.GetSetting(QStringLiteral("Option1"), 1), QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 pipeStore.SaveSetting(QStringLiteral("Option1"), QStringLiteral("True")));
        // The failed save leaves the pipe as a pipe and does not replace it with a regular file.
        QVERIFY(QFileInfo(pipe).exists() && !QFileInfo(pipe).isFile());
    }

    void truthValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: type mismatch
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("False") << "False" << 0;
        QTest::newRow("true") << "true" << 1;
        QTest::newRow("1") << "1" << 1;
        // Both 1 and -1 read as true.
        QTest::newRow("-1") << "-1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("maybe") << "maybe" << -1;
        // Empty text is a mismatch that throws, not false.
        QTest::newRow("empty") << "" << -1;
    }

    void truthValues()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        if (expected < 0) {
            QVERIFY_THROWS_EXCEPTION(Failure, TextToBool(text));
            return;
        }
        QCOMPARE(TextToBool(text), expected == 1);
    }

    // The user's converter settings are rewritten in place: comments and
    // other keys stay, a changed key keeps its line, a key set no more loses
    // every line of it, a new key goes to the end.
    void usersConverterSettingsAreRewrittenInPlace_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QByteArray>("after");
        // When there is no file yet, the new one starts with a fixed two-line comment before the
        // keys.
        QTest::newRow("a new file") << QByteArray() << "resolution=200"
                                    << QByteArray("# Your own Pelvorin converter settings: they override the "
                                                  "program's and the\n# system's, for the window and the "
                                                  "command line alike.\nresolution=200\n");
        // Spaces around the key and '=' are accepted on reading, and the rewritten line takes the
        // plain key=value form.
        QTest::newRow("changed in place")
            << QByteArray("# mine\n  resolution = 150\npage_workers=2\n") << "resolution=600,page_workers=2"
            << QByteArray("# mine\nresolution=600\npage_workers=2\n");
        // Both device lines go when device is not in the map.
        QTest::newRow("repeated and removed") << QByteArray("device=tiffgray\nresolution=1\ndevice=tiffg4\n")
                                              << "resolution=1" << QByteArray("resolution=1\n");
        // A key line with no value is dropped when that key is not set, while blank and comment
        // lines stay. The last line gets its line end before the new key is appended.
        QTest::newRow("a line without a value, and no last line end")
            << QByteArray("#x\npage_files\n\ndevice=tiffgray") << "device=tiffgray,compression=none"
            << QByteArray("#x\n\ndevice=tiffgray\ncompression=none\n");
    }

    void usersConverterSettingsAreRewrittenInPlace()
    {
        QFETCH(QByteArray, before);
        QFETCH(QString, values);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("pelvorin/garrowyn.conf"));
        // An empty 'before' writes no file, so the first row also needs the writer to create the
        // missing folder.
        if (!before.isEmpty())
            QVERIFY(WriteTestFile(file, before));
        QMap<QString, QString> map;
        // Each pair is split at its first '=' only. The section from 1 onward takes the rest, so a
        // value may itself contain '='.
        for (const QString &pair : values.split(QLatin1Char(',')))
            map.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        // An empty optional means the write succeeded.
        QCOMPARE(WriteUserConverterSettings(file, map), std::nullopt);
        QCOMPARE(ReadTestFile(file), after);
    }

    void anUnwritableConverterSettingsFileIsAFailure()
    {
        QTemporaryDir dir;
        // A plain file where a folder is needed makes the path impossible to create, whoever runs
        // the test.
        QVERIFY(WriteTestFile(dir.filePath(QStringLiteral("blocker")), "a file, not a folder"));
        const auto failed = WriteUserConverterSettings(dir.filePath(QStringLiteral("blocker/garrowyn.conf")),
                                                       {{"resolution", "1"}});
        QVERIFY(failed);
        QVERIFY2(failed->description.contains(QStringLiteral("cannot be written")),
                 qPrintable(failed->description));
    }
};

PELVORIN_CORE_TEST_MAIN(TestSettings)
#include "test_settings.moc"

#include "core/base/failure.h"
#include "core/settings/settings_store.h"
#include "support/test_main.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

class TestSettings : public QObject {
    Q_OBJECT

private slots:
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
        const SettingsStore store(dir.filePath(QStringLiteral("sub/s.ini")));
        store.SaveSetting(QStringLiteral("Output Folder"), QStringLiteral("/out/x=y;z\\"));
        store.SaveSetting(QStringLiteral("LastFolderDot"), QString());
        QCOMPARE(store.GetSetting(QStringLiteral("Output Folder"), QStringLiteral("d")),
                 QStringLiteral("/out/x=y;z\\"));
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
        QCOMPARE(store.GetSetting(QStringLiteral("Option1"), 1), QStringLiteral("1"));
    }

    // A file the store cannot take as settings is never written over: not a
    // damaged one (the user may mend it), and not a named pipe, which reads
    // give the defaults for at once instead of waiting for a writer.
    void filesThatAreNotSettingsAreLeftAlone()
    {
        QTemporaryDir dir;
        const QString damaged = dir.filePath(QStringLiteral("damaged.ini"));
        const QByteArray garbage("\x00\xff\xfe[[[=\n\x01garbage=\"unterminated\n", 27);
        QVERIFY(WriteTestFile(damaged, garbage));
        const SettingsStore damagedStore(damaged);
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 damagedStore.SaveSetting(QStringLiteral("Option1"), QStringLiteral("True")));
        QCOMPARE(ReadTestFile(damaged), garbage);

        const QString pipe = dir.filePath(QStringLiteral("pipe.ini"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        const SettingsStore pipeStore(pipe);
        QCOMPARE(pipeStore.GetSetting(QStringLiteral("Option1"), 1), QStringLiteral("1"));
        QVERIFY_THROWS_EXCEPTION(Failure,
                                 pipeStore.SaveSetting(QStringLiteral("Option1"), QStringLiteral("True")));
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
        QTest::newRow("-1") << "-1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("maybe") << "maybe" << -1;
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
};

PELVORIN_CORE_TEST_MAIN(TestSettings)
#include "test_settings.moc"

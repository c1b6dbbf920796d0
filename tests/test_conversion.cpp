// The conversion run and the converter hand-off without a window: a list of
// paths, scripted dialogs and small converter scripts in place of garrowyn.bat.
#include "convert/conversion_run.h"
#include "convert/headless_host.h"
#include "support/fake_dialogs.h"
#include "support/test_main.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include <memory>

namespace {

const QByteArray CopyingConverter = "cp current.ps current.tif\nrm -f file.nfo\n";
const QByteArray SilentConverter = "rm -f file.nfo\n";
const QByteArray HangingConverter = "sleep 60 &\necho $! > \"$PELVORIN_TEST_LOG.child\"\nsleep 60\n";

bool ProcessGone(qint64 pid)
{
    return !QFile::exists(QStringLiteral("/proc/%1/cmdline").arg(pid)) ||
           ReadTestFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z ");
}

// One run over files in `in`, results into `out`, with its own converter.
struct HeadlessRun {
    QTemporaryDir dir;
    AppFolderCopy app;
    FakeDialogs dialogs;
    QString in = dir.filePath(QStringLiteral("in"));
    QString out = dir.filePath(QStringLiteral("out"));
    QString log = dir.filePath(QStringLiteral("converter.log"));
    HeadlessHost host{{}, OutputChoice{true, false, out}};
    ConversionRun run{dialogs, host};
    RunSetup setup{dir.filePath(QStringLiteral("temp/ps")), app.path() + QStringLiteral("/ps"),
                   DefaultConverterTimeLimit};

    explicit HeadlessRun(const QByteArray &converter)
    {
        QDir().mkpath(in);
        QDir().mkpath(out);
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        WriteTestFile(app.path() + QStringLiteral("/ps/garrowyn.bat"), "#!/bin/sh\n" + converter);
        qputenv("PELVORIN_TEST_LOG", log.toLocal8Bit());
    }
    QString source(const QString &name, const QByteArray &content = {})
    {
        const QString path = in + QLatin1Char('/') + name;
        WriteTestFile(path, content.isEmpty() ? name.toUtf8() : content);
        host.addJob(path);
        return path;
    }
    void start() { run.start(setup); }
    QString lastMessage() const
    {
        return dialogs.messages.isEmpty() ? QString() : dialogs.messages.last().text;
    }
};

} // namespace

class TestConversion : public QObject {
    Q_OBJECT

private slots:
    void resultPath_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("toFolder");
        QTest::addColumn<bool>("beside");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside") << "/in/Report.ps" << false << true << ""
                                << "/in/Report.tif";
        QTest::newRow("folder with separator") << "/in/Report.ps" << true << false << "/out/"
                                               << "/out/Report.tif";
        QTest::newRow("folder without") << "/in/Report.ps" << true << false << "/out"
                                        << "/out/Report.tif";
        QTest::newRow("folder first") << "/in/a.ps" << true << true << "/out"
                                      << "/out/a.tif";
        QTest::newRow("two dots") << "/in/report.final.ps" << false << true << ""
                                  << "/in/report.final.tif";
        QTest::newRow("no dot") << "/in/noext" << false << true << ""
                                << "/in/noext.tif";
        QTest::newRow("leading dot") << "/in/.ps" << false << true << ""
                                     << "/in/.ps.tif";
        QTest::newRow("neither") << "/in/a.ps" << false << false << "/out"
                                 << "";
    }

    void resultPath()
    {
        QFETCH(QString, source);
        QFETCH(bool, toFolder);
        QFETCH(bool, beside);
        QFETCH(QString, folder);
        QFETCH(QString, expected);
        QCOMPARE(ResultPathFor(source, OutputChoice{toFolder, beside, folder}), expected);
    }
    void filesWithoutResultAreNamedInTheFinalReport()
    {
        HeadlessRun run(SilentConverter);
        const QString a = run.source(QStringLiteral("a.ps"));
        const QString b = run.source(QStringLiteral("b.ps"));
        run.start();
        QCOMPARE(run.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Done.\n\n2 of 2 files gave no result:\n%1\n%2").arg(a, b)});
        QVERIFY(QDir(run.out).isEmpty());
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
    }

    void aHangingConverterIsStoppedByTheTimeLimit()
    {
        HeadlessRun run(HangingConverter);
        run.setup.timeLimit = std::chrono::seconds(1);
        const QString a = run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        QElapsedTimer timer;
        timer.start();
        run.start();
        QVERIFY(timer.elapsed() < 20000);
        const QStringList texts = run.dialogs.messageTexts();
        QCOMPARE(texts.size(), 3); // one report per file, then the final one
        QCOMPARE(run.dialogs.messages[0].caption, QStringLiteral("Application Error"));
        QVERIFY(texts[0].startsWith(
            QStringLiteral("The converter did not finish a.ps within 1 second(s) and was stopped.\r\n"
                           "in Garrowyn2021/08/31.PDF.PS_To_TIFF at line 124")));
        QVERIFY(texts[2].startsWith(QStringLiteral("Done.\n\n2 of 2 files gave no result:\n%1\n").arg(a)));
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        const qint64 child = ReadTestFile(run.log + QStringLiteral(".child")).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(ProcessGone(child));
    }

    void staleWorkFilesAreClearedFirst()
    {
        HeadlessRun run("{ [ -e current.pdf ] && echo pdf; [ -e current.tif ] && echo tif; cat current.ps; } "
                        "> \"$PELVORIN_TEST_LOG\"\nrm -f file.nfo\n");
        // Left over from an interrupted conversion, and copied in with the converter.
        for (const char *name : {"current.ps", "current.pdf", "file.nfo"})
            WriteTestFile(run.app.path() + QStringLiteral("/ps/") + QLatin1String(name), "stale");
        run.source(QStringLiteral("a.ps"), "fresh");
        run.start();
        QCOMPARE(ReadTestFile(run.log), QByteArray("fresh"));
    }

    void anUnreadableSourceEndsItsConversionAndTheRunGoesOn()
    {
        HeadlessRun run(CopyingConverter);
        const QString missing = run.in + QStringLiteral("/missing.ps");
        run.host.addJob(missing);
        run.source(QStringLiteral("b.ps"));
        QElapsedTimer timer;
        timer.start();
        run.start();
        QVERIFY(timer.elapsed() < 10000);
        const QStringList texts = run.dialogs.messageTexts();
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].contains(QStringLiteral("PDF.PS_To_TIFF at line 110")));
        QVERIFY(texts[1].contains(QStringLiteral("PDF.PS_To_TIFF at line 112")));
        QCOMPARE(
            texts[2],
            QStringLiteral("Done.\n\n1 of 2 files gave no result:\n%1\n    File not found: %1").arg(missing));
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/b.tif")), QByteArray("b.ps"));
    }

    void aStopRequestFinishesTheCurrentFileFirst()
    {
        HeadlessRun run("sleep 0.2\n" + CopyingConverter);
        for (const char *name : {"a.ps", "b.ps", "c.ps"})
            run.source(QLatin1String(name));
        run.host.setProgressObserver([&](double, const QString &text) {
            if (text == QLatin1String("Processing: a.ps"))
                run.run.requestStop();
        });
        run.start();
        QCOMPARE(run.dialogs.messageTexts(),
                 QStringList{QStringLiteral("Done.\n\nStopped on request after 1 of 3 files.")});
        QCOMPARE(ReadTestFile(run.out + QStringLiteral("/a.tif")), QByteArray("a.ps"));
        QVERIFY(!QFile::exists(run.out + QStringLiteral("/b.tif")));
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        QVERIFY(!run.run.RunInProgress());
    }

    void anAbortEndsTheConverterAtOnceWithoutReport()
    {
        HeadlessRun run(HangingConverter);
        run.source(QStringLiteral("a.ps"));
        run.source(QStringLiteral("b.ps"));
        QTimer::singleShot(500, [&] { run.host.requestAbort(); });
        QElapsedTimer timer;
        timer.start();
        run.start();
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(run.dialogs.messages.isEmpty());
        QVERIFY(!QFileInfo::exists(run.setup.workFolder));
        const qint64 child = ReadTestFile(run.log + QStringLiteral(".child")).trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(ProcessGone(child));
    }

    void twoRunningCopiesNeverShareAWorkFolder()
    {
        QTemporaryDir dir;
        AppFolderCopy app;
        const QString ps = app.path() + QStringLiteral("/ps");
        // Slow enough that the two runs overlap for certain.
        WriteTestFile(ps + QStringLiteral("/garrowyn.bat"), "#!/bin/sh\nsleep 0.2\n" + CopyingConverter);
        const QString work = dir.filePath(QStringLiteral("temp/ps"));
        QDir().mkpath(dir.filePath(QStringLiteral("temp")));
        QList<std::shared_ptr<QProcess>> copies;
        QStringList outs;
        for (int copy = 0; copy < 2; ++copy) {
            const QString out = dir.filePath(QStringLiteral("out%1").arg(copy));
            QDir().mkpath(out);
            outs << out;
            QStringList args = {ps, work, out};
            for (int i = 0; i < 5; ++i) {
                const QString source = dir.filePath(QStringLiteral("in%1/f%2.ps").arg(copy).arg(i));
                WriteTestFile(source, QStringLiteral("copy %1 file %2").arg(copy).arg(i).toUtf8());
                args << source;
            }
            auto process = std::make_shared<QProcess>();
            process->start(QStringLiteral(PELVORIN_BATCH_DRIVER), args);
            copies << process;
        }
        for (int copy = 0; copy < 2; ++copy) {
            QVERIFY(copies[copy]->waitForFinished(60000));
            QCOMPARE(copies[copy]->exitCode(), 0);
            for (int i = 0; i < 5; ++i)
                QCOMPARE(ReadTestFile(outs[copy] + QStringLiteral("/f%1.tif").arg(i)),
                         QStringLiteral("copy %1 file %2").arg(copy).arg(i).toUtf8());
        }
        QVERIFY(!QFileInfo::exists(work));
    }
};

PELVORIN_CORE_TEST_MAIN(TestConversion)
#include "test_conversion.moc"

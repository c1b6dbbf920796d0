/*
 * Checks RunProgram, which starts a file in a working folder and returns a ProgramRun. A failed
 * launch comes back as a FailureRecord in launchFailure instead of an exception, and it returns at
 * once. A normal run gives its exit code while the event loop keeps turning. A ProgramLimits
 * deadline stops the run early, together with the processes it started. Scripts are written by
 * writeScript into a QTemporaryDir; the tests then read back the files those scripts leave there.
 */
#include "core/convert/shell_launch.h"
#include "support/test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

class TestShellLaunch : public QObject {
    Q_OBJECT

    static QString writeScript(const QTemporaryDir &dir, const char *name, const QByteArray &body)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("#!/bin/sh\n" + body);
        return path;
    }

private slots:
    void failedLaunchesAreRecordedNotThrown()
    {
        QTemporaryDir dir;
        QElapsedTimer timer;
        timer.start();
        ProgramRun run = RunProgram(dir.filePath(QStringLiteral("missing.bat")), dir.path());
        QVERIFY(run.launchFailure);
        FailureRecord error = *run.launchFailure;
        QCOMPARE(error.number, 53);
        QCOMPARE(error.description, QStringLiteral("File not found"));
        // A missing file must fail without waiting, well under a second.
        QVERIFY(timer.elapsed() < 1000);

        // A missing folder is reported under its own number, different from the missing file's 53.
        run = RunProgram(dir.filePath(QStringLiteral("no/such/folder/x.bat")), dir.path());
        QVERIFY(run.launchFailure);
        error = *run.launchFailure;
        QCOMPARE(error.number, 76);

        // A document with no program to open it.
        QFile document(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.close();
        run = RunProgram(document.fileName(), dir.path());
        QVERIFY(run.launchFailure);
        error = *run.launchFailure;
        QCOMPARE(error.description, QStringLiteral("No application is associated with this file type."));
    }

    void waitsForTheProgramWhileTheWindowStaysLive()
    {
        QTemporaryDir dir;
        const QString script = writeScript(dir, "slow.bat", "pwd > where.txt\nsleep 2\nexit 3\n");
        int ticks = 0;
        QTimer repaint;
        // The timer fires every 50 ms, so about 40 ticks fit into a 2 s script; at least 15 proves
        // that RunProgram kept serving events while it waited.
        connect(&repaint, &QTimer::timeout, this, [&] { ++ticks; });
        repaint.start(50);
        QElapsedTimer timer;
        timer.start();
        const ProgramRun run = RunProgram(script, dir.path());
        const int exitCode = run.exitCode;
        QCOMPARE(exitCode, 3);
        QVERIFY(!run.launchFailure);
        QVERIFY(timer.elapsed() >= 1900);
        QVERIFY2(ticks >= 15, qPrintable(QString::number(ticks)));
        QFile where(dir.filePath(QStringLiteral("where.txt")));
        QVERIFY(where.open(QIODevice::ReadOnly));
        // pwd shows that the script ran in the folder given to RunProgram, compared after
        // resolving links.
        QCOMPARE(QString::fromLocal8Bit(where.readAll()).trimmed(),
                 QFileInfo(dir.path()).canonicalFilePath());
    }

    void aDeadlineEndsTheProgramAndWhatItStarted()
    {
        QTemporaryDir dir;
        // The backgrounded sleep writes its pid to child.pid; the script itself then hangs far
        // past the 700 ms deadline.
        const QString script = writeScript(dir, "hang.bat", "sleep 60 &\necho $! > child.pid\nsleep 60\n");
        ProgramLimits limits;
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        QElapsedTimer timer;
        timer.start();
        const ProgramRun run = RunProgram(script, dir.path(), limits);
        QVERIFY(run.stoppedEarly);
        QVERIFY(timer.elapsed() < 5000);
        QFile pidFile(dir.filePath(QStringLiteral("child.pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 child = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);
        // QTRY_VERIFY polls, so the started child has some time to disappear after the script was
        // stopped.
        QTRY_VERIFY(!IsRunningProcess(child));
    }
};

PELVORIN_CORE_TEST_MAIN(TestShellLaunch)
#include "test_shell_launch.moc"

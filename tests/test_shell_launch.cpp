#include "platform/shell_launch.h"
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

    // Running, as opposed to gone or ended and waiting to be reaped.
    static bool isRunning(qint64 pid)
    {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
            return false;
        const QByteArray line = stat.readAll();
        const qsizetype state = line.lastIndexOf(") ") + 2;
        return state < line.size() && line.at(state) != 'Z' && line.at(state) != 'X';
    }

private slots:
    void showMode_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("requested");
        QTest::addColumn<int>("used");
        QTest::newRow("hidden") << "\"C:\\w\\garrowyn.bat\"" << 0 << 0;
        QTest::newRow("normal") << "garrowyn.bat" << 1 << 1;
        QTest::newRow("too high") << "garrowyn.bat" << 7 << 6;
        QTest::newRow("negative") << "garrowyn.bat" << -1 << 6;
        QTest::newRow("exe") << "C:\\Tools\\Convert.Exe" << 1 << 0;
        QTest::newRow("exe inside") << "my.exe.files\\run.bat" << 3 << 0;
    }

    void showMode()
    {
        QFETCH(QString, target);
        QFETCH(int, requested);
        QFETCH(int, used);
        QCOMPARE(EffectiveShowMode(target, requested), used);
    }

    void failureTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << 7 << "Out of memory";
        QTest::newRow("2") << 2 << 53 << "File not found";
        QTest::newRow("3") << 3 << 76 << "Path not found";
        QTest::newRow("5") << 5 << 75 << "Path/file access error";
        QTest::newRow("26") << 26 << 75 << "A sharing violation occurred.";
        QTest::newRow("28") << 28 << 286
                            << "The file could not be opened due to time out. Please try again in a moment.";
        QTest::newRow("31") << 31 << 31 - 2147220456 << "No application is associated with this file type.";
        QTest::newRow("32") << 32 << 48 << "The specified dynamic-link library was not found.";
        QTest::newRow("12") << 12 << 12 - 2147220456
                            << "An error occurred occurred whilst trying to open or print the selected file.";
    }

    void failureTable()
    {
        QFETCH(int, status);
        QFETCH(int, number);
        QFETCH(QString, text);
        const ShellError error = ShellFailureForStatus(status);
        QCOMPARE(error.number, number);
        QCOMPARE(error.description, text);
        QCOMPARE(error.source, QStringLiteral("test_shell_launch.GShell"));
    }

    void failedLaunchesAreRecordedNotThrown()
    {
        QTemporaryDir dir;
        ShellError error;
        QElapsedTimer timer;
        timer.start();
        ShellOpen(QLatin1Char('"') + dir.filePath(QStringLiteral("missing.bat")) + QLatin1Char('"'), 0,
                  dir.path(), &error);
        QCOMPARE(error.number, 53);
        QCOMPARE(error.description, QStringLiteral("File not found"));
        QVERIFY(timer.elapsed() < 1000);

        ShellOpen(dir.filePath(QStringLiteral("no/such/folder/x.bat")), 0, dir.path(), &error);
        QCOMPARE(error.number, 76);

        // A document with no program to open it.
        QFile document(dir.filePath(QStringLiteral("notes.txt")));
        QVERIFY(document.open(QIODevice::WriteOnly));
        document.close();
        ShellOpen(document.fileName(), 1, dir.path(), &error);
        QCOMPARE(error.description, QStringLiteral("No application is associated with this file type."));
    }

    void waitsForTheProgramWhileTheWindowStaysLive()
    {
        QTemporaryDir dir;
        const QString script = writeScript(dir, "slow.bat", "pwd > where.txt\nsleep 2\nexit 3\n");
        int ticks = 0;
        QTimer repaint;
        connect(&repaint, &QTimer::timeout, this, [&] { ++ticks; });
        repaint.start(50);
        QElapsedTimer timer;
        timer.start();
        ShellError error;
        const int exitCode = ShellOpen(QLatin1Char('"') + script + QLatin1Char('"'), 0, dir.path(), &error);
        QCOMPARE(exitCode, 3);
        QCOMPARE(error.number, 0);
        QVERIFY(timer.elapsed() >= 1900);
        QVERIFY2(ticks >= 15, qPrintable(QString::number(ticks)));
        QFile where(dir.filePath(QStringLiteral("where.txt")));
        QVERIFY(where.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(where.readAll()).trimmed(),
                 QFileInfo(dir.path()).canonicalFilePath());
    }

    void aDeadlineEndsTheProgramAndWhatItStarted()
    {
        QTemporaryDir dir;
        const QString script = writeScript(dir, "hang.bat", "sleep 60 &\necho $! > child.pid\nsleep 60\n");
        ShellWaitLimits limits;
        limits.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
        QElapsedTimer timer;
        timer.start();
        ShellOpen(script, 0, dir.path(), nullptr, &limits);
        QVERIFY(limits.stoppedEarly);
        QVERIFY(timer.elapsed() < 5000);
        QFile pidFile(dir.filePath(QStringLiteral("child.pid")));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const qint64 child = pidFile.readAll().trimmed().toLongLong();
        QVERIFY(child > 0);
        QTRY_VERIFY(!isRunning(child));
    }
};

PELVORIN_CORE_TEST_MAIN(TestShellLaunch)
#include "test_shell_launch.moc"

#pragma once

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

namespace pelvorin {
}
using namespace pelvorin;

// Points HOME, the XDG folders and the system's settings folder at a temporary
// folder before anything reads them, so tests never see or change the real
// user's settings or desktop, nor the system's.
class IsolatedUserFolders {
public:
    IsolatedUserFolders();

private:
    QTemporaryDir m_home;
};

// A copy of the application folder (ps/, Samples/, pointer images, x/) in a
// temporary folder, which a test may change freely.
class AppFolderCopy {
public:
    AppFolderCopy();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

// Whole-file helpers for fixtures. Writing creates missing folders; reading a
// missing file gives "<missing>".
bool WriteTestFile(const QString &path, const QByteArray &content);
QByteArray ReadTestFile(const QString &path);

// Processes whose working folder lies below the given one (the converter and
// Ghostscript run in the work folder), this one excepted.
QList<qint64> ProcessesWorkingIn(const QString &folder);
// Waits until at least that many processes work below the folder; false when
// they never do. The count rises and falls while a converter starts (its
// short-lived helpers come and go), so the first moment it is reached is the
// answer: QTRY would check once more afterwards and could fail on a dip.
bool WaitForProcessesWorkingIn(const QString &folder, qsizetype count, int timeoutMs);
// A process as /proc/PID/stat shows it; nothing once it is gone.
struct ProcessState {
    QString command;  // at most 15 characters, as the kernel keeps it
    char state = '?'; // 'Z': ended, waiting to be reaped
    qint64 parent = 0;
};
std::optional<ProcessState> ProcessStateOf(qint64 pid);
// Running, as opposed to gone or ended and waiting to be reaped.
bool IsRunningProcess(qint64 pid);
// What a program's run gave: its exit status (-1 when it crashed or did not
// end in time) and what it wrote.
struct ProgramResult {
    int status = -1;
    QString out;
    QString err;
};
// Runs a program to its end in that environment, `input` on its standard input.
ProgramResult RunToEnd(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment, int timeoutMs, const QByteArray &input = {});

// The hidden temporary files a result copy writes before its final rename.
QStringList HiddenTemporaries(const QString &folder);

// A test's main for the given application class: QCoreApplication for the
// window-free core, QApplication where widgets take part.
#define PELVORIN_TEST_MAIN_WITH(Application, TestObject)                                                     \
    int main(int argc, char *argv[])                                                                         \
    {                                                                                                        \
        IsolatedUserFolders isolated;                                                                        \
        Application app(argc, argv);                                                                         \
        TestObject tc;                                                                                       \
        return QTest::qExec(&tc, argc, argv);                                                                \
    }
#define PELVORIN_CORE_TEST_MAIN(TestObject) PELVORIN_TEST_MAIN_WITH(QCoreApplication, TestObject)

/*
 * Prepares the surroundings of the tests and inspects what they leave. It points the user folders
 * at a temporary home and copies the application folder, writes and reads whole files, runs a
 * program to its end, and looks through /proc for processes working in a folder and their states.
 * IsolatedUserFolders is built before the application object in the test main macro, so the
 * changed environment is in place first.
 */
#include "support/test_main.h"

#include "core/files/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

IsolatedUserFolders::IsolatedUserFolders()
{
    const QString home = m_home.path();
    // The values go into this process's environment, so programs that the tests start later
    // inherit the same folders.
    qputenv("HOME", home.toLocal8Bit());
    // Each XDG folder is a subfolder named after its variable, for example HOME/XDG_CONFIG_HOME.
    // These folders are not created here.
    for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"})
        qputenv(name, (home + QLatin1Char('/') + QString::fromLatin1(name)).toLocal8Bit());
    // Any desktop folder named in the environment is dropped, and a Desktop folder is made in the
    // temporary home instead.
    qunsetenv("XDG_DESKTOP_DIR");
    QDir(home).mkpath(QStringLiteral("Desktop"));
    // The work folder goes into this temporary home as well.
    QDir(home).mkpath(QStringLiteral("temp"));
    // The folder exists before TEMP points at it, because WorkFolderLease throws when the parent
    // of the work folder is missing.
    qputenv("TEMP", (home + QStringLiteral("/temp")).toLocal8Bit());
    // Nor does the system's /etc/pelvorin reach the tests.
    qputenv("PELVORIN_SYSCONFDIR", (home + QStringLiteral("/etc")).toLocal8Bit());
}

AppFolderCopy::AppFolderCopy()
{
    // The source folder is fixed at build time; the temporary copy is removed together with this
    // object.
    CopyFolderTree(QStringLiteral(PELVORIN_APPDIR_SOURCE_FOR_SUPPORT), m_dir.path());
#ifdef PELVORIN_TIFFJOIN
    // The built joiner belongs beside the script, as in the program's folder.
    CopyFileReplacing(QStringLiteral(PELVORIN_TIFFJOIN),
                      m_dir.path() + QStringLiteral("/ps/pelvorin-tiffjoin"));
    // The copy is made runnable by its owner alone: read, write and execute for the owner, nothing
    // for anyone else.
    QFile::setPermissions(m_dir.path() + QStringLiteral("/ps/pelvorin-tiffjoin"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
#ifdef PELVORIN_GSFORK
    // So are the fork server, which every run starts unless told otherwise, and its client.
    for (const QString &program : {QStringLiteral(PELVORIN_GSFORK), QStringLiteral(PELVORIN_GSJOB)}) {
        // Each program keeps its own file name inside the copied ps folder.
        const QString copy = m_dir.path() + QStringLiteral("/ps/") + QFileInfo(program).fileName();
        CopyFileReplacing(program, copy);
        QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
#endif
}

bool WriteTestFile(const QString &path, const QByteArray &content)
{
    // Parent folders are made first. A failed open or a short write gives false.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QList<qint64> ProcessesWorkingIn(const QString &folder)
{
    QList<qint64> found;
    // The canonical path resolves links, as the cwd links of the kernel do. The trailing slash
    // keeps a sibling such as folder-2 from matching folder.
    const QString prefix = QFileInfo(folder).canonicalFilePath() + QLatin1Char('/');
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        // Only numeric /proc entries are processes.
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        // An unreadable cwd link gives an empty target, and that process is skipped. The slash
        // added to cwd lets the folder itself match as well as folders below it.
        const QString cwd = QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid));
        if (!cwd.isEmpty() && (cwd + QLatin1Char('/')).startsWith(prefix))
            found.append(pid);
    }
    return found;
}

bool WaitForProcessesWorkingIn(const QString &folder, qsizetype count, int timeoutMs)
{
    return QTest::qWaitFor([&] { return ProcessesWorkingIn(folder).size() >= count; }, timeoutMs);
}

std::optional<ProcessState> ProcessStateOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    // A pid of zero or below is never looked up. A missing or unreadable stat file means the
    // process is gone.
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    // "pid (command) state parent ...": the command may hold spaces and brackets.
    const QByteArray line = stat.readAll();
    const qsizetype open = line.indexOf('(');
    const qsizetype close = line.lastIndexOf(')');
    // The command runs from the first '(' to the last ')', so brackets inside it cannot end it
    // early, and the state starts two characters after the close. For example, "1234 (a) b) S 1"
    // gives command "a) b", state S and parent 1.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (open < 0 || close < open || fields.size() < 2 || fields[0].isEmpty())
        return std::nullopt;
    return ProcessState{QString::fromLocal8Bit(line.mid(open + 1, close - open - 1)), fields[0].at(0),
                        fields[1].toLongLong()};
}

bool IsRunningProcess(qint64 pid)
{
    const std::optional<ProcessState> process = ProcessStateOf(pid);
    // 'X' marks a dead process that is being removed; like 'Z', it counts as not running.
    return process && process->state != 'Z' && process->state != 'X';
}

ProgramResult RunToEnd(const QString &program, const QStringList &arguments,
                       const QProcessEnvironment &environment, int timeoutMs, const QByteArray &input)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // All the input is written at once and standard input is closed, so a program that reads to
    // its end sees end of file.
    process.write(input);
    process.closeWriteChannel();
    // A time-out gives the default result: status -1 and no output. QProcess ends the program when
    // it is destroyed.
    if (!process.waitForFinished(timeoutMs))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromLocal8Bit(process.readAllStandardOutput()),
            QString::fromLocal8Bit(process.readAllStandardError())};
}

QStringList HiddenTemporaries(const QString &folder)
{
    // Hidden entries must be asked for, or names starting with a dot would be left out of the
    // list.
    return QDir(folder).entryList({QStringLiteral(".pelvorin-*")}, QDir::Hidden | QDir::AllEntries);
}

QByteArray ReadTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

/*
 * Starts a file as a separate process and maps launch failures to numbered ShellError values.
 * ShellLaunch checks the verb and the target, and picks the program to run, using a shell for
 * scripts. It starts the process in its own session, with all standard streams on the null device
 * and an optional address-space limit, and hands the QProcess to the caller. ShellOpen calls it
 * and turns a Failure into a return code and an optional ShellError. It then waits for the
 * process, polling an abort callback and a deadline, and ends the whole process group when either
 * fires.
 */
#include "platform/shell_launch.h"

#include "platform/failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

#include <limits>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace {

constexpr int ApplicationErrorBase = -2147220456;
// Every successful ShellLaunch returns this value; failures throw instead.
constexpr int LaunchSucceeded = 42;

// An executable at "/usr/bin/pelvorin" gives "pelvorin.GShell"; without an application object, the
// fixed name is used.
QString ShellErrorSource()
{
    const QString program = QCoreApplication::instance()
                                ? QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName()
                                : QStringLiteral("pelvorin");
    return program + QStringLiteral(".GShell");
}

// Removes one pair of enclosing quotes after trimming: a target written as "a b.sh" inside quotes
// becomes a b.sh. A lone quote character is kept.
QString Unquoted(QString text)
{
    text = text.trimmed();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    return text;
}

bool IsScript(const QFileInfo &info)
{
    // The suffix is compared in lower case, so "RUN.SH" counts as a script.
    const QString suffix = info.suffix().toLower();
    return suffix == QLatin1String("bat") || suffix == QLatin1String("cmd") || suffix == QLatin1String("sh");
}

[[noreturn]] void RaiseForStatus(int status)
{
    const ShellError error = ShellFailureForStatus(status);
    throw Failure(error.description, error.number, error.source);
}

void EndProcessTree(QProcess &process)
{
    // The program runs in its own process group, so this also ends what it started.
    EndProcessGroup(process.processId());
    // After the group signal, kill() also covers non-Unix builds, and the wait of up to five
    // seconds reaps the process.
    process.kill();
    process.waitForFinished(5000);
}

} // namespace

void EndProcessGroup(qint64 processId)
{
#ifdef Q_OS_UNIX
    // An ID of zero would become kill(0, ...), which signals this program's own group, so only
    // positive IDs are used. The negative argument addresses the child's whole group.
    if (processId > 0)
        ::kill(-static_cast<pid_t>(processId), SIGKILL);
#else
    Q_UNUSED(processId);
#endif
}

int EffectiveShowMode(const QString &target, int showMode)
{
    // A mode of -1 or 9 becomes 6. After that, any target containing ".exe" in any case, anywhere
    // in the text, forces 0.
    if (showMode < 0 || showMode > 6)
        showMode = 6;
    if (target.toUpper().contains(QLatin1String(".EXE")))
        showMode = 0;
    return showMode;
}

ShellError ShellFailureForStatus(int status)
{
    // app offsets the status by ApplicationErrorBase, while plain uses a fixed number whatever the
    // status.
    const auto app = [status](const char *text) {
        return ShellError{status + ApplicationErrorBase, QString::fromLatin1(text), ShellErrorSource()};
    };
    const auto plain = [](int number, const char *text) {
        return ShellError{number, QString::fromLatin1(text), ShellErrorSource()};
    };
    switch (status) {
    // Status 2 yields number 53, "File not found". An unlisted status such as 4 falls through to
    // the default application error.
    case 0:
    case 8:
        return plain(7, "Out of memory");
    case 2:
        return plain(53, "File not found");
    case 3:
        return plain(76, "Path not found");
    case 5:
        return plain(75, "Path/file access error");
    case 11:
        return app("The executable file is invalid or corrupt");
    case 26:
        return plain(75, "A sharing violation occurred.");
    case 27:
        return app("This file type does not have a valid file association.");
    case 28:
        return plain(286, "The file could not be opened due to time out. Please try again in a moment.");
    case 29:
        return plain(285, "The file could not be opened because the DDE transaction failed. Please try "
                          "again in a moment.");
    case 30:
        return plain(285, "The file could not be opened because the target application is busy. Please "
                          "try again in a moment.");
    case 31:
        return app("No application is associated with this file type.");
    case 32:
        return plain(48, "The specified dynamic-link library was not found.");
    default:
        return app("An error occurred occurred whilst trying to open or print the selected file.");
    }
}

int ShellLaunch(const QString &target, int showMode, const QString &parameters, const QString &workingFolder,
                const QString &verb, std::unique_ptr<QProcess> &started,
                std::optional<qint64> memoryLimitBytes, const QStringList &environment)
{
    // A desktop session has no hidden or minimised console windows to choose
    // from; the mode is worked out for portability and otherwise not used.
    (void)EffectiveShowMode(target, showMode);
    // The verb is checked first, case-insensitively. Any verb but "open" fails as status 31 before
    // the target is examined.
    if (verb.compare(QLatin1String("open"), Qt::CaseInsensitive) != 0)
        RaiseForStatus(31);
    const QString path = Unquoted(target);
    QFileInfo info(path);
    // A relative target is resolved against the working folder, and that resolved path is also the
    // one started.
    if (info.isRelative() && !workingFolder.isEmpty())
        info.setFile(QDir(workingFolder).absoluteFilePath(path));
    // An empty path, or one whose folder is missing, raises 3 (Path not found). A missing file in
    // an existing folder raises 2.
    if (path.isEmpty() || !info.exists())
        RaiseForStatus(info.absoluteDir().exists() && !path.isEmpty() ? 2 : 3);
    if (!workingFolder.isEmpty() && !QFileInfo(workingFolder).isDir())
        RaiseForStatus(3);
    // Scripts pass without the executable bit because they run through a shell. Folders and other
    // non-executable files raise 31.
    if (info.isDir() || (!IsScript(info) && !info.isExecutable()))
        RaiseForStatus(31);
    if (!info.isReadable())
        RaiseForStatus(5);

    auto process = std::make_unique<QProcess>();
    // splitCommand honours quotes: -a "b c" gives two arguments, "-a" and "b c".
    QStringList arguments = QProcess::splitCommand(parameters);
    if (IsScript(info)) {
#ifdef Q_OS_WIN
        process->setProgram(QStringLiteral("cmd.exe"));
        arguments.prepend(QDir::toNativeSeparators(info.absoluteFilePath()));
        arguments.prepend(QStringLiteral("/c"));
#else
        process->setProgram(QStringLiteral("/bin/sh"));
        // The script path comes first, so the parameters follow it as the script's own arguments.
        arguments.prepend(info.absoluteFilePath());
#endif
    } else {
        process->setProgram(info.absoluteFilePath());
    }
    process->setArguments(arguments);
    // An empty list leaves the inherited environment as it is. Otherwise each "NAME=value" is laid
    // over the system environment, split at the first "=", so "A=b=c" sets A to "b=c".
    if (!environment.isEmpty()) {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : environment)
            variables.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        process->setProcessEnvironment(variables);
    }
    if (!workingFolder.isEmpty())
        process->setWorkingDirectory(workingFolder);
    // With every stream on the null device, no pipes are created, so the child's output needs no
    // draining here.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
#ifdef Q_OS_UNIX
    // RLIM_INFINITY marks no limit, and the child then skips setrlimit.
    const rlim_t addressSpace = memoryLimitBytes ? rlim_t(*memoryLimitBytes) : RLIM_INFINITY;
    // Its own session, so that the whole tree can be ended; and on Linux the
    // script is told to end when this program dies, even by SIGKILL.
    process->setChildProcessModifier([parent = ::getpid(), addressSpace] {
        ::setsid();
        // Inherited by everything the program starts: a runaway document
        // fails with a refused allocation instead of taking the machine.
        if (addressSpace != RLIM_INFINITY) {
            // The soft and hard limits are equal, so the child cannot raise its own limit.
            const rlimit limit{addressSpace, addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
#ifdef Q_OS_LINUX
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The parent's ID is captured before the fork. If this program died before prctl took
        // effect, the child has been reparented, and it exits instead of running on.
        if (::getppid() != parent)
            ::_exit(1);
#endif
    });
#endif
    process->start();
    // A failure to start is reported as status 5, Path/file access error.
    if (!process->waitForStarted())
        RaiseForStatus(5);
    // The process moves to the caller only after a successful start; on any throw before this, it
    // is destroyed here.
    started = std::move(process);
    return LaunchSucceeded;
}

// Returns the exit code, or -1 after a crash or an early stop, or a number derived from the launch
// Failure. When limits are given, stoppedEarly tells the two kinds of -1 apart.
int ShellOpen(const QString &target, int showMode, const QString &workingFolder, ShellError *error,
              ShellWaitLimits *limits)
{
    // The range rule for the show mode is applied by the launch itself.
    std::unique_ptr<QProcess> process;
    try {
        ShellLaunch(target, showMode, QString(), workingFolder, QStringLiteral("open"), process,
                    limits ? limits->memoryLimitBytes : std::nullopt,
                    limits ? limits->environment : QStringList());
    } catch (const Failure &failure) {
        if (error)
            *error = {failure.number(), failure.description(), failure.source()};
        // Number 53 gives 53 - 2147221504, which fits in an int and is returned. The application
        // error for status 31 has number -2147220425, and subtracting would fall below the int
        // minimum, so that number is returned unchanged.
        const qint64 encoded = qint64(failure.number()) - 2147221504LL;
        return encoded >= std::numeric_limits<int>::min() ? int(encoded) : failure.number();
    }

    // The ID is recorded before waiting begins, so it is available while the process runs.
    if (limits)
        limits->processId = process->processId();
    while (process->state() != QProcess::NotRunning) {
        // Both are checked before each wait, so an abort or a passed deadline is acted on within
        // about 100 ms.
        const bool aborted = limits && limits->abortRequested && limits->abortRequested();
        const bool late = limits && limits->deadline && std::chrono::steady_clock::now() >= *limits->deadline;
        if (aborted || late) {
            EndProcessTree(*process);
            // limits is non-null here, since both aborted and late require it.
            limits->stoppedEarly = true;
            return -1;
        }
        QElapsedTimer slept;
        slept.start();
        QEventLoop loop;
        QObject::connect(process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        // The loop returns on process exit or after 100 ms, whichever comes first, and the outer
        // loop then checks the state again.
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
        // While the application shuts down, event loops return at once; wait here instead of spinning.
        if (slept.elapsed() < 5)
            process->waitForFinished(100);
    }
    // A crash returns -1 like an early stop, but stoppedEarly is left as it was.
    if (process->exitStatus() == QProcess::CrashExit)
        return -1;
    return process->exitCode();
}

// A termination signal to the program in the middle of a conversion (the
// shipped converter and Ghostscript on PostScript that never ends) ends the
// converter, removes the work folder and leaves no partial result behind,
// within seconds. The window runs in a child process, wired as the program's
// main wires it, so that the signal can be sent from here.
#include "core/joblist/job_list_model.h"
#include "core/platform/termination_signals.h"
#include "support/form_fixture.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

int Fail(const char *what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

int RunWindow(int argc, char *argv[])
{
    IsolatedUserFolders isolated;
    qputenv("TEMP", argv[2]);
    QApplication app(argc, argv);
    FormFixture f;
    f.save("Output Folder", QString::fromLocal8Bit(argv[3]));
    auto form = f.makeForm();
    form->jobs().AddJob(QString::fromLocal8Bit(argv[4]));
    TerminationSignals termination;
    form->endOnSignalsFrom(termination);
    form->show();
    QTimer::singleShot(0, form.get(), [&] { Control<QPushButton>(*form, "PushButton2")->click(); });
    return QApplication::exec();
}

int SignalTheWindow(int signalNumber)
{
    QTemporaryDir dir;
    const QString temp = dir.filePath(QStringLiteral("temp"));
    const QString out = dir.filePath(QStringLiteral("out"));
    const QString endless = dir.filePath(QStringLiteral("in/endless.ps"));
    QDir().mkpath(temp);
    QDir().mkpath(out);
    WriteTestFile(endless, "%!PS\n{ 1 pop } loop\n");
    QProcess window;
    window.setProcessChannelMode(QProcess::ForwardedChannels);
    window.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--window"), temp, out, endless});
    QElapsedTimer timer;
    timer.start();
    while (ProcessesWorkingIn(temp).size() < 2) { // the script and Ghostscript
        if (timer.elapsed() > 30000)
            return Fail("the converter did not start");
        QTest::qWait(50);
    }
    timer.restart();
    ::kill(static_cast<pid_t>(window.processId()), signalNumber);
    if (!window.waitForFinished(10000) || timer.elapsed() > 5000)
        return Fail("the program did not end within seconds");
    if (window.exitStatus() != QProcess::NormalExit || window.exitCode() != 128 + signalNumber)
        return Fail("the program did not exit with the signal's status");
    while (!ProcessesWorkingIn(temp).isEmpty() && timer.elapsed() < 5000)
        QTest::qWait(50);
    if (!ProcessesWorkingIn(temp).isEmpty())
        return Fail("a converter process survived");
    if (!QDir(temp).isEmpty())
        return Fail("the work folder was left behind");
    if (!QDir(out).isEmpty() || !HiddenTemporaries(out).isEmpty())
        return Fail("a result or a temporary file was left behind");
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && qstrcmp(argv[1], "--window") == 0)
        return RunWindow(argc, argv);
    QCoreApplication app(argc, argv);
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        if (const int failed = SignalTheWindow(signalNumber)) {
            std::fprintf(stderr, "after signal %d\n", signalNumber);
            return failed;
        }
    }
    return 0;
}

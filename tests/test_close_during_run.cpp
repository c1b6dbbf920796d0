// Closing the window while a conversion runs ends the program at once, in the
// real event loop, and ends the converter with everything it started.
#include "core/joblist/job_list_model.h"
#include "support/form_fixture.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

// Prints the reason and gives 1, which main returns as the test's exit status.
int Fail(const char *what)
{
    std::fprintf(stderr, "FAIL: %s\n", what);
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    IsolatedUserFolders isolated;
    QApplication app(argc, argv);
    FormFixture f;
    const QString pidFile = f.dir.filePath(QStringLiteral("child.pid"));
    // The converter script starts a background sleep, writes its pid to child.pid and then sleeps
    // 60 s itself, so the run is still going when the window closes and leaves a child process to
    // check on.
    WriteTestFile(f.app.path() + QStringLiteral("/ps/garrowyn.bat"),
                  "#!/bin/sh\nsleep 60 &\necho $! > '" + pidFile.toUtf8() + "'\nsleep 60\n");
    f.save("Output Folder", f.dir.path());
    auto form = f.makeForm();
    WriteTestFile(f.dir.filePath(QStringLiteral("a.ps")), "%!PS\n");
    form->jobs().AddJob(f.dir.filePath(QStringLiteral("a.ps")));
    form->show();

    // The run starts at 100 ms and the window closes at 1500 ms; exec() returns only once the
    // program has ended.
    QTimer::singleShot(100, form.get(), [&] { Control<QPushButton>(*form, "PushButton2")->click(); });
    QTimer::singleShot(1500, form.get(), [&] { form->close(); });
    QElapsedTimer timer;
    timer.start();
    QApplication::exec();

    if (timer.elapsed() > 6000)
        return Fail("the program did not end soon after its window closed");
    if (!f.dialogs.messages.isEmpty())
        return Fail("a box was shown");
    if (QFileInfo::exists(form->workFolder()))
        return Fail("the work folder was left behind");
    // Zero or less means child.pid was never written or holds no number, because toLongLong gives
    // 0 on failure.
    const qint64 child = ReadTestFile(pidFile).trimmed().toLongLong();
    if (child <= 0)
        return Fail("the converter never started");
    QElapsedTimer reaped;
    reaped.start();
    // Gives the child process up to five seconds to end before the check that fails the test.
    while (IsRunningProcess(child) && reaped.elapsed() < 5000)
        QTest::qWait(50);
    if (IsRunningProcess(child))
        return Fail("the converter's child process survived");
    return 0;
}

// Times adding 10,000 files to the job list on screen and clearing it again.
#include "core/joblist/job_list_model.h"
#include "gui/job_list_view.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

using namespace pelvorin;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    JobListModel model;
    JobListView view(model);
    view.resize(520, 169);
    view.show();
    // Lets the view lay itself out and paint once before the timer starts, so the window's first
    // showing is not counted as adding.
    QApplication::processEvents();

    constexpr int count = 10000;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        model.AddJob(QStringLiteral("/home/user/Documents/PostScript/archive/drawing-%1.ps").arg(i));
    // Runs the repaints and updates the 10,000 additions asked for, so they count in the add time;
    // restart() then returns that time and starts timing the clear at once.
    QApplication::processEvents();
    const qint64 addMs = timer.restart();
    model.clear();
    QApplication::processEvents();
    const qint64 clearMs = timer.elapsed();

    std::printf("add %d items: %lld ms\nclear %d items: %lld ms\n", count, static_cast<long long>(addMs),
                count, static_cast<long long>(clearMs));
    // Status 1 when clear() left any job behind, so a script can tell a wrong clear from a slow
    // one.
    return model.count() == 0 ? 0 : 1;
}

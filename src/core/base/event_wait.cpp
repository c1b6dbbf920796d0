/*
 * Handles pending events once, then runs a local event loop that a single-shot timer quits after
 * the given duration.
 */
#include "core/base/event_wait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace pelvorin {

void ProcessEventsFor(std::chrono::milliseconds duration)
{
    QCoreApplication::processEvents();
    QEventLoop loop;
    QTimer::singleShot(duration, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace pelvorin

#include "core/termination_signals.h"

#include <QSocketNotifier>

namespace pelvorin {

// Windows has no SIGTERM or SIGHUP to turn into a signal; a console's Ctrl-C
// ends the program as the system does by default.
TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
}

TerminationSignals::~TerminationSignals() = default;

void TerminationSignals::readPending()
{
}

} // namespace pelvorin

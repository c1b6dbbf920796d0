/*
 * Turns the handled signals into Qt signals through a socket pair: the handler writes each signal
 * number as one byte to one end, and a notifier on the other end lets the event loop read every
 * pending byte and emit received.
 */
#include "core/platform/termination_signals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pelvorin {

namespace {

constexpr int HandledSignals[] = {SIGTERM, SIGINT, SIGHUP};
// Global because the handler can reach no object.
int g_pipe[2] = {-1, -1};

extern "C" void WriteSignalToPipe(int signalNumber)
{
    // Saved so that the interrupted code still sees its own errno after the write.
    const int savedErrno = errno;
    const char byte = static_cast<char>(signalNumber);
    // Async-signal-safe; a full pipe only drops a repeat of a signal already pending.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // On failure no handler is installed and m_notifier stays empty, so the signals keep their
    // default handling and the destructor does nothing.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::readPending);
    struct sigaction action {};
    action.sa_handler = WriteSignalToPipe;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int signalNumber : HandledSignals)
        ::sigaction(signalNumber, &action, nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readPending()
{
    char byte = 0;
    while (::read(g_pipe[0], &byte, 1) == 1)
        emit received(static_cast<unsigned char>(byte));
}

} // namespace pelvorin

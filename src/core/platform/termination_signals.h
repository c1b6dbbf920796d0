#pragma once

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace pelvorin {

// Turns SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl-C) into a Qt signal
// delivered by the event loop, so the program can end its converters and clean
// up before it exits. The handler itself only writes to a pipe. One instance at
// a time; the default handling comes back when it is destroyed.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void readPending();

    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The exit status of a program ended by that signal, as shells report it.
inline int ExitStatusForSignal(int signalNumber)
{
    return 128 + signalNumber;
}

} // namespace pelvorin

/*
 * Turns SIGTERM, SIGINT and SIGHUP into StopRequested on the event loop's thread. The constructor
 * makes a non-blocking socket pair, watches one end with a QSocketNotifier and installs a handler
 * that writes the signal's number to the other end. The ends are file-scope globals because the
 * handler can reach no object, so only one notifier can exist at a time. The destructor puts back
 * the earlier handlers before it closes the ends.
 */
#include "ui/StopSignalNotifier.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace korvel::ui {
namespace {

constexpr int Signals[3] = {SIGTERM, SIGINT, SIGHUP};

// The handler's end and the event loop's end of the socket pair; -1 while no notifier exists.
int SignalWriteEnd = -1;
int SignalReadEnd = -1;

void OnStopSignal(int ASignal)
{
    // write may change errno, and the handler can interrupt any code, so the interrupted code's
    // errno is restored.
    const int savedErrno = errno;
    const unsigned char number = static_cast<unsigned char>(ASignal);
    [[maybe_unused]] const ssize_t written = ::write(SignalWriteEnd, &number, 1);
    errno = savedErrno;
}

}  // namespace

TStopSignalNotifier::TStopSignalNotifier(QObject* AParent) : QObject(AParent)
{
    int ends[2];
    // A second notifier is refused while the first one's ends are open.
    if (SignalWriteEnd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0)
        throw std::runtime_error("stop signals: no socket pair");
    SignalWriteEnd = ends[0];
    SignalReadEnd = ends[1];
    FNotifier = new QSocketNotifier(SignalReadEnd, QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, &TStopSignalNotifier::TakeSignals);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts instead of making them fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(Signals[i], &action, &FPrevious[i]);
}

TStopSignalNotifier::~TStopSignalNotifier()
{
    for (int i = 0; i < 3; ++i)
        sigaction(Signals[i], &FPrevious[i], nullptr);
    delete FNotifier;
    ::close(SignalWriteEnd);
    ::close(SignalReadEnd);
    SignalWriteEnd = SignalReadEnd = -1;
}

void TStopSignalNotifier::TakeSignals()
{
    unsigned char number = 0;
    // On the non-blocking socket, read returns -1 once the socket is drained, which ends the loop.
    // Each byte read emits one StopRequested.
    while (::read(SignalReadEnd, &number, 1) == 1)
        emit StopRequested(number);
}

}  // namespace korvel::ui

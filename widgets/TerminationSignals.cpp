/*
 * Carries signals from a handler into the event loop over a socket pair. noteSignal writes the
 * signal's number as one byte; the notifier at the other end wakes readPipe, which emits arrived
 * for each byte. The write end and the previous handlings are file-wide, since a signal handler is
 * given no object.
 */
#include "widgets/TerminationSignals.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int handled[] = {SIGTERM, SIGINT, SIGHUP};

volatile sig_atomic_t writeEnd = -1;

void noteSignal(int signalNumber)
{
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char number = char(signalNumber);
    if (writeEnd >= 0) {
        const ssize_t written = ::write(writeEnd, &number, 1);
        Q_UNUSED(written)
    }
    errno = saved;
}

struct sigaction before[std::size(handled)];

void takeSignals()
{
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(handled); ++i) {
        sigaction(handled[i], &action, &before[i]);
        // One the program was started to ignore (nohup) stays ignored.
        if (before[i].sa_handler == SIG_IGN)
            sigaction(handled[i], &before[i], nullptr);
    }
}

void giveSignalsBack()
{
    for (size_t i = 0; i < std::size(handled); ++i)
        sigaction(handled[i], &before[i], nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject *parent) : QObject(parent)
{
    // On failure the signals keep their earlier handling, and the destructor finds nothing to
    // undo.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_pipe) != 0)
        return;
    // The handler never waits on a full pipe; the reader takes what is there.
    fcntl(m_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(m_pipe[1], F_SETFL, O_NONBLOCK);
    // Set before the handlers go in, so that the first signal already has somewhere to write.
    writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);
    takeSignals();
}

TerminationSignals::~TerminationSignals()
{
    if (m_pipe[0] < 0)
        return;
    // The old handlers return before the descriptors close, so that noteSignal cannot write to a
    // closed one.
    giveSignalsBack();
    writeEnd = -1;
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void TerminationSignals::readPipe()
{
    char numbers[16];
    ssize_t count = 0;
    // Reads until the socket is empty; being non-blocking, it then returns -1 instead of waiting.
    while ((count = ::read(m_pipe[0], numbers, sizeof numbers)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            m_arrived = true;
            emit arrived(int(numbers[i]));
        }
    }
}

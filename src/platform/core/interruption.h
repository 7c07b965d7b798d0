#pragma once

#include "platform/core/errors.h"

namespace r200 {

// A request from outside the process to stop (SIGTERM, SIGINT, SIGHUP), for a program that
// does one job and ends it as a cancel does: what it was writing is dropped, the files it
// would have replaced stay as they were, and it exits with a failure.
//
// stopOnTerminationSignals() installs handlers that only note the signal and write a byte
// to a pipe, both safe in a signal handler. The program watches interruptionFd() in its event
// loop to cancel what waits there, and long work calls throwIfInterrupted() between its
// steps. A second such signal ends the process at once, as it would have without a handler.
class Interrupted : public Error
{
public:
    explicit Interrupted(int signal);
    int signal() const { return m_signal; }

private:
    int m_signal;
};

// Once per process; afterwards SIGTERM, SIGINT and SIGHUP are noted instead of ending it,
// except one that the process was started to ignore (nohup), which stays ignored. Where no
// pipe can be made, nothing changes.
void stopOnTerminationSignals();
// The signal that asked the process to stop; 0 while none did.
int interruptionSignal();
// Readable once a signal was noted; -1 before stopOnTerminationSignals().
int interruptionFd();
// Throws Interrupted once a signal was noted.
void throwIfInterrupted();

} // namespace r200

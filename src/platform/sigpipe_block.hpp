#pragma once

#include <signal.h>

#include <ctime>

namespace kestrova::platform {

// Blocks SIGPIPE for the calling thread while alive, so a write to a pipe whose
// reader is gone fails with EPIPE instead of ending the program. A SIGPIPE
// raised meanwhile is taken off the thread before the old mask comes back.
class SigpipeBlock {
public:
    SigpipeBlock() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
    }
    ~SigpipeBlock() {
        const timespec none{0, 0};
        while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigpipeBlock(const SigpipeBlock&) = delete;
    SigpipeBlock& operator=(const SigpipeBlock&) = delete;

private:
    sigset_t pipe_;
    sigset_t old_;
};

}  // namespace kestrova::platform

/*
 * Kills the tree under a leader process, signalling the leader itself through its pidfd, which a
 * reused pid cannot mislead; a leader already gone (ESRCH) is no error.
 */
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/linux/proc_scan.hpp"
#include "platform/pty.hpp"

namespace kestrova::platform {

std::optional<std::string> SessionKiller::kill() const {
    std::optional<std::string> error;
    tree_members_kill({leader_}, leader_, mark_, [&] {
        if (::syscall(SYS_pidfd_send_signal, leader_pidfd_->get(), SIGKILL, nullptr, 0) != 0 && errno != ESRCH)
            error = std::system_category().message(errno);
    });
    return error;
}

}  // namespace kestrova::platform

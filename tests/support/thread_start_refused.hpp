#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>

namespace kestrova::test_support {

// While one lives, no new thread of this process can start: the default
// stack and guard sizes are set so that they overflow together, which
// pthread_create refuses (EINVAL, not the EAGAIN some callers retry as
// deferred work). It shows what the program does when the system lets no
// thread start.
class ThreadStartRefused {
public:
    ThreadStartRefused() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t broken;
        pthread_attr_init(&broken);
        pthread_attr_setstacksize(&broken, std::size_t{1} << 62);
        pthread_attr_setguardsize(&broken, SIZE_MAX - 4095);
        pthread_setattr_default_np(&broken);
        pthread_attr_destroy(&broken);
    }
    ThreadStartRefused(const ThreadStartRefused&) = delete;
    ThreadStartRefused& operator=(const ThreadStartRefused&) = delete;
    ~ThreadStartRefused() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }

private:
    pthread_attr_t saved_;
};

}  // namespace kestrova::test_support

/*
 * Runs descriptor handlers and timed tasks one at a time on a single thread, which the first watch
 * or post starts. Callers change the shared State under its mutex; the thread looks up each
 * handler or task under that mutex and calls it with the mutex released, so handlers may call back
 * into the loop. Each round waits in epoll until a descriptor is ready, a task falls due or the
 * eventfd is written, then runs handlers before due tasks. Stopping is final: watch then throws
 * and post drops its task.
 */
#include "platform/event_loop.hpp"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <unordered_map>

#include "platform/linux/errno_error.hpp"
#include "platform/process.hpp"

namespace kestrova::platform {

namespace {

using Clock = std::chrono::steady_clock;

// Events taken from the kernel per wait; the rest wait for the next round.
constexpr int kBatch = 64;
// What marks the wake descriptor's events; a watched descriptor's carry its
// number and the generation of its handler, so that an event still queued for
// a forgotten descriptor never reaches the next handler of that number.
constexpr std::uint64_t kWakeMark = ~std::uint64_t{0};

epoll_event event_for(unsigned interest, std::uint64_t mark) {
    epoll_event event{};
    event.events = (interest & EventLoop::kReadable ? EPOLLIN : 0u) | (interest & EventLoop::kWritable ? EPOLLOUT : 0u);
    event.data.u64 = mark;
    return event;
}

// Generation in the high half, descriptor in the low: descriptor 5 with generation 2 gives
// 0x0000000200000005.
std::uint64_t mark_of(int fd, std::uint32_t generation) {
    return (std::uint64_t{generation} << 32) | static_cast<std::uint32_t>(fd);
}

}  // namespace

// Shared with the thread, which may outlive the loop when a handler stops it.
struct EventLoop::State {
    struct Watched {
        std::uint32_t generation;
        std::shared_ptr<Handler> handler;
    };

    Fd epoll;
    Fd wake;
    std::mutex mutex;
    bool running = false;
    bool stopping = false;
    std::uint32_t next_generation = 0;
    std::unordered_map<int, Watched> watched;
    std::multimap<Clock::time_point, std::function<void()>> tasks;

    void wake_up() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake.get(), &one, sizeof one);
    }

    // Rounds up: with 0.3 ms left, rounding down would give 0 and spin until the task is due. With
    // no task, -1 waits until a descriptor or the eventfd is ready.
    int timeout_ms() {
        std::lock_guard lock(mutex);
        if (tasks.empty()) return -1;
        const auto left = tasks.begin()->first - Clock::now();
        if (left <= Clock::duration::zero()) return 0;
        return static_cast<int>(
            std::min<long long>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), INT_MAX));
    }

    // The returned reference keeps the handler alive through its call, even if the handler forgets
    // its own descriptor meanwhile.
    std::shared_ptr<Handler> handler_for(std::uint64_t mark) {
        std::lock_guard lock(mutex);
        const auto it = watched.find(static_cast<int>(mark & 0xffffffffu));
        if (stopping || it == watched.end() || it->second.generation != mark >> 32) return nullptr;
        return it->second.handler;
    }

    // Hands out one task per call, so a stop made by one task keeps the remaining due ones from
    // running. Tasks with equal times come out in the order they were posted.
    std::optional<std::function<void()>> next_due(Clock::time_point now) {
        std::lock_guard lock(mutex);
        if (stopping || tasks.empty() || tasks.begin()->first > now) return std::nullopt;
        auto task = std::move(tasks.begin()->second);
        tasks.erase(tasks.begin());
        return task;
    }

    bool stopped() {
        std::lock_guard lock(mutex);
        return stopping;
    }

    void run() {
        epoll_event events[kBatch];
        while (!stopped()) {
            const int n = ::epoll_wait(epoll.get(), events, kBatch, timeout_ms());
            for (int i = 0; i < n; ++i) {
                if (events[i].data.u64 == kWakeMark) {
                    std::uint64_t count = 0;
                    // Reading resets the counter, however many wake-ups it gathered; otherwise the
                    // descriptor would stay readable and epoll_wait would return at once every
                    // round.
                    [[maybe_unused]] auto taken = ::read(wake.get(), &count, sizeof count);
                } else if (auto handler = handler_for(events[i].data.u64)) {
                    const std::uint32_t got = events[i].events;
                    (*handler)({(got & EPOLLIN) != 0, (got & EPOLLOUT) != 0, (got & (EPOLLHUP | EPOLLERR)) != 0});
                }
            }
            // Read once per round: a task that posts itself again with a delay waits for a later
            // round, so descriptors get their turn.
            const auto now = Clock::now();
            while (auto task = next_due(now)) (*task)();
        }
    }

    // Handlers and tasks are destroyed outside the lock: they may own what
    // stops this very loop.
    void let_go() {
        // Declared before the lock, so they are destroyed after it is released.
        std::unordered_map<int, Watched> handlers;
        std::multimap<Clock::time_point, std::function<void()>> pending;
        std::lock_guard lock(mutex);
        handlers.swap(watched);
        pending.swap(tasks);
    }
};

EventLoop::EventLoop() : state_(std::make_shared<State>()) {
    state_->epoll = Fd(::epoll_create1(EPOLL_CLOEXEC));
    if (!state_->epoll) throw_errno("epoll_create1");
    state_->wake = Fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!state_->wake) throw_errno("eventfd");
    epoll_event event = event_for(kReadable, kWakeMark);
    if (::epoll_ctl(state_->epoll.get(), EPOLL_CTL_ADD, state_->wake.get(), &event) != 0) throw_errno("epoll_ctl");
}

EventLoop::~EventLoop() { stop(); }

// The caller holds the mutex, so the new thread blocks at its first look at the state until the
// caller has registered its handler or task.
void EventLoop::start_thread() {
    if (state_->stopping) throw std::system_error(ECANCELED, std::generic_category(), "event loop stopped");
    if (state_->running) return;
    thread_ = std::thread([state = state_] {
        state->run();
        state->let_go();
    });
    state_->running = true;
}

void EventLoop::watch(int fd, unsigned interest, Handler handler) {
    std::lock_guard lock(state_->mutex);
    start_thread();
    const std::uint32_t generation = ++state_->next_generation;
    epoll_event event = event_for(interest, mark_of(fd, generation));
    // An event may arrive before the map has its entry, but its lookup waits for the mutex held
    // here. A descriptor already watched fails with EEXIST before the map changes, so its old
    // handler stays.
    if (::epoll_ctl(state_->epoll.get(), EPOLL_CTL_ADD, fd, &event) != 0) throw_errno("epoll_ctl");
    state_->watched[fd] = {generation, std::make_shared<Handler>(std::move(handler))};
}

void EventLoop::change(int fd, unsigned interest) {
    std::lock_guard lock(state_->mutex);
    const auto it = state_->watched.find(fd);
    if (it == state_->watched.end()) return;
    epoll_event event = event_for(interest, mark_of(fd, it->second.generation));
    // Cannot fail for a descriptor that is open and watched.
    ::epoll_ctl(state_->epoll.get(), EPOLL_CTL_MOD, fd, &event);
}

// Does not wait for a call already under way on the loop's thread. The handler is declared before
// the lock so that, if this is its last reference, it is destroyed with the mutex free.
void EventLoop::forget(int fd) {
    std::shared_ptr<Handler> handler;
    std::lock_guard lock(state_->mutex);
    const auto it = state_->watched.find(fd);
    if (it == state_->watched.end()) return;
    handler = std::move(it->second.handler);
    state_->watched.erase(it);
    ::epoll_ctl(state_->epoll.get(), EPOLL_CTL_DEL, fd, nullptr);
}

void EventLoop::post(std::function<void()> task, std::chrono::milliseconds delay) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->stopping) return;
        start_thread();
        state_->tasks.emplace(Clock::now() + delay, std::move(task));
    }
    // The thread may be asleep on a timeout worked out before this task existed; waking it makes
    // it work out a new one.
    state_->wake_up();
}

void EventLoop::stop() {
    std::thread thread;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Taking the thread out under the lock leaves later calls nothing to join, so stopping
        // again, as the destructor does, is harmless.
        thread = std::move(thread_);
    }
    state_->wake_up();
    if (!thread.joinable()) return;
    // A thread cannot join itself, so a stop from a handler or task detaches it; its own reference
    // to the state lets it finish. Elsewhere the join comes after the mutex is released, since the
    // thread needs it to end.
    if (thread.get_id() == std::this_thread::get_id())
        thread.detach();
    else
        thread.join();
}

}  // namespace kestrova::platform

#include "orchestrator/coordinator/detached_threads.hpp"

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace kestrova::orchestrator {

std::string thread_start_refusal(const std::system_error& failure) {
    return std::string("O sistema não deixou o Kestrova iniciar mais uma tarefa agora (") + failure.what() +
           "). Encerre terminais ou sessões que não estiver usando e tente novamente.";
}

struct DetachedThreads::Shared {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t running = 0;
    bool stopping = false;
};

DetachedThreads::DetachedThreads() : shared_(std::make_shared<Shared>()) {}

void DetachedThreads::enter(const std::shared_ptr<Shared>& shared) {
    std::lock_guard lock(shared->mutex);
    ++shared->running;
}

void DetachedThreads::leave(const std::shared_ptr<Shared>& shared) {
    std::lock_guard lock(shared->mutex);
    --shared->running;
    shared->changed.notify_all();
}

bool DetachedThreads::sleep_for(std::chrono::milliseconds delay) {
    std::unique_lock lock(shared_->mutex);
    return !shared_->changed.wait_for(lock, delay, [&] { return shared_->stopping; });
}

void DetachedThreads::stop() {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
}

bool DetachedThreads::wait_all(std::chrono::milliseconds bound) {
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, bound, [&] { return shared_->running == 0; });
}

}  // namespace kestrova::orchestrator

#include "app/commands/dispatcher.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include <fmt/format.h>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "base/user_error.hpp"

namespace kestrova::app {

namespace {

constexpr const char* unavailable_text = "Este comando ainda não está disponível nesta versão.";

// The pools in RunKind's order from task on: the task pool, then one per
// kind of remote calls.
constexpr std::size_t pool_of(RunKind run) {
    return static_cast<std::size_t>(run) - static_cast<std::size_t>(RunKind::task);
}
constexpr std::size_t kPools = pool_of(RunKind::database) + 1;

}  // namespace

struct Dispatcher::Core {
    CommandTable table;
    AppHandle app;
};

// Workers and the count of tasks posted and not yet over, so that the exit
// can wait for them within a bound.
class Dispatcher::Pool {
public:
    explicit Pool(std::size_t threads) : pool_(threads) {}

    // The task holds the table; the pool outlives the dispatcher when the task does.
    void post(std::shared_ptr<const Core> core, const CommandSpec& command, Request&& request) {
        {
            std::lock_guard lock(mutex_);
            ++pending_;
        }
        boost::asio::post(pool_, [this, core = std::move(core), &command, request = std::move(request)]() mutable {
            {
                Request call = std::move(request);  // answered as cancelled when dropped unrun
                bool stopping = false;
                {
                    std::lock_guard lock(mutex_);
                    stopping = stopping_;
                }
                if (!stopping) run(*core, command, call);
            }
            std::lock_guard lock(mutex_);
            if (--pending_ == 0) idle_.notify_all();
        });
    }

    // Tasks still queued end at once, answered as cancelled.
    void stop() {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }

    // Whether every task ended by `deadline`; then the workers are joined.
    bool join_until(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(mutex_);
        if (!idle_.wait_until(lock, deadline, [this] { return pending_ == 0; })) return false;
        lock.unlock();
        pool_.join();
        return true;
    }

private:
    boost::asio::thread_pool pool_;
    std::mutex mutex_;
    std::condition_variable idle_;
    std::size_t pending_ = 0;
    bool stopping_ = false;
};

Dispatcher::Dispatcher(CommandTable table, AppHandle app, std::size_t task_threads, std::chrono::milliseconds exit_wait)
    : core_(std::make_shared<const Core>(Core{std::move(table), std::move(app)})), exit_wait_(exit_wait) {
    pools_.push_back(std::make_unique<Pool>(task_threads));
    while (pools_.size() < kPools) pools_.push_back(std::make_unique<Pool>(kRemoteThreads));
}

Dispatcher::~Dispatcher() { (void)end_tasks(); }

bool Dispatcher::end_tasks() {
    for (auto& pool : pools_)
        if (pool) pool->stop();
    const auto deadline = std::chrono::steady_clock::now() + exit_wait_;
    for (auto& pool : pools_) {
        // A task blocked for good (a device or a server that never answers)
        // would hold the exit for ever; its threads go down with the process instead.
        if (pool && !pool->join_until(deadline)) {
            (void)pool.release();
            left_running_ = true;
        }
    }
    return !left_running_;
}

bool Dispatcher::invoke_dispatch(Request&& request) {
    const CommandSpec* command = core_->table.find(request.name);
    if (!command) return false;
    if (command->run == RunKind::at_once) {
        run(*core_, *command, request);
        return true;
    }
    pools_[pool_of(command->run)]->post(core_, *command, std::move(request));
    return true;
}

// The one place where a call's outcome becomes its reply: nothing escapes.
void Dispatcher::run(const Core& core, const CommandSpec& command, Request& request) {
    auto& reply = request.reply;
    try {
        ArgValues args = read_arguments(command, request.payload, reply.frontend(), reply.call().session);
        const RawBody* raw = std::get_if<RawBody>(&request.payload);
        const CommandCall call{command.name, args, core.app, raw};
        if (command.later) {
            command.later(call, std::move(reply));
        } else if (command.handler) {
            reply.resolve(command.handler(call));
        } else {
            reply.reject(unavailable_text);
        }
    } catch (const UserError& error) {
        reply.reject(error.what());
    } catch (const std::exception& error) {
        reply.reject(fmt::format("O comando {} falhou por um erro interno: {}", command.name, error.what()));
    } catch (...) {
        reply.reject(fmt::format("O comando {} falhou por um erro interno.", command.name));
    }
}

void dispatch_call(Dispatcher& dispatcher, Request&& request) {
    if (dispatcher.invoke_dispatch(std::move(request))) return;
    // invoke_dispatch leaves an unknown request untouched.
    request.reply.reject(fmt::format("Command {} not found", request.name));
}

}  // namespace kestrova::app

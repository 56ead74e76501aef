#include "app/commands/dispatcher.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "base/user_error.hpp"

namespace kestrova::app {

namespace {
constexpr const char* unavailable_text = "Este comando ainda não está disponível nesta versão.";
}

struct Dispatcher::Core {
    CommandTable table;
    AppHandle app;
};

struct Dispatcher::Pool {
    explicit Pool(std::size_t threads) : pool(threads) {}
    boost::asio::thread_pool pool;
    std::mutex mutex;
    std::condition_variable idle;
    std::size_t pending = 0;  // tasks posted and not yet over
    bool stopping = false;    // queued tasks end at once, answered as cancelled
};

Dispatcher::Dispatcher(CommandTable table, AppHandle app, std::size_t task_threads, std::chrono::milliseconds exit_wait)
    : core_(std::make_shared<const Core>(Core{std::move(table), std::move(app)})),
      pool_(std::make_unique<Pool>(task_threads)),
      exit_wait_(exit_wait) {}

Dispatcher::~Dispatcher() {
    std::unique_lock lock(pool_->mutex);
    pool_->stopping = true;
    if (pool_->idle.wait_for(lock, exit_wait_, [this] { return pool_->pending == 0; })) {
        lock.unlock();
        pool_->pool.join();
        return;
    }
    // A task blocked for good (a device that never answers) would hold the
    // exit for ever; its threads go down with the process instead.
    lock.unlock();
    (void)pool_.release();
}

bool Dispatcher::invoke_dispatch(Request&& request) {
    const CommandSpec* command = core_->table.find(request.name);
    if (!command) return false;
    if (command->run == RunKind::at_once) {
        run(*core_, *command, request);
        return true;
    }
    Pool* pool = pool_.get();
    {
        std::lock_guard lock(pool->mutex);
        ++pool->pending;
    }
    // The task holds the table; the pool outlives the dispatcher when the task does.
    boost::asio::post(pool->pool, [core = core_, pool, command, request = std::move(request)]() mutable {
        {
            Request call = std::move(request);  // answered as cancelled when dropped unrun
            bool stopping = false;
            {
                std::lock_guard lock(pool->mutex);
                stopping = pool->stopping;
            }
            if (!stopping) run(*core, *command, call);
        }
        std::lock_guard lock(pool->mutex);
        if (--pool->pending == 0) pool->idle.notify_all();
    });
    return true;
}

// The one place where a call's outcome becomes its reply: nothing escapes.
void Dispatcher::run(const Core& core, const CommandSpec& command, Request& request) {
    auto& reply = request.reply;
    try {
        ArgValues args = read_arguments(command, request.payload, reply.frontend(), reply.call().session);
        if (!command.handler) {
            reply.reject(unavailable_text);
            return;
        }
        const RawBody* raw = std::get_if<RawBody>(&request.payload);
        reply.resolve(command.handler(CommandCall{command.name, args, core.app, raw}));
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

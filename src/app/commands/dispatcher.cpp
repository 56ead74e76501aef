#include "app/commands/dispatcher.hpp"

#include <exception>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <fmt/format.h>

#include "base/user_error.hpp"

namespace kestrova::app {

namespace {
constexpr const char* unavailable_text = "Este comando ainda não está disponível nesta versão.";
}

struct Dispatcher::Pool {
    explicit Pool(std::size_t threads) : pool(threads) {}
    boost::asio::thread_pool pool;
};

Dispatcher::Dispatcher(CommandTable table, AppHandle app, std::size_t task_threads)
    : table_(std::move(table)), app_(std::move(app)), pool_(std::make_unique<Pool>(task_threads)) {}

Dispatcher::~Dispatcher() {
    pool_->pool.stop();
    pool_->pool.join();
}

bool Dispatcher::invoke_dispatch(Request&& request) {
    const CommandSpec* command = table_.find(request.name);
    if (!command) return false;
    if (command->run == RunKind::at_once) {
        run(*command, request);
    } else {
        boost::asio::post(pool_->pool, [this, command, request = std::move(request)]() mutable { run(*command, request); });
    }
    return true;
}

// The one place where a call's outcome becomes its reply: nothing escapes.
void Dispatcher::run(const CommandSpec& command, Request& request) const {
    auto& reply = request.reply;
    try {
        const ArgValues args = read_arguments(command, request.payload, reply.frontend(), reply.call().session);
        if (!command.handler) {
            reply.reject(unavailable_text);
            return;
        }
        const RawBody* raw = std::get_if<RawBody>(&request.payload);
        reply.resolve(command.handler(CommandCall{command.name, args, app_, raw}));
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

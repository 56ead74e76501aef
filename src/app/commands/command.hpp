#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_handle.hpp"
#include "app/commands/responder.hpp"

// One command of the table: its name, the arguments it reads (key, kind,
// presence), how it runs, what it answers and its handler. A feature declares
// each of its commands once with `command`, and the handler receives the
// arguments typed, in reading order.
namespace kestrova::app {

// at_once: on the caller's thread. task: on the task pool, which the page's
// own commands (load, save, terminals, sessions) need free. The others are
// tasks that wait on a remote, each kind on a bounded pool of its own, so that
// remotes that never answer hold none of the task workers nor each other's:
// network (HTTP calls, Docker, and the tools that wait on their own services),
// git (git's network commands and gh), database (the database clients).
enum class RunKind { at_once, task, network, git, database };

// A raw request body with its headers (attachment_save).
struct RawBody {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::string> headers;
};

// The values read for one call, in the row's argument order.
using ArgValues = std::vector<std::any>;

struct CommandCall {
    std::string_view name;
    // Each value is handed over to the handler (moved), so a large one is
    // never copied on its way.
    ArgValues& args;
    AppHandle app;
    // The raw body when the page sent one instead of an argument object.
    const RawBody* raw = nullptr;
};

// Returns the result as JSON text ("null" for nothing); fails by throwing
// UserError.
using Handler = std::function<std::string(const CommandCall&)>;

// A handler that answers later, from any thread, through the reply it takes
// over: for work that waits without holding a worker. What it throws before it
// takes the reply is answered like a Handler's throw.
using LaterHandler = std::function<void(const CommandCall&, Responder&&)>;

enum class Presence { required, optional, channel };

struct ArgSpec {
    std::string_view key;
    std::string_view kind;  // as the page's contract names it
    Presence presence = Presence::required;
    // Reads a present value (and null for an absent optional one); throws
    // records::ReadError. Unused for channels.
    std::any (*read)(const nlohmann::json&) = nullptr;
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    RunKind run = RunKind::task;
    std::string_view result;
    // The handler takes the whole raw request instead of named arguments.
    bool raw_body = false;
    // None (and no `later`): the command reads its arguments, then answers
    // that it is not available.
    Handler handler{};
    LaterHandler later{};
};

// One argument whose value reaches the handler as a T (see argument_kinds.hpp).
template <class T>
struct Arg {
    ArgSpec arg;
};

template <class... T>
struct ArgList {
    std::vector<ArgSpec> specs;
};

template <class... T>
ArgList<T...> args(Arg<T>... each) {
    return {{each.arg...}};
}

namespace detail {

template <class... T, class F, std::size_t... I>
std::string call_typed(const F& handler, const CommandCall& call, std::index_sequence<I...>) {
    using Result = std::invoke_result_t<const F&, const CommandCall&, T&&...>;
    if constexpr (std::is_void_v<Result>) {
        handler(call, std::move(std::any_cast<T&>(call.args[I]))...);
        return "null";
    } else {
        static_assert(std::is_same_v<Result, std::string>, "a handler answers JSON text or nothing");
        return handler(call, std::move(std::any_cast<T&>(call.args[I]))...);
    }
}

template <class... T, class F, std::size_t... I>
void call_later(const F& handler, const CommandCall& call, Responder&& reply, std::index_sequence<I...>) {
    handler(call, std::move(reply), std::move(std::any_cast<T&>(call.args[I]))...);
}

}  // namespace detail

// A command whose handler takes (const CommandCall&, const T&... or T&&...)
// and answers JSON text or nothing (null).
template <class... T, class F>
CommandSpec command(std::string_view name, RunKind run, std::string_view result, ArgList<T...> list, F handler) {
    static_assert(std::is_invocable_v<const F&, const CommandCall&, T&&...>,
                  "the handler's parameters must follow the argument list");
    return {name, std::move(list.specs), run, result, false, [handler = std::move(handler)](const CommandCall& call) {
                return detail::call_typed<T...>(handler, call, std::index_sequence_for<T...>{});
            }};
}

// A command whose handler takes (const CommandCall&, Responder&&, T...) and
// answers through the Responder when its work ends.
template <class... T, class F>
CommandSpec command_answered_later(std::string_view name, RunKind run, std::string_view result, ArgList<T...> list,
                                   F handler) {
    static_assert(std::is_invocable_v<const F&, const CommandCall&, Responder&&, T&&...>,
                  "the handler's parameters must follow the argument list");
    return {name,
            std::move(list.specs),
            run,
            result,
            false,
            nullptr,
            [handler = std::move(handler)](const CommandCall& call, Responder&& reply) {
                detail::call_later<T...>(handler, call, std::move(reply), std::index_sequence_for<T...>{});
            }};
}

// A command the program does not offer in this build: it still reads its
// arguments by the table, then answers that it is not available.
template <class... T>
CommandSpec command(std::string_view name, RunKind run, std::string_view result, ArgList<T...> list) {
    return {name, std::move(list.specs), run, result, false, nullptr};
}

// A command that reads no argument object: the handler checks call.raw itself.
inline CommandSpec raw_command(std::string_view name, RunKind run, std::string_view result, Handler handler) {
    return {name, {}, run, result, true, std::move(handler)};
}

inline constexpr RunKind task = RunKind::task;
inline constexpr RunKind at_once = RunKind::at_once;
inline constexpr RunKind network_task = RunKind::network;
inline constexpr RunKind git_task = RunKind::git;
inline constexpr RunKind database_task = RunKind::database;

}  // namespace kestrova::app

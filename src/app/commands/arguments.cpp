/*
 * Turns the payload of one call into the list of typed values its handler receives, following the
 * command's argument rows in order. A value goes through the row's own reader, or becomes an open
 * channel when the row asks for one. The first argument that is missing or unreadable ends the
 * call with a UserError naming its key, so no partial list is returned.
 */
#include "app/commands/arguments.hpp"

#include <charconv>
#include <memory>

#include <fmt/format.h>

#include "app/channel.hpp"
#include "base/record/node.hpp"
#include "base/user_error.hpp"

namespace kestrova::app {

namespace {

// How the page refers to a channel it opened for this call.
constexpr std::string_view channel_prefix = "__CHANNEL__:";

[[noreturn]] void fail_argument(const CommandSpec& command, std::string_view key, std::string_view reason) {
    throw UserError(fmt::format("invalid args `{}` for command `{}`: {}", key, command.name, reason));
}

std::shared_ptr<Channel> open_channel(const nlohmann::json& value, const std::shared_ptr<FrontendLink>& frontend,
                                      SessionId session) {
    std::uint64_t id = 0;
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // "__CHANNEL__:7" opens channel 7. A bare prefix, "__CHANNEL__:7x" or a number beyond 64
        // bits falls through to the type error below, because the digits must run to the end of
        // the text.
        if (text.starts_with(channel_prefix)) {
            const char* first = text.data() + channel_prefix.size();
            const char* last = text.data() + text.size();
            auto [end, error] = std::from_chars(first, last, id);
            if (error == std::errc() && end == last && first != last)
                return Channel::open(frontend, ChannelRef{session, id});
        }
    }
    records::fail_invalid_type(records::ValueNode(value), "a channel reference");
}

}  // namespace

ArgValues read_arguments(const CommandSpec& command, const Payload& payload,
                         const std::shared_ptr<FrontendLink>& frontend, SessionId session) {
    ArgValues args;
    // Must come before the raw body check: a command without named arguments accepts a raw body.
    if (command.args.empty()) return args;
    if (std::holds_alternative<RawBody>(payload)) {
        const auto key = command.args.front().key;
        fail_argument(command, key,
                      fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                  command.name, key));
    }
    static const nlohmann::json null_value;
    const auto& object = std::get<nlohmann::json>(payload);
    for (const auto& arg : command.args) {
        const nlohmann::json* value = nullptr;
        if (object.is_object()) {
            auto it = object.find(arg.key);
            if (it != object.end()) value = &*it;
        }
        // JSON that is not an object counts as having no keys. A key sent as null is present and
        // goes to its reader. Past this check, a channel's value is non-null.
        if (!value && arg.presence != Presence::optional)
            fail_argument(command, arg.key, fmt::format("command {} missing required key {}", command.name, arg.key));
        try {
            if (arg.presence == Presence::channel)
                args.emplace_back(open_channel(*value, frontend, session));
            else
                args.emplace_back(arg.read(value ? *value : null_value));
        } catch (const records::ReadError& error) {
            fail_argument(command, arg.key, error.what());
        }
    }
    return args;
}

}  // namespace kestrova::app

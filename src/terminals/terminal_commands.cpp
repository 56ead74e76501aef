/*
 * Turns calls from the page into calls on the terminal code: each entry of the command list
 * declares its arguments and a handler that receives them already typed. The handlers reach the
 * shared terminal table through the app's registered state, while the launch services are captured
 * when the list is built. Traffic the other way, from a terminal to the page, goes through a sink
 * wrapped around the channel that the create call brings. Failures leave the handlers as
 * exceptions.
 */
#include "terminals/terminal_commands.hpp"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include <nlohmann/json.hpp>

#include "app/channel.hpp"
#include "app/commands/argument_kinds.hpp"
#include "terminals/coordinator_view.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_create.hpp"
#include "terminals/terminal_input.hpp"

namespace kestrova::terminals {

namespace {

using namespace app;
using Text = std::optional<std::string>;

// A terminal's messages on the page's channel: output as raw bytes, which
// the page acknowledges as its terminal widget takes them in, the rest as JSON.
class ChannelSink final : public TerminalSink {
public:
    explicit ChannelSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    bool send(const TerminalEvent& event) override {
        return std::visit(
            [this](const auto& message) {
                // decay_t strips the const and the reference that const auto& adds; without it the
                // types would not match and output would go down the JSON branch.
                if constexpr (std::is_same_v<std::decay_t<decltype(message)>, TerminalOutput>)
                    return channel_->send_bytes(message.bytes);
                else
                    return channel_->send_json_text(terminal_event_json(message));
            },
            event);
    }
    std::uint64_t unacknowledged() const override { return channel_->unacknowledged(); }
    bool delivers() const override { return channel_->delivers(); }
    void on_change(std::function<void()> changed) override { channel_->on_change(std::move(changed)); }

private:
    std::shared_ptr<Channel> channel_;
};

// Handlers that use the result as a temporary are fine: the shared pointer lasts to the end of the
// full expression, so the table outlives the call made on it.
std::shared_ptr<Terminals> terminals_of(const CommandCall& call) {
    auto terminals = call.app.state<Terminals>();
    if (!terminals) throw std::logic_error("Terminals is not registered");
    return terminals;
}

}  // namespace

std::vector<CommandSpec> terminal_commands(std::shared_ptr<const LaunchServices> services) {
    return {
        command("terminal_create", task, "nothing",
                args(text("id"), text("tool"), optional_text("shell"), text("cwd"), optional_text("startupCommand"),
                     optional_boolean("bypassPermissions"), optional_text("model"), optional_text("effort"),
                     count("cols"), count("rows"), channel("onEvent")),
                [services](const CommandCall& call, const std::string& id, const std::string& tool, const Text& shell,
                           const std::string& cwd, const Text& startup_command,
                           const std::optional<bool>& bypass_permissions, const Text& model, const Text& effort,
                           std::uint16_t cols, std::uint16_t rows, const std::shared_ptr<Channel>& events) {
                    // Filled by position, so the order must follow the fields of
                    // TerminalCreateArgs: swapping id and tool, both strings, would still compile.
                    // An absent bypass flag counts as false.
                    const TerminalCreateArgs request{
                        id,    tool,   shell, cwd, startup_command, bypass_permissions.value_or(false),
                        model, effort, cols,  rows};
                    const auto terminals = terminals_of(call);
                    // The pointer from get() stays good through the call because the temporary it
                    // comes from lives until the statement ends; terminal_create takes null as no
                    // coordinator.
                    terminal_create(terminals, call.app.state<CoordinatorView>().get(), services, request,
                                    std::make_shared<ChannelSink>(events));
                    // Reached both for a new terminal and for one taken up, but not when
                    // terminal_create throws.
                    terminals->changed(id, true);
                }),
        command("terminal_write", at_once, "nothing", args(text("id"), text("data")),
                [](const CommandCall& call, const std::string& id, const std::string& data) {
                    terminal_write(*terminals_of(call), id, data);
                }),
        command("terminal_paste", at_once, "nothing", args(text("id"), text("text")),
                [](const CommandCall& call, const std::string& id, const std::string& pasted) {
                    terminal_paste_body(*terminals_of(call), id, pasted);
                }),
        command("terminal_resize", at_once, "nothing", args(text("id"), count("cols"), count("rows")),
                [](const CommandCall& call, const std::string& id, std::uint16_t cols, std::uint16_t rows) {
                    terminal_resize_body(*terminals_of(call), id, cols, rows);
                }),
        // What a page takes up as it loads (a reload, a new window).
        command("terminal_running", at_once, "list of ids", args(),
                [](const CommandCall& call) {
                    // By default dump throws on text that is not valid UTF-8; replace writes
                    // U+FFFD for the bad bytes, so one odd id cannot fail the whole list.
                    return nlohmann::json(terminal_running(*terminals_of(call)))
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }),
        command("terminal_close", task, "nothing", args(text("id")),
                [](const CommandCall& call, const std::string& id) { terminal_close_wait(*terminals_of(call), id); }),
        command("default_directory", at_once, "text", args(),
                [](const CommandCall&) {
                    // A folder name need not be valid UTF-8, so the same replacement applies here.
                    return nlohmann::json(default_directory())
                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                }),
    };
}

}  // namespace kestrova::terminals

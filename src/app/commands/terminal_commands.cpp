/*
 * Connects the terminal commands to the terminals library and supplies what that library asks of
 * its host. Small adapter classes implement its interfaces for accounts, reference folders, data
 * cards and event output, mostly by forwarding to other modules. On creation, the handler builds
 * the arguments, wraps the page's channel in a sink and passes both on with the shared adapters;
 * later commands find the terminal by id in the registry held by the app state. A TerminalFailure
 * thrown in a handler's wrapped body becomes the command's error text.
 */
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <variant>

#include "accounts/account_env.hpp"
#include "accounts/cursor_terminal.hpp"
#include "app/channel.hpp"
#include "app/commands/command_error.hpp"
#include "app/commands/command_handlers.hpp"
#include "app/commands/command_table.hpp"
#include "platform/data_folders.hpp"
#include "project_cards/reference_folders.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_create.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_input.hpp"

namespace kestrova::app {

namespace {

namespace t = terminals;

// A terminal's messages on the page's channel: output as raw bytes, the rest
// as JSON.
class ChannelSink final : public t::TerminalSink {
public:
    // Shares ownership of the channel, so it stays usable for as long as the terminal holds the
    // sink, well after the creating call has been answered.
    explicit ChannelSink(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
    bool send(const t::TerminalEvent& event) override {
        if (const auto* output = std::get_if<t::TerminalOutput>(&event)) return channel_->send_bytes(output->bytes);
        if (const auto* exit = std::get_if<t::TerminalExit>(&event))
            return channel_->send_json_text(t::terminal_event_json(*exit));
        // Whatever is neither output nor exit must be a TerminalError here: std::get throws
        // std::bad_variant_access for another alternative, so a new event kind needs its own
        // branch above.
        return channel_->send_json_text(t::terminal_event_json(std::get<t::TerminalError>(event)));
    }

private:
    std::shared_ptr<Channel> channel_;
};

// Forwards account questions to the accounts module, keeping that module's types out of the
// terminals library.
class AccountFolders final : public t::AccountServices {
public:
    std::optional<t::AccountEnv> account_env_apply(const std::string& tool, const std::string& dir) const override {
        try {
            return accounts::account_env_apply(tool, dir);
        } catch (const accounts::AccountFolderError& e) {
            // Translated because answer_null catches TerminalFailure; an AccountFolderError would
            // pass it by and miss the conversion to CommandError.
            throw t::TerminalFailure(e.what());
        }
    }
    std::optional<records::PoolAccount> pool_account_pick(
        const std::vector<records::PoolAccount>& pool) const override {
        return accounts::pool_account_pick(pool);
    }
    std::string cursor_agent_program() const override { return accounts::cursor_agent_program(); }
    std::vector<std::string> cursor_terminal_args(const std::string& plugin_dir, bool bypass_permissions,
                                                  const std::optional<std::string>& resume,
                                                  const std::string& model) const override {
        return accounts::cursor_terminal_args(plugin_dir, bypass_permissions, resume, model);
    }
};

// Plain forwarding to the project cards, with no exception translated on the way.
class FolderCards final : public t::ReferenceFolders {
public:
    std::vector<std::string> linked_folders_resolve(const std::vector<records::FolderLink>& folders) const override {
        return project_cards::linked_folders_resolve(folders);
    }
    std::string reference_files_prompt(const std::vector<records::FolderLink>& folders) const override {
        return project_cards::reference_files_prompt(folders);
    }
};

// Database client files and the browser bridge do not exist yet: no files are
// written, and browsers answer as an unavailable bridge does.
class DataCardsWithoutClients final : public t::DataCards {
public:
    void pty_database_files_write(const std::string&, const std::vector<records::DatabaseLink>&) const override {}
    // Only composes the path and writes nothing. With id "a1" it is pg/a1/pty/pg_service.conf
    // under the local data folder.
    std::string pty_pg_service_path(const std::string& id) const override {
        return (std::filesystem::path(pty_database_dir(id)) / "pg_service.conf").string();
    }
    // The id becomes a folder name as it stands, so terminals with different ids get different
    // folders. Nothing is created on disk here.
    std::string pty_database_dir(const std::string& id) const override {
        try {
            return (platform::local_data_dir() / "pg" / id / "pty").string();
        } catch (const platform::DataFolderError& e) {
            // The same translation as for account folders, so an unavailable data folder is told
            // in its own words.
            throw t::TerminalFailure(e.what());
        }
    }
    // An empty text means there is nothing to say about databases, whatever links are passed.
    std::string databases_prompt(const std::vector<records::DatabaseLink>&, const std::string&) const override {
        return {};
    }
    std::string browser_prompt(const std::vector<records::BrowserLink>&) const override {
        return "NAVEGADOR\nUm card de navegador está ligado a você, mas o navegador não está aberto. Se a tarefa pedir "
               "testes no navegador, peça ao usuário para iniciá-lo no card.";
    }
    // The server list, the name list and the config path below must agree: all are empty, so no
    // server is named without a config behind it.
    std::vector<std::string> pty_browser_servers(const std::vector<records::BrowserLink>&) const override { return {}; }
    std::vector<std::string> pty_browser_server_names(const std::vector<records::BrowserLink>&) const override {
        return {};
    }
    std::optional<std::string> pty_browser_mcp_config_write(const std::string&,
                                                            const std::vector<records::BrowserLink>&) const override {
        return std::nullopt;
    }
};

// The adapters hold no state, so one set serves every launch from any thread. `services` comes
// last because it is built from the other three; the statics are made on first use, and that
// initialisation is thread-safe.
const t::TerminalServices& launch_services() {
    static const AccountFolders accounts;
    static const FolderCards folders;
    static const DataCardsWithoutClients data_cards;
    static const t::TerminalServices services{accounts, folders, data_cards};
    return services;
}

// Returns shared ownership, so the registry lives at least until the caller's full expression
// ends, even when it is dereferenced at once as the handlers below do.
std::shared_ptr<t::Terminals> terminals_of(const CommandCall& call) {
    auto terminals = call.app.state<t::Terminals>();
    // A logic_error is not a TerminalFailure, so it passes through answer_null and Dispatcher::run
    // words it as an internal error.
    if (!terminals) throw std::logic_error("Terminals is not registered");
    return terminals;
}

// Runs a body that answers nothing; its failure becomes the call's error text.
template <class Body>
std::string answer_null(Body&& body) {
    // The body runs at once, before this returns, which is why the handlers can capture their
    // locals by reference.
    try {
        body();
    } catch (const t::TerminalFailure& failure) {
        throw CommandError(failure.what());
    }
    return "null";
}

}  // namespace

void bind_terminal_commands(CommandTable& table) {
    table.bind("terminal_create", [](const CommandCall& call) {
        const Args& a = call.args;
        // The fields are filled by position, so this order must match the struct's declaration.
        // Braces evaluate left to right, so the first bad argument is the one reported, and that
        // happens outside answer_null. An absent bypassPermissions counts as false.
        t::TerminalCreateArgs args{a.get<std::string>("id"),
                                   a.get<std::string>("tool"),
                                   a.get<std::optional<std::string>>("shell"),
                                   a.get<std::string>("cwd"),
                                   a.get<std::optional<std::string>>("startupCommand"),
                                   a.get<std::optional<bool>>("bypassPermissions").value_or(false),
                                   a.get<std::optional<std::string>>("model"),
                                   a.get<std::optional<std::string>>("effort"),
                                   a.get<std::uint16_t>("cols"),
                                   a.get<std::uint16_t>("rows")};
        auto sink = std::make_shared<ChannelSink>(a.get<std::shared_ptr<Channel>>("onEvent"));
        // May be null, and is passed on as a null pointer without an error, unlike the required
        // terminal registry. The local keeps the object alive during the call.
        auto coordinated = call.app.state<t::CoordinatedInstances>();
        return answer_null(
            [&] { t::terminal_create(terminals_of(call), coordinated.get(), launch_services(), args, sink); });
    });
    table.bind("terminal_close", [](const CommandCall& call) {
        return answer_null([&] { t::terminal_close_wait(*terminals_of(call), call.args.get<std::string>("id")); });
    });
    table.bind("terminal_write", [](const CommandCall& call) {
        return answer_null([&] {
            t::terminal_write(*terminals_of(call), call.args.get<std::string>("id"),
                              call.args.get<std::string>("data"));
        });
    });
    table.bind("terminal_paste", [](const CommandCall& call) {
        return answer_null([&] {
            t::terminal_paste_body(*terminals_of(call), call.args.get<std::string>("id"),
                                   call.args.get<std::string>("text"));
        });
    });
    // Both sizes are read as 16-bit unsigned values, the same type terminal_create uses.
    table.bind("terminal_resize", [](const CommandCall& call) {
        return answer_null([&] {
            t::terminal_resize_body(*terminals_of(call), call.args.get<std::string>("id"),
                                    call.args.get<std::uint16_t>("cols"), call.args.get<std::uint16_t>("rows"));
        });
    });
    // Building a json value adds the quotes and escapes: the folder C:\work is sent as "C:\\work".
    // Bytes that are not valid UTF-8 are replaced instead of throwing.
    table.bind("default_directory", [](const CommandCall&) {
        return nlohmann::json(t::default_directory()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    });
}

}  // namespace kestrova::app

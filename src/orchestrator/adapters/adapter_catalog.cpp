/*
 * Runs a tool's adapter once to ask for its model catalog, for Codex and for OpenCode. Both public
 * functions build an init line with catalog_init and pass it to catalog_ask, which starts the
 * child, sends the line, reads the output to its end and stops the process. A CatalogDeadline
 * thread ends the process group if that takes too long. The callers then turn the collected
 * CatalogOutput into a payload or a failure text, in the order payload, expiry, error message,
 * general failure.
 */
#include "orchestrator/adapters/adapter_catalog.hpp"

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/tool_programs.hpp"
#include "orchestrator/adapters/adapter_commands.hpp"
#include "orchestrator/adapters/adapter_line_parse.hpp"
#include "orchestrator/adapters/adapter_pipe_io.hpp"
#include "orchestrator/adapters/adapter_process.hpp"
#include "terminals/launch_services.hpp"

namespace kestrova::orchestrator {

namespace {

struct CatalogOutput {
    std::optional<nlohmann::json> payload;  // of the first "catalog" line
    std::optional<std::string> error;       // of the first "error" line; nullopt: no message
    // Kept apart from `error` so that a first error without a message still counts as the first,
    // and a later one does not replace it.
    bool error_seen = false;
    bool expired = false;
};

void read_catalog(int fd, CatalogOutput& output) {
    pipe_read_lines(fd, kAdapterLineLimit, [&](StreamLine&& line) {
        // Once a catalog has been stored, later lines are read but not parsed, so a following
        // error changes nothing.
        if (line.overlong || output.payload) return true;
        auto event = parse_adapter_line(line.text);
        if (!event) return true;
        // Through a const reference, [] requires the key to exist; hence the contains test before
        // it below.
        const nlohmann::json& payload = event->payload;
        if (event->type == "catalog") {
            output.payload = payload;
        } else if (event->type == "error" && !output.error_seen) {
            output.error_seen = true;
            if (payload.is_object() && payload.contains("message") && payload["message"].is_string())
                output.error = payload["message"].get<std::string>();
        }
        return true;
    });
}

// Ends the adapter's process group when the limit passes before `finish`.
class CatalogDeadline {
public:
    CatalogDeadline(pid_t group, std::chrono::milliseconds limit)
        : thread_([this, group, limit] {
              std::unique_lock lock(mutex_);
              // False only when the limit passed with done_ still unset. The lock is held from
              // that check through the kill, so finish() cannot set done_ in between. The negative
              // id addresses the whole group, including helpers that could keep stdout open.
              if (!done_changed_.wait_for(lock, limit, [this] { return done_; })) {
                  expired_ = true;
                  ::kill(-group, SIGKILL);
              }
          }) {}
    ~CatalogDeadline() { finish(); }

    // True when the limit had passed. The process is not reaped before this
    // returns, so its group id cannot have been reused.
    bool finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_changed_.notify_all();
        // The join makes the thread's write to expired_ visible here, and joinable() lets the
        // destructor repeat the call.
        if (thread_.joinable()) thread_.join();
        return expired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool expired_ = false;
    // Last member on purpose: members are built in declaration order, and the thread uses the
    // mutex, condition and flags at once.
    std::thread thread_;
};

// Runs `tool`'s adapter with the catalog-only `init` and reads its answer.
// Throws AdapterStartError.
CatalogOutput catalog_ask(const std::filesystem::path& scripts_dir, std::string_view tool, const nlohmann::json& init,
                          platform::StopTiming timing, std::chrono::milliseconds limit) {
    CatalogOutput output;
    std::string line;
    // A returned text means the init could not be serialized. The untouched output then leads the
    // caller to its general failure text.
    if (adapter_line_text(init, line)) return output;
    platform::ProcessSpec launch = adapter_command(scripts_dir, tool);
    // Nobody reads its diagnostics here; a full pipe must not stall it.
    launch.stderr_mode = platform::Stdio::null;
    platform::ChildProcess child = adapter_spawn(launch);
    (void)pipe_write_all(child.stdin_fd().get(), line + "\n");
    // The init line is the only input, so the write end is given up before reading starts.
    child.stdin_fd().reset();
    // Declared after the child, so if reading throws, the thread is joined before the child object
    // is destroyed.
    CatalogDeadline deadline(child.pid(), limit);
    read_catalog(child.stdout_fd().get(), output);
    // Settled before the stop: a late kill after reaping could hit a group that has reused the id.
    output.expired = deadline.finish();
    adapter_process_stop(child, timing);
    return output;
}

// Each inner pair starts with a string, so the library builds an object, not an array of arrays.
nlohmann::json catalog_init(const std::filesystem::path& scripts_dir, std::string_view tool) {
    return {{"type", "init"},
            {"cwd", scripts_dir.string()},
            {"cli", app::find_tool_executable(tool)},
            {"catalogOnly", true},
            {"isolated", true}};
}

}  // namespace

std::variant<nlohmann::json, std::string> adapter_catalog_models(const std::filesystem::path& scripts_dir,
                                                                 platform::StopTiming timing,
                                                                 std::chrono::milliseconds limit) {
    try {
        const auto output = catalog_ask(scripts_dir, "codex", catalog_init(scripts_dir, "codex"), timing, limit);
        if (output.payload) {
            const auto& payload = *output.payload;
            // A catalog without "models" is returned as JSON null, not as a failure text.
            return payload.is_object() && payload.contains("models") ? payload["models"] : nlohmann::json();
        }
        // Tested before the error, so an adapter that reported an error and then hung gives the
        // timeout text.
        if (output.expired) return std::string(kCatalogTimeout);
        return output.error.value_or(std::string(kCatalogFailure));
    } catch (const AdapterStartError& e) {
        return std::string(e.what());
    }
}

std::variant<nlohmann::json, std::string> opencode_catalog_read(const std::filesystem::path& scripts_dir,
                                                                const LaunchServices& services,
                                                                platform::StopTiming timing,
                                                                std::chrono::milliseconds limit) {
    auto init = catalog_init(scripts_dir, "opencode");
    // Added before catalog_ask, which serializes the init as it stands.
    init["keys"] = services.opencode_keys();
    try {
        const auto output = catalog_ask(scripts_dir, "opencode", init, timing, limit);
        // Unlike the Codex variant, the whole payload is returned, whatever its shape.
        if (output.payload) return *output.payload;
        if (output.expired) return std::string(kOpenCodeCatalogFailure);
        return output.error.value_or(std::string(kOpenCodeCatalogFailure));
    } catch (const AdapterStartError& e) {
        return std::string(e.what());
    }
}

}  // namespace kestrova::orchestrator

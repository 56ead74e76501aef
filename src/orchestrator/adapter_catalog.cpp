/*
 * Asks the Codex adapter for its model list by running it as a child process for a single
 * question. One init line goes to its stdin, stdin is closed, and its stdout is read to the end on
 * the calling thread. Meanwhile a second thread waits for the limit and kills the process group if
 * it passes, which also ends a read that would otherwise hang. The deadline is settled before the
 * child is stopped, and only then is the answer chosen: models, timeout or error text.
 */
#include "orchestrator/adapter_catalog.hpp"

#include <signal.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "orchestrator/adapter_commands.hpp"
#include "orchestrator/adapter_pipe_io.hpp"
#include "orchestrator/adapter_process.hpp"
#include "orchestrator/adapter_threads.hpp"
#include "orchestrator/tool_executables.hpp"

namespace kestrova::orchestrator {

namespace {

struct CatalogOutput {
    std::optional<nlohmann::json> models;
    std::optional<std::string> error;
};

// The callback returns true on every path, so the output is drained to its end even after the
// answer is known.
void read_catalog(int fd, CatalogOutput& output) {
    pipe_read_lines(fd, kAdapterLineLimit, [&](StreamLine&& line) {
        // The first catalog wins. A payload without "models" stores JSON null, which still counts
        // as an answer and makes later lines be skipped.
        if (line.overlong || output.models) return true;
        auto event = parse_adapter_line(line.text);
        if (!event) return true;
        const nlohmann::json& payload = event->payload;
        if (event->type == "catalog")
            output.models = payload.is_object() && payload.contains("models") ? payload["models"] : nlohmann::json();
        else if (event->type == "error" && !output.error)
            output.error = payload.is_object() && payload.contains("message") && payload["message"].is_string()
                               ? payload["message"].get<std::string>()
                               : std::string(kCatalogFailure);
        return true;
    });
}

// Ends the adapter's process group when the limit passes before `finish`.
class CatalogDeadline {
public:
    CatalogDeadline(pid_t group, std::chrono::milliseconds limit)
        : thread_([this, group, limit] {
              std::unique_lock lock(mutex_);
              // The predicate is tested before the first wait, so a finish() that ran earlier is
              // not missed.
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
        // The destructor calls finish() again; joinable() makes that second call harmless. After
        // the join, expired_ can be read without the lock.
        if (thread_.joinable()) thread_.join();
        return expired_;
    }

private:
    std::mutex mutex_;
    std::condition_variable done_changed_;
    bool done_ = false;
    bool expired_ = false;
    // Declared last: the thread starts during construction and uses all the members above.
    std::thread thread_;
};

}  // namespace

std::variant<nlohmann::json, std::string> adapter_catalog_models(const std::filesystem::path& scripts_dir,
                                                                 const LaunchServices& services,
                                                                 platform::StopTiming timing,
                                                                 std::chrono::milliseconds limit) {
    const nlohmann::json init = {{"type", "init"},
                                 {"cwd", scripts_dir.string()},
                                 {"cli", find_tool_executable("codex", services)},
                                 {"catalogOnly", true},
                                 {"isolated", true}};
    std::string line;
    try {
        if (adapter_line_text(init, line)) return std::string(kCatalogFailure);
        platform::ProcessSpec launch = adapter_command(scripts_dir, "codex");
        // Nobody reads its diagnostics here; a full pipe must not stall it.
        launch.stderr_mode = platform::Stdio::null;
        platform::ChildProcess child = adapter_spawn(launch);
        (void)pipe_write_all(child.stdin_fd().get(), line + "\n");
        child.stdin_fd().reset();
        CatalogOutput output;
        CatalogDeadline deadline(child.pid(), limit);
        read_catalog(child.stdout_fd().get(), output);
        // Must come before the stop, which may reap the child and free its group id for reuse.
        const bool expired = deadline.finish();
        adapter_process_stop(child, timing);
        // Models that arrived before the kill are still returned; a timeout outranks an error
        // text.
        if (expired && !output.models) return std::string(kCatalogTimeout);
        if (output.models) return *output.models;
        return output.error.value_or(std::string(kCatalogFailure));
    } catch (const AdapterStartError& e) {
        return std::string(e.what());
    }
}

}  // namespace kestrova::orchestrator

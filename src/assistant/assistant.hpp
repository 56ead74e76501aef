#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/guarded.hpp"
#include "base/thread_group.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"

// The managed state of the workspace-assistant sessions: at most one Claude
// Code conversation per workspace, each an adapter process whose only tool
// server is the workspace tool server. Registered empty at start.
namespace kestrova::assistant {

// What a session needs from the program; the defaults are the program's own
// (its scripts folder and the "kestrova-assistant" event).
struct AssistantEnv {
    std::function<std::filesystem::path()> scripts_dir;
    // (workspace, kind, payload) to the page.
    std::function<void(const std::string&, const std::string&, const nlohmann::json&)> emit;
    platform::StopTiming stop_timing{};
};

struct AssistantSession {
    std::unique_ptr<platform::ChildProcess> process;
    // Tells this session apart from a later one of the same workspace.
    std::string session_id;
};

class Assistant {
public:
    Assistant();
    explicit Assistant(AssistantEnv env);

    // The sessions by workspace id, shared with every session's output reader.
    using Sessions = Guarded<std::map<std::string, AssistantSession>>;

    const AssistantEnv& env() const { return env_; }
    const std::shared_ptr<Sessions>& sessions() const { return sessions_; }
    // The sessions' output readers and stops, which the exit waits for.
    ThreadGroup& threads() { return threads_; }

private:
    AssistantEnv env_;
    std::shared_ptr<Sessions> sessions_ = std::make_shared<Sessions>();
    ThreadGroup threads_;
};

// The five commands' bodies; each fails with UserError and the Portuguese text.
void assistant_start(Assistant& assistant, const std::string& workspace, const std::string& cwd,
                     const std::string& model);
void assistant_send(Assistant& assistant, const std::string& workspace, const std::string& text);
void assistant_interrupt(Assistant& assistant, const std::string& workspace);
void assistant_reset(Assistant& assistant, const std::string& workspace);
void assistant_stop(Assistant& assistant, const std::string& workspace);

// The exit clean-up: ends every session on the calling thread, then waits
// for their readers and earlier stops, at most kThreadsExitWait. No session
// starts afterwards.
void assistant_stop_all(Assistant& assistant);

}  // namespace kestrova::assistant

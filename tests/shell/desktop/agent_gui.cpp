// A coordinated agent instance in the real window: created through the
// instance dialog, its session opened, a task typed with real key presses, the
// answer streamed into the conversation, a permission answered in the node and
// the result read back, with the Node test adapter standing in for Claude Code.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/scripts_dir.hpp"
#include "storage/workspace_store.hpp"
#include "tests/orchestrator/adapter_harness.hpp"
#include "tests/shell/desktop/page_driver.hpp"
#include "tests/shell/desktop/whole_app.hpp"
#include "tests/support/proc_table.hpp"

namespace kestrova::shell {
namespace {

namespace fs = std::filesystem;

using testing::click_text;
using testing::evaluate_now;
using testing::type_keys;
using testing::wait_until;

// What the adapter does with the task: it streams an answer, asks leave to run
// a command and, once answered, reports the result. The tool calls end each
// answer, so every answer keeps an entry of its own.
constexpr const char* kPlan = R"({
  "echo": false,
  "tasks": [{
    "match": "Revise o README",
    "actions": [
      {"emit": {"type": "text", "payload": {"text": "Vou revisar "}}},
      {"emit": {"type": "text", "payload": {"text": "o README."}}},
      {"emit": {"type": "tool_use", "payload": {"id": "read-1", "name": "Read", "input": {"file_path": "README.md"}}}},
      {"emit": {"type": "tool_result", "payload": {"id": "read-1", "text": "ola mundo", "lines": 1}}},
      {"ask": {"requestId": "perm-1", "toolName": "Bash", "input": {"command": "npm test"}}, "say": "Permissão: "},
      {"emit": {"type": "tool_use", "payload": {"id": "bash-1", "name": "Bash", "input": {"command": "npm test"}}}},
      {"emit": {"type": "tool_result", "payload": {"id": "bash-1", "text": "3 testes passaram"}}},
      {"emit": {"type": "result", "payload": {"error": false, "text": "README revisado.", "errors": []}}}
    ]
  }]
})";

// A resources folder whose runtime scripts hold the test adapter as Claude
// Code's, handed to the program before its start-up. The program keeps the
// first resources folder it is given, so there is one per process, removed at
// exit.
class AdapterResources {
public:
    AdapterResources() {
        std::string pattern = (fs::temp_directory_path() / "kestrova-agent-gui-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        root_ = pattern;
        fs::create_directories(runtime() / "scripts");
        fs::create_symlink(orchestrator::testing::test_adapter_script(), runtime() / app::kAdapterProbe);
        app::scripts_dir_from_resources(root_);
    }
    ~AdapterResources() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    fs::path runtime() const { return root_ / "runtime"; }

private:
    fs::path root_;
};

// The instance's card; other tests' instances may share the canvas.
const std::string agent_card =
    "[...document.querySelectorAll('.terminal-card')].find((card) => "
    "card.querySelector('.terminal-name')?.textContent === 'Claude Code')";
const std::string status = "(" + agent_card + "?.querySelector('.status-pill')?.textContent ?? '')";
const std::string composer = agent_card + "?.querySelector('textarea[aria-label=\"Tarefa para Claude Code\"]')";
const std::string prompt = agent_card + "?.querySelector('[aria-label=\"Pedido de permissão\"]')";

// The texts of the conversation's entries of one kind ("Tarefa", "Resposta").
std::string entries(const std::string& kind) {
    return "[...(" + agent_card + "?.querySelectorAll('[aria-label=\"Respostas do agente\"] [aria-label=\"" + kind +
           "\"] .message-body') ?? [])].map((body) => body.textContent.trim())";
}

// Whether the saved workspaces hold no Claude Code instance; unreadable counts
// as not yet.
bool saved_without_agent(const fs::path& store) {
    std::ifstream file(store);
    const auto saved = nlohmann::json::parse(file, nullptr, false);
    if (saved.is_discarded()) return false;
    for (const auto& workspace : saved.value("workspaces", nlohmann::json::array()))
        for (const auto& node : workspace.value("nodes", nlohmann::json::array()))
            if (node.value("data", nlohmann::json::object()).value("tool", "") == "claude") return false;
    return true;
}

// Removes the instance (the button asks for a second click) and waits until
// its removal is saved, so the tests after this one find the canvas as before.
bool remove_agent(WebKitWebView* view, const fs::path& store) {
    return wait_until(view, "(() => { " + agent_card +
                                "?.querySelector('[aria-label=\"Remover instância\"]')?.click(); "
                                "return !" +
                                agent_card + "; })()") &&
           testing::poll_until([&] { return saved_without_agent(store); });
}

struct AgentSeen {
    // The steps that came about, in order.
    std::vector<std::string> steps;
    // The node's text after the last step.
    std::string card;
    std::string answers;
};

void run_task_in_a_new_agent(WebKitWebView* view, AgentSeen& seen) {
    const auto step = [&](const std::string& name, const std::string& condition) {
        const bool came = wait_until(view, condition);
        if (came) seen.steps.push_back(name);
        seen.card = evaluate_now(view, agent_card + "?.innerText ?? ''") +
                    "\ncomposer: " + evaluate_now(view, composer + "?.value");
        return came;
    };
    if (!step("dialog", click_text("Criar primeira instância") + " || " + click_text("Nova instância"))) return;
    if (!step("tool", click_text("Claude Code", "[role=radio]"))) return;
    if (!step("created", click_text("Criar terminal"))) return;
    if (!step("opening", click_text("Abrir sessão", "button", agent_card))) return;
    if (!step("ready", status + ".includes('pronto') && !!" + composer)) return;
    evaluate_now(view, composer + ".focus()");
    type_keys(view, "Revise o README\n");
    if (!step("task", entries("Tarefa") + ".join() === 'Revise o README'")) return;
    if (!step("streamed", entries("Resposta") + ".join() === 'Vou revisar o README.' && " + status +
                              ".includes('permissão') && (" + prompt +
                              "?.textContent ?? '').includes('Permissão: Bash')"))
        return;
    if (!step("allowed", click_text("Permitir esta ação", "button", prompt))) return;
    step("finished", "!" + prompt + " && " + status + ".includes('pronto') && " + entries("Resposta") +
                         ".includes('README revisado.') && " + composer + "?.value === ''");
    seen.answers = evaluate_now(view, "JSON.stringify(" + entries("Resposta") + ")");
}

TEST(DesktopWindow, AnAgentInstanceAnswersATaskTypedInItsComposer) {
    static const AdapterResources resources;
    ASSERT_EQ(app::scripts_dir(), resources.runtime()) << "another resources folder was handed over first";
    g_setenv("KESTROVA_TEST_ADAPTER_PLAN", kPlan, TRUE);
    AgentSeen seen;
    size_t adapters_while_open = 0;
    bool removed = false;
    {
        testing::WholeApp whole;
        ASSERT_EQ(whole.setup(), std::nullopt);
        const fs::path store = *whole.app.state<storage::WorkspaceStore>()->path();
        whole.frontend.dispatch([&] {
            run_task_in_a_new_agent(whole.frontend.view(), seen);
            adapters_while_open = kestrova::testing::processes_naming(resources.runtime()).size();
            removed = remove_agent(whole.frontend.view(), store);
            gtk_widget_destroy(whole.frontend.window());
        });
        whole.run();
    }
    g_unsetenv("KESTROVA_TEST_ADAPTER_PLAN");
    const std::vector<std::string> all{"dialog", "tool",     "created", "opening", "ready",
                                       "task",   "streamed", "allowed", "finished"};
    EXPECT_EQ(seen.steps, all) << "the node shows:\n" << seen.card;
    EXPECT_EQ(seen.answers, R"(["Vou revisar o README.","Permissão: permitido","README revisado."])");
    EXPECT_EQ(adapters_while_open, 1u);
    EXPECT_TRUE(removed) << "the instance was removed and that was saved";
    EXPECT_TRUE(kestrova::testing::processes_naming(resources.runtime()).empty())
        << "the adapter is gone with the window";
}

}  // namespace
}  // namespace kestrova::shell

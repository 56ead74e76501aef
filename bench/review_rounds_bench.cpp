// Time under the Coordinator lock of a joint review, against one plain
// forward of the same work as the floor: opening a round for three reviewers
// of a 400,000-byte diff of 1,000 files, and the last of three 100 KB verdicts
// consolidated into the developer's correction. Sessions without processes:
// what they are sent is queued and left unread.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "orchestrator/adapters/command_channel.hpp"
#include "orchestrator/coordinator/card_snapshot.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "orchestrator/flows/link_walk.hpp"
#include "orchestrator/rounds/joint_review_reply.hpp"
#include "orchestrator/rounds/review_rounds.hpp"
#include "orchestrator/tasks/task_queue.hpp"

namespace {

using namespace kestrova;
using namespace kestrova::orchestrator;

constexpr int kRuns = 60;
constexpr std::size_t kDiffFiles = 1000;
constexpr std::size_t kDiffBytes = 400'000;
constexpr std::size_t kVerdictBytes = 100'000;
const std::vector<std::string> kReviewers{"r1", "r2", "r3"};

// A task diff of kDiffFiles files, kDiffBytes long in all.
std::string big_diff() {
    // The first line is 85 bytes long, so per_file is (400,000 - 85) / 1000 = 399 bytes. The
    // thousand sections then make 399,085 bytes in all.
    std::string diff = "Comparação: pasta no início desta tarefa → agora (só o que esta tarefa mudou).\n";
    const std::size_t per_file = (kDiffBytes - diff.size()) / kDiffFiles;
    for (std::size_t i = 0; i < kDiffFiles; ++i) {
        const std::string path = "src/modulo" + std::to_string(i) + ".cpp";
        std::string section = "diff --git a/" + path + " b/" + path + "\nindex 1111111..2222222 100644\n--- a/" + path +
                              "\n+++ b/" + path + "\n@@ -1,4 +1,4 @@\n";
        while (section.size() + 32 < per_file) section += "+    soma += valores[i] * peso;\n";
        // The added line is 32 bytes, so the loop stops with the section between 367 and 398 bytes
        // long. This resize therefore pads and never cuts, and the newline below brings the
        // section to 399.
        section.resize(per_file - 1, ' ');
        diff += section + "\n";
    }
    // Fills what the integer division left over, here 915 bytes, so that the diff has exactly
    // kDiffBytes.
    diff.resize(kDiffBytes, '\n');
    return diff;
}

records::LinkConfig make_link(const std::string& id, const std::string& source, const std::string& target,
                              records::LinkMode mode) {
    records::LinkConfig link;
    link.id = id;
    link.source = source;
    link.target = target;
    link.mode = mode;
    link.enabled = true;
    link.instructions = "Revise o módulo.";
    return link;
}

// Holds one coordinator with six idle sessions and the links between them, and times steps on it.
// The sessions and links are built once; median_ms clears the work left in them before each run.
class Bench {
public:
    Bench() {
        CoordinatorEnv env;
        // Events are dropped, so the timings hold no cost of delivering them to a page.
        env.sink = [](const records::AgentEvent&) {};
        coordinator_ = std::make_shared<Coordinator>(std::move(env));
        auto lock = *coordinator_->lock();
        for (const char* id : {"dev", "r1", "r2", "r3", "src", "fw"}) {
            records::AgentConfig config;
            config.id = id;
            config.name = id;
            config.tool = "claude";
            // The ids r1, r2 and r3 become reviewers by their first letter; dev, src and fw get
            // the free role.
            config.role = id[0] == 'r' ? records::Role::Revisor : records::Role::Livre;
            lock->agents.push_back(config);
            auto [sender, receiver] = command_channel();
            // The receiving ends live as long as the bench, so the senders in the sessions keep a
            // counterpart although nobody reads from it.
            adapters_.push_back(std::move(receiver));
            CoordinatedSession& session = lock->sessions[id];
            session.commands = std::move(sender);
            session.card_snapshot = card_snapshot_of(config);
            // No adapter will ever report these sessions ready or idle, so both are set by hand
            // before any work is handed to them.
            session.ready = true;
            session.state = records::AgentState::idle;
        }
        // Link l1 goes to r1, l2 to r2 and l3 to r3. The consolidation in main depends on this
        // pairing when it singles out "l3" and replies as "r3".
        for (std::size_t i = 0; i < kReviewers.size(); ++i)
            reviews_.push_back(make_link("l" + std::to_string(i + 1), "dev", kReviewers[i], records::LinkMode::review));
        // The floor's forward leaves from an instance of its own.
        lock->links = reviews_;
        lock->links.push_back(make_link("f1", "src", "fw", records::LinkMode::forward));
    }

    // The median time in ms of `step` under the lock, each run on a fresh
    // state that `prepare` sets up first.
    double median_ms(const std::function<void(CoordinatorLock&)>& prepare,
                     const std::function<void(CoordinatorLock&)>& step) {
        std::vector<double> ms;
        for (int i = 0; i < kRuns; ++i) {
            // The lock is taken before the clock starts and held through the whole run, so neither
            // waiting for it nor reset and prepare count in the time.
            auto lock = *coordinator_->lock();
            reset(lock);
            prepare(lock);
            const auto start = std::chrono::steady_clock::now();
            step(lock);
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        // With 60 sorted runs this is index 30, the upper of the two middle values.
        return ms[ms.size() / 2];
    }

    // Builds a new task on each call, but with the same root id, so the runs start from alike
    // work.
    FlowTask delivered() const {
        FlowTask task = task_new("Otimize o cálculo de pesos.");
        task.root_id = "root";
        return task;
    }

    const std::vector<records::LinkConfig>& reviews() const { return reviews_; }

private:
    // Drops the rounds, forwards, flows and per-session work of the run before, so that no run
    // finds a task, queue or delivered diff left by an earlier one. Agents, sessions and links
    // stay, and so do the messages already sent into the channels.
    static void reset(CoordinatorLock& lock) {
        lock->groups.clear();
        lock->forwards.clear();
        lock->flows.clear();
        for (auto& [id, session] : lock->sessions) {
            session.current_task.reset();
            session.queue.clear();
            session.delivered_diffs.clear();
            session.last_root.reset();
        }
    }

    std::shared_ptr<Coordinator> coordinator_;
    std::vector<CommandReceiver> adapters_;
    std::vector<records::LinkConfig> reviews_;
};

}  // namespace

int main() {
    Bench bench;
    const std::string diff = big_diff();
    const std::string report = "KESTROVA_IMPLEMENTED\nOtimizei o cálculo de pesos em mil módulos.";
    // The first two measurements need no more than the state that reset leaves.
    const auto nothing = [](CoordinatorLock&) {};

    // Building the task falls inside the timed step here and in the opening below, so the ratio of
    // the two compares like with like.
    const double forward = bench.median_ms(
        nothing, [&](CoordinatorLock& lock) { outgoing_link_walk(lock, "src", bench.delivered(), report, diff); });
    const double opening = bench.median_ms(nothing, [&](CoordinatorLock& lock) {
        review_round_open(lock, "dev", bench.delivered(), bench.reviews(), 1, report, diff);
    });

    // Two verdicts are in; the third completes the round and the findings go back.
    std::string group_id;
    // This and group_id carry results from the untimed prepare to later steps; each run fills them
    // anew.
    FlowTask last_review;
    // The marker line is 17 bytes with its newline, so 99,983 letters bring the verdict to exactly
    // 100,000 bytes.
    const std::string verdict = "KESTROVA_CHANGES\n" + std::string(kVerdictBytes - 17, 'a');
    const double consolidation = bench.median_ms(
        [&](CoordinatorLock& lock) {
            review_round_open(lock, "dev", bench.delivered(), bench.reviews(), 1, report, diff);
            // Reset has emptied the groups, so the first one is the round just opened.
            group_id = lock->groups.begin()->first;
            for (const auto& link : bench.reviews()) {
                // Opening the round must have given each reviewer a current task, since it is
                // dereferenced here. It is copied out before being cleared, as if that reviewer
                // had finished its turn.
                FlowTask task = *lock->sessions[link.target].current_task;
                lock->sessions[link.target].current_task.reset();
                // The third reviewer's verdict is left out of the group and its task kept, so the
                // timed reply is the one that completes the round.
                if (link.id == "l3")
                    last_review = std::move(task);
                else
                    lock->groups[group_id].verdicts[link.id] = verdict;
            }
        },
        [&](CoordinatorLock& lock) { joint_review_reply(lock, "r3", last_review, verdict, diff); });

    std::printf("diff of %zu files, %zu bytes; median of %d runs under the lock\n", kDiffFiles, diff.size(), kRuns);
    std::printf("one plain forward (floor): %.2f ms\n", forward);
    std::printf("round opened for %zu reviewers: %.2f ms = %.2f x the floor\n", bench.reviews().size(), opening,
                opening / forward);
    // The ratio sets the last reply alone against one forward; opening the round and storing the
    // first two verdicts happened before the clock started.
    std::printf("last of %zu verdicts of %zu KB consolidated: %.2f ms = %.2f x the floor\n", bench.reviews().size(),
                kVerdictBytes / 1000, consolidation, consolidation / forward);
    return 0;
}

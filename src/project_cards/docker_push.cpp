/*
 * Runs image pushes and the confirmations that agents' pushes wait for. An agent's push goes
 * through docker_push_reserve, docker_confirm_request and docker_push_in_background, whose thread
 * ends in docker_event_emit; docker_push_release gives the slot back when the push is refused
 * before it starts. Two mutex-guarded tables carry the state: one push entry per card id, and one
 * promise per open confirmation id. Neither mutex is held while an event is emitted, docker runs
 * or an answer is awaited.
 */
#include "project_cards/docker_push.hpp"

#include <future>
#include <map>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>

#include "app/app_handle_slot.hpp"
#include "base/thread_group.hpp"
#include "base/unicode_trim.hpp"
#include "base/uuid.hpp"
#include "project_cards/docker_push_plan.hpp"

namespace kestrova::project_cards {

namespace {

using Clock = std::chrono::steady_clock;

// An entry without outcome is waiting or running, told apart by `waiting`, and blocks another
// reservation; with an outcome, the card is free again.
struct PushState {
    std::vector<std::string> images;
    std::optional<DockerExecResult> outcome;
    // The outcome set aside while a new push waits for confirmation, put back by
    // docker_push_release if that push is refused.
    std::optional<DockerExecResult> previous;
    Clock::time_point started = Clock::now();
    bool waiting = false;
};

struct PushTable {
    std::mutex mutex;
    std::map<std::string, PushState> cards;
};

PushTable& pushes() {
    static PushTable table;
    return table;
}

struct Confirmations {
    std::mutex mutex;
    std::map<std::string, std::promise<bool>> pending;
};

Confirmations& confirmations() {
    static Confirmations table;
    return table;
}

// Pushes running in the background, which the exit ends and waits for.
ThreadGroup& push_threads() {
    // Allocated and never deleted, so no static destructor touches the group at process exit;
    // docker_stop_all does the waiting, with a bound.
    static auto* const threads = new ThreadGroup;
    return *threads;
}

app::AppHandleSlot& docker_slot() {
    static app::AppHandleSlot instance;
    return instance;
}

std::optional<app::AppHandle> docker_app() { return docker_slot().get(); }

void emit(const nlohmann::json& payload) {
    auto app = docker_app();
    if (!app) return;
    try {
        app->emit("kestrova-docker", payload);
    } catch (const std::exception&) {
        // the page misses this one; the table still holds the outcome
    }
}

std::string joined(const std::vector<std::string>& images) {
    std::string out;
    for (const auto& image : images) out += (out.empty() ? "" : ", ") + image;
    return out;
}

// Keeps at most the last `limit` bytes, after a "…" mark. The cut moves forward over UTF-8
// continuation bytes (10xxxxxx) so that no character is split: "éab" is 4 bytes, a limit of 3 puts
// the cut at 1, inside the é, and it moves to 2, giving "…ab".
std::string last_bytes(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = text.size() - limit;
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) ++cut;
    return "…" + text.substr(cut);
}

std::vector<std::string> images_of(const std::vector<records::DockerPushTarget>& targets) {
    std::vector<std::string> images;
    for (const auto& target : targets) images.push_back(target.image);
    return images;
}

// The push of an agent, on its own thread; whatever happens, an outcome is
// recorded, so the card is never left "running".
void background_push(records::DockerLink card, std::vector<records::DockerPushTarget> targets) {
    DockerExecResult outcome;
    try {
        outcome = docker_push_run(card, targets, kDockerPushLimit);
    } catch (const std::exception& e) {
        outcome.text = std::string("O push falhou: ") + e.what();
    }
    docker_event_emit(card.id, outcome);
}

}  // namespace

void docker_app_handle(const app::AppHandle& app) { docker_slot().keep_first(app); }

// The check and the reservation happen under one lock, so of two simultaneous calls for a card
// just one gets the slot.
std::optional<std::string> docker_push_reserve(const std::string& card) {
    std::lock_guard lock(pushes().mutex);
    auto found = pushes().cards.find(card);
    if (found != pushes().cards.end() && !found->second.outcome)
        return "Já há um push deste card em andamento ou esperando confirmação. Chame docker_status para acompanhar.";
    PushState state;
    if (found != pushes().cards.end()) state.previous = std::move(found->second.outcome);
    state.waiting = true;
    pushes().cards[card] = std::move(state);
    return std::nullopt;
}

void docker_push_release(const std::string& card) {
    std::lock_guard lock(pushes().mutex);
    auto found = pushes().cards.find(card);
    // Acts on a reservation that is still waiting; once docker_push_started has replaced the
    // entry, a release leaves the running push alone.
    if (found == pushes().cards.end() || !found->second.waiting) return;
    auto previous = std::move(found->second.previous);
    pushes().cards.erase(found);
    if (!previous) return;
    PushState restored;
    restored.outcome = std::move(previous);
    pushes().cards[card] = std::move(restored);
}

// Writes a fresh entry over the reservation: `waiting` becomes false, the set-aside outcome is
// dropped, and the clock restarts, so the time spent on the confirmation isn't counted.
void docker_push_started(const std::string& card, const std::vector<std::string>& images) {
    std::lock_guard lock(pushes().mutex);
    PushState state;
    state.images = images;
    pushes().cards[card] = std::move(state);
}

// All images share one limit: with 1200 s, a first push of 1150 s leaves 50 s for the second. A
// failed image doesn't stop the later ones, but one failure makes the whole result not ok.
DockerExecResult docker_push_run(const records::DockerLink& card, const std::vector<records::DockerPushTarget>& targets,
                                 std::chrono::milliseconds limit) {
    const auto start = Clock::now();
    DockerExecResult result;
    result.ok = true;
    for (const auto& target : targets) {
        const auto left = limit - std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        std::string part;
        if (left <= std::chrono::milliseconds(0)) {
            part = target.image + ": não enviada, o tempo acabou.";
            result.ok = false;
        } else {
            const auto run = docker_exec(card, {"push", target.image}, left);
            part = target.image + " → " + target.registry + "\n" + run.text;
            result.ok = result.ok && run.ok;
        }
        result.text += (result.text.empty() ? "" : "\n\n") + part;
    }
    result.ms =
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    return result;
}

void docker_event_emit(const std::string& card, const DockerExecResult& outcome) {
    {
        std::lock_guard lock(pushes().mutex);
        // An outcome turns the entry from running to finished and so lets the card push again. A
        // card with no entry gets none, yet the event is still sent.
        if (auto found = pushes().cards.find(card); found != pushes().cards.end()) found->second.outcome = outcome;
    }
    emit({{"kind", "push"}, {"card", card}, {"ok", outcome.ok}});
}

void docker_push_in_background(const records::DockerLink& card, const std::vector<records::DockerPushTarget>& targets) {
    // Recorded before the thread starts, since docker_event_emit at its end needs an entry to
    // write to.
    docker_push_started(card.id, images_of(targets));
    try {
        push_threads().start([card, targets] { background_push(card, targets); });
    } catch (const std::system_error& e) {
        // With no thread to report the failure, it is recorded here; otherwise the entry would
        // stay without outcome and refuse later pushes.
        docker_event_emit(card.id, {"Não foi possível iniciar o push: " + e.code().message(), "", 0, false});
    }
}

std::optional<std::string> docker_push_status_line(const std::string& card) {
    PushState state;
    {
        std::lock_guard lock(pushes().mutex);
        auto found = pushes().cards.find(card);
        if (found == pushes().cards.end()) return std::nullopt;
        state = found->second;
    }
    if (!state.outcome && state.waiting) return "Push esperando a confirmação do usuário.";
    if (!state.outcome) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - state.started).count();
        return "Push em andamento há " + std::to_string(seconds) + " s: " + joined(state.images) + ".";
    }
    if (state.outcome->ok)
        return "Último push concluído em " + std::to_string(state.outcome->ms / 1000) + " s: " + joined(state.images) +
               ".";
    return "Último push falhou: " + joined(state.images) + ".\n" + last_bytes(state.outcome->text, 2000);
}

std::optional<std::string> docker_confirm_request(const records::DockerLink& card, const std::string& agent_name,
                                                  DockerAction action,
                                                  const std::vector<records::DockerPushTarget>& targets,
                                                  std::chrono::milliseconds wait) {
    if (!docker_app()) return std::string("O Kestrova não pode pedir confirmação agora.");
    const std::string id = uuid_v4();
    std::future<bool> answer;
    {
        // The promise is stored before the page is asked, so that even an immediate answer finds
        // its id.
        std::lock_guard lock(confirmations().mutex);
        answer = confirmations().pending[id].get_future();
    }
    const std::string name = unicode_trim(agent_name).empty() ? "Um agente" : agent_name;
    emit({{"kind", "confirm"},
          {"id", id},
          {"card", card.id},
          {"title", name + " quer " + std::string(docker_action_verb(action)) + " no Docker \"" +
                        docker_card_label(card) + "\""},
          {"detail", docker_push_target_lines(targets) + "\nUsa o docker login desta máquina."}});
    const bool answered = answer.wait_for(wait) == std::future_status::ready;
    {
        std::lock_guard lock(confirmations().mutex);
        confirmations().pending.erase(id);
    }
    emit({{"kind", "settled"}, {"id", id}});
    // Checked before the answer, because docker_stop_all answers false for those still waiting,
    // which would otherwise read as the user's refusal.
    if (docker_exec_closing()) return std::string("O Kestrova está encerrando: nada foi feito no Docker.");
    if (!answered) return std::string("O usuário não respondeu em 2 minutos. Peça de novo quando ele estiver olhando.");
    if (!answer.get()) return std::string("O usuário recusou.");
    return std::nullopt;
}

void docker_confirm_answer(const std::string& id, bool ok) {
    std::optional<std::promise<bool>> promise;
    {
        std::lock_guard lock(confirmations().mutex);
        auto found = confirmations().pending.find(id);
        if (found == confirmations().pending.end()) return;
        // Taking the promise out under the lock makes the first answer the only one: set_value
        // throws if called twice on the same promise.
        promise = std::move(found->second);
        confirmations().pending.erase(found);
    }
    promise->set_value(ok);
}

bool docker_stop_all(std::chrono::milliseconds bound) {
    // Closing comes before waking the waiters, as docker_confirm_request looks at
    // docker_exec_closing() first. The swap below then moves the open promises out of reach of
    // docker_confirm_answer.
    docker_exec_close();
    std::map<std::string, std::promise<bool>> pending;
    {
        std::lock_guard lock(confirmations().mutex);
        pending.swap(confirmations().pending);
    }
    for (auto& [id, promise] : pending) promise.set_value(false);
    return push_threads().wait_all(bound);
}

}  // namespace kestrova::project_cards

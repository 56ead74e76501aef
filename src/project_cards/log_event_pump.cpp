/*
 * Turns the cards' pending lines into JSON events. A thread of the owner group runs
 * log_event_round each period until the group stops. Each round takes a card's pending lines and
 * changed flag under its buffer lock, then encodes and emits without it, so log readers are not
 * held up by the event's delivery.
 */
#include "project_cards/log_event_pump.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "project_cards/log_cards.hpp"

namespace kestrova::project_cards {

namespace {

constexpr std::chrono::milliseconds kPumpPeriod{250};

void log_event_pump(const app::AppHandle& app, const LogCards& cards, const ThreadGroup& owner) {
    const auto round = [&] {
        log_event_round(cards, [&](std::string payload) {
            try {
                app.emit_json_text("kestrova-log", std::move(payload));
            } catch (const std::exception&) {
                // a failed emit loses the round's lines; the next round goes on
            }
        });
    };
    while (owner.sleep_for(kPumpPeriod)) round();
    // Sends what was appended after the last timed round, such as the marks of cards stopped at
    // exit.
    round();
}

}  // namespace

void log_cards_init(const app::AppHandle& app, std::shared_ptr<const LogCards> cards, ThreadGroup owner) {
    owner.start([app, cards = std::move(cards), owner] { log_event_pump(app, *cards, owner); });
}

void log_event_round(const LogCards& cards, const std::function<void(std::string)>& emit) {
    for (const auto& [id, card] : cards.list()) {
        std::vector<records::LogLine> lines;
        bool changed = false;
        {
            std::lock_guard lock(card->buffer_mutex);
            lines.swap(card->pending);
            changed = std::exchange(card->changed, false);
        }
        // A cleared card has no lines but is marked changed, so it still sends an event with an
        // empty list.
        if (lines.empty() && !changed) continue;
        // log_card_append trims pending only at 10,000 lines, so up to 9,999 can arrive here; the
        // oldest 4,999 are then dropped.
        if (lines.size() > kLogKeptLines)
            lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kLogKeptLines));
        std::string lines_json;
        records::write_json(lines_json, lines);
        std::string payload = R"({"card":)" +
                              nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                              R"(,"lines":)" + lines_json + R"(,"running":)" + (card->running ? "true" : "false") + "}";
        emit(std::move(payload));
    }
}

}  // namespace kestrova::project_cards

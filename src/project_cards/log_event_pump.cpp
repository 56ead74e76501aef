#include "project_cards/log_event_pump.hpp"

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/app_handle_slot.hpp"
#include "base/record/record_io.hpp"
#include "project_cards/log_cards.hpp"

namespace kestrova::project_cards {

namespace {

app::AppHandleSlot& pump_slot() {
    static app::AppHandleSlot instance;
    return instance;
}

[[noreturn]] void log_event_pump(app::AppHandle app, std::shared_ptr<const LogCards> cards) {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        log_event_round(*cards, [&](std::string payload) {
            try {
                app.emit_json_text("kestrova-log", std::move(payload));
            } catch (const std::exception&) {
                // a failed emit loses the round's lines; the next round goes on
            }
        });
    }
}

}  // namespace

void log_cards_init(const app::AppHandle& app, std::shared_ptr<const LogCards> cards) {
    if (pump_slot().keep_first(app)) std::thread(log_event_pump, app, std::move(cards)).detach();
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
        if (lines.empty() && !changed) continue;
        std::string lines_json;
        records::write_json(lines_json, lines);
        std::string payload = R"({"card":)" +
                              nlohmann::json(id).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                              R"(,"lines":)" + lines_json + R"(,"running":)" + (card->running ? "true" : "false") + "}";
        emit(std::move(payload));
    }
}

}  // namespace kestrova::project_cards

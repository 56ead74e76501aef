/*
 * Adds up turns, tokens and cost per agent while a flow runs, and builds from them a JSON report
 * with a one-line Portuguese summary. flow_state_new sets the start time, flow_usage_add books a
 * turn, and flow_start_snapshot keeps a tool's first limit reading, which flow_report_build sets
 * beside the current one. Token counts that are missing or malformed become 0, and limit windows
 * that cannot be compared are left out.
 */
#include "orchestrator/coordinator/flow_state.hpp"

#include <cmath>
#include <ranges>

#include <fmt/format.h>

#include "base/json_text.hpp"

namespace kestrova::orchestrator {

namespace {

std::uint64_t count_member(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return 0;
    // is_number_integer() holds for unsigned values too; read as int64, one above the signed
    // maximum would turn negative and end as 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    const auto value = it->get<std::int64_t>();
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// The total includes cache reads, unlike the "tokens novos" of the report's message.
nlohmann::json usage_value(const TokenUsage& usage) {
    return {{"input", usage.input},
            {"output", usage.output},
            {"cacheRead", usage.cache_read},
            {"cacheWrite", usage.cache_write},
            {"total", usage.input + usage.output + usage.cache_read + usage.cache_write}};
}

// Decimal comma; fmt rounds the exact binary value, ties to even.
std::string with_comma(std::string text) {
    std::ranges::replace(text, '.', ',');
    return text;
}

// Rounds down, and drops the seconds from one hour on: 59999 ms gives "59s", 61000 gives "1min
// 01s" and 3725000 gives "1h 02min".
std::string duration_text(std::uint64_t ms) {
    const std::uint64_t s = ms / 1000;
    if (ms < 60'000) return fmt::format("{}s", s);
    if (ms < 3'600'000) return fmt::format("{}min {:02}s", ms / 60'000, s % 60);
    return fmt::format("{}h {:02}min", ms / 3'600'000, (s % 3600) / 60);
}

// The current window beside the same window at the flow's start.
std::optional<nlohmann::json> window_compare(const nlohmann::json& start, const nlohmann::json& window) {
    if (!window.is_object()) return std::nullopt;
    auto after = window.find("usedPercent");
    if (after == window.end() || !after->is_number()) return std::nullopt;
    auto windows = start.is_object() ? start.find("windows") : start.end();
    if (!start.is_object() || windows == start.end() || !windows->is_array()) return std::nullopt;
    // A window without an id gets null here and pairs with the first earlier window that has none
    // either.
    const nlohmann::json id = window.value("id", nlohmann::json());
    for (const auto& earlier : *windows) {
        if (!earlier.is_object() || earlier.value("id", nlohmann::json()) != id) continue;
        auto before = earlier.find("usedPercent");
        // The first earlier window with the id decides: without a numeric reading there, the
        // comparison is given up.
        if (before == earlier.end() || !before->is_number()) return std::nullopt;
        // JSON has no infinity or NaN, so such a reading becomes null, which format_percent_pt
        // prints as "0%".
        auto finite = [](const nlohmann::json& v) { return std::isfinite(v.get<double>()) ? v : nlohmann::json(); };
        return nlohmann::json{{"id", id},
                              {"label", window.value("label", nlohmann::json())},
                              {"before", finite(*before)},
                              {"after", finite(*after)}};
    }
    return std::nullopt;
}

std::optional<nlohmann::json> provider_usage_windows(const nlohmann::json& start, const nlohmann::json& current) {
    if (!current.is_object()) return std::nullopt;
    auto windows = current.find("windows");
    if (windows == current.end() || !windows->is_array()) return std::nullopt;
    nlohmann::json compared = nlohmann::json::array();
    for (const auto& window : *windows)
        if (auto one = window_compare(start, window)) compared.push_back(std::move(*one));
    // Returning nothing for an empty list is what lets the report read windows[0] without a check.
    if (compared.empty()) return std::nullopt;
    return nlohmann::json{{"provider", current.value("provider", nlohmann::json())}, {"windows", std::move(compared)}};
}
}  // namespace

std::optional<TokenUsage> usage_record_from_json(const nlohmann::json& value) {
    // An empty object still gives a record, with four zeros; a value that is not an object gives
    // nothing.
    if (!value.is_object()) return std::nullopt;
    return TokenUsage{count_member(value, "input"), count_member(value, "output"), count_member(value, "cacheRead"),
                      count_member(value, "cacheWrite")};
}

FlowState flow_state_new(const std::string& instance_id, std::uint64_t now_ms) {
    FlowState flow;
    flow.instance = instance_id;
    flow.started = now_ms;
    return flow;
}

void flow_usage_add(FlowState& flow, const std::string& instance_id, const std::string& name, const std::string& tool,
                    const std::optional<TokenUsage>& usage, std::optional<double> cost) {
    // New agents go to the end, so the report lists them by first turn; name and tool stay as that
    // first call gave them.
    auto entry = std::ranges::find(flow.agents, instance_id, &AgentUsage::id);
    if (entry == flow.agents.end()) entry = flow.agents.insert(flow.agents.end(), AgentUsage{instance_id, name, tool});
    // The turn counts even when it brought neither tokens nor a cost.
    ++entry->turns;
    if (usage) {
        entry->usage.input += usage->input;
        entry->usage.output += usage->output;
        entry->usage.cache_read += usage->cache_read;
        entry->usage.cache_write += usage->cache_write;
    }
    // The cost stays empty until one is known, which keeps "unknown" apart from 0. Costs of none,
    // 0.5 and 0.25 add up to 0.75.
    if (cost) entry->cost = entry->cost.value_or(0.0) + *cost;
}

void flow_start_snapshot(FlowState& flow, const std::string& tool, const nlohmann::json& reading) {
    // try_emplace leaves an existing reading alone, so a later call for the same tool cannot move
    // the starting point.
    flow.start_limits.try_emplace(tool, reading);
}

nlohmann::json flow_report_build(const FlowState& flow, const std::string& root_id, std::uint64_t now_ms,
                                 const std::map<std::string, nlohmann::json>& limits) {
    // The subtraction is unsigned and would wrap to a huge duration if the clock had gone back,
    // hence the 0.
    const std::uint64_t duration = now_ms > flow.started ? now_ms - flow.started : 0;
    TokenUsage total;
    std::optional<double> cost;
    nlohmann::json agents = nlohmann::json::array();
    for (const auto& agent : flow.agents) {
        total.input += agent.usage.input;
        total.output += agent.usage.output;
        total.cache_read += agent.usage.cache_read;
        total.cache_write += agent.usage.cache_write;
        // Agents without a cost are passed over, so the total covers the known costs and is null
        // when there are none.
        if (agent.cost) cost = cost.value_or(0.0) + *agent.cost;
        agents.push_back({{"id", agent.id},
                          {"name", agent.name},
                          {"tool", agent.tool},
                          {"turns", agent.turns},
                          {"tokens", usage_value(agent.usage)},
                          {"costUsd", agent.cost ? nlohmann::json(*agent.cost) : nlohmann::json()}});
    }
    nlohmann::json compared = nlohmann::json::array();
    for (const auto& [tool, start] : flow.start_limits) {
        auto current = limits.find(tool);
        // A tool with a starting reading but no current one has nothing to compare with.
        if (current == limits.end()) continue;
        if (auto entry = provider_usage_windows(start, current->second)) compared.push_back(std::move(*entry));
    }
    // Cache writes count as new tokens and cache reads are shown apart. Input 1000, output 400,
    // cache writes 100 and cache reads 20000 give "1,5 mil tokens novos + 20,0 mil de leitura de
    // cache".
    std::string message =
        fmt::format("{} em {} · {} tokens novos + {} de leitura de cache",
                    flow.interrupted ? "Fluxo interrompido" : "Fluxo concluído", duration_text(duration),
                    format_token_count_short(total.input + total.output + total.cache_write),
                    format_token_count_short(total.cache_read));
    for (const auto& entry : compared) {
        // The sentence names just the first window of an entry; the others are found under
        // "limits".
        const auto& window = entry["windows"][0];
        message += fmt::format(" · {} {}: {} → {}", json_text(entry, "provider"), json_text(window, "label"),
                               format_percent_pt(window["before"]), format_percent_pt(window["after"]));
    }
    // The message has to be complete by now, because compared is moved into the report here.
    nlohmann::json report = {{"rootId", root_id},
                             {"durationMs", duration},
                             {"tasks", flow.tasks},
                             {"interrupted", flow.interrupted},
                             {"task", flow.task_text},
                             {"answer", flow.answer},
                             {"message", std::move(message)},
                             {"agents", std::move(agents)},
                             {"tokens", usage_value(total)},
                             {"costUsd", cost ? nlohmann::json(*cost) : nlohmann::json()},
                             {"limits", std::move(compared)}};
    // The plan's use is unknown for a reason the user can mend in Contas.
    if (flow.login_missing) report["loginRequired"] = true;
    return report;
}

std::string format_token_count_short(std::uint64_t count) {
    if (count < 1000) return std::to_string(count);
    // The unit is picked on the exact count, before rounding: 999 stays "999", 1500 gives "1,5
    // mil" and 2500000 gives "2,50 mi".
    if (count < 1'000'000) return with_comma(fmt::format("{:.1f} mil", static_cast<double>(count) / 1000.0));
    return with_comma(fmt::format("{:.2f} mi", static_cast<double>(count) / 1'000'000.0));
}

std::string format_percent_pt(const nlohmann::json& value) {
    const double number = value.is_number() ? value.get<double>() : 0.0;
    // Whole values lose the decimal: 42.0 gives "42%", 42.5 gives "42,5%". Infinity equals its own
    // floor, so it has to be ruled out first.
    if (std::isfinite(number) && number == std::floor(number)) return fmt::format("{:.0f}%", number);
    return with_comma(fmt::format("{:.1f}%", number));
}

std::string format_token_count(std::uint64_t count) {
    std::string digits = std::to_string(count);
    // Going from right to left keeps the positions still to come valid: 1234567 becomes 1234.567
    // at 4, then 1.234.567 at 1. The index is signed because a number of one or two digits starts
    // below 0, and stopping at 0 keeps 123 free of a leading dot.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ".");
    return digits;
}

}  // namespace kestrova::orchestrator

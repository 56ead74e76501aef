/*
 * Checks a model id by one rule for all tools and then a reasoning effort by rules that depend on
 * the tool, so when both are bad the caller gets the model's sentence.
 */
#include "terminals/model_effort.hpp"

#include <algorithm>
#include <array>

#include "terminals/control_characters.hpp"

namespace kestrova::terminals {

namespace {

constexpr std::size_t kMaxModelBytes = 200;
constexpr std::size_t kMaxOpencodeEffortBytes = 24;

bool has_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i)
        if (control_character_at(text, i)) return true;
    return false;
}

// No effort at all passes for each tool, and is the one value cursor takes. A tool not named here
// is held to the last list: "ultra" passes for it but fails for claude.
bool effort_accepted(std::string_view tool, std::string_view effort) {
    if (effort.empty()) return true;
    if (tool == "cursor") return false;
    // The length is checked first and the characters after, so a 24-letter word passes and a
    // 25-letter one does not.
    if (tool == "opencode") return effort.size() <= kMaxOpencodeEffortBytes && !effort_text_invalid(effort);
    if (tool == "claude") {
        constexpr std::array<std::string_view, 5> levels{"low", "medium", "high", "xhigh", "max"};
        return std::ranges::find(levels, effort) != levels.end();
    }
    constexpr std::array<std::string_view, 8> levels{"none", "minimal", "low", "medium",
                                                     "high", "xhigh",   "max", "ultra"};
    return std::ranges::find(levels, effort) != levels.end();
}

}  // namespace

// Empty text counts as valid, since all_of holds over no characters.
bool effort_text_invalid(std::string_view effort) {
    return !std::ranges::all_of(effort, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::optional<std::string> validate_model_effort(std::string_view tool, std::string_view model,
                                                 std::string_view effort) {
    if (model.size() > kMaxModelBytes || has_control_character(model)) return "Identificador de modelo inválido.";
    if (!effort_accepted(tool, effort)) return "Esforço de raciocínio inválido para esta ferramenta.";
    return std::nullopt;
}

}  // namespace kestrova::terminals

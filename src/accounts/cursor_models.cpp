/*
 * Turns the model list printed by the Cursor CLI into JSON entries. cursor_models cuts the output
 * into lines and hands each to cursor_models_parse, which gives nothing for lines of another form,
 * so those drop out.
 */
#include "accounts/cursor_models.hpp"

#include <string>

#include <nlohmann/json.hpp>

#include "accounts/cursor_cli.hpp"
#include "base/unicode_trim.hpp"
#include "base/user_error.hpp"
#include "base/utf8.hpp"

namespace kestrova::accounts {

std::optional<nlohmann::json> cursor_models_parse(std::string_view line) {
    line = unicode_trim(line);
    // The first " - " with its spaces is the split, so hyphens within an id stay: "gpt-5 - GPT-5
    // (current)" gives id gpt-5 and name GPT-5, marked as default.
    const auto dash = line.find(" - ");
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view id = unicode_trim(line.substr(0, dash));
    // A hint sentence holds spaces before its " - "; a model id never does.
    if (id.empty() || unicode_has_space(id)) return std::nullopt;
    const std::string_view rest = line.substr(dash + 3);
    const bool is_default =
        rest.find("(current") != std::string_view::npos || rest.find("default)") != std::string_view::npos;
    // The name ends before its first parenthesised remark, also one that opens the rest.
    const std::string_view name = unicode_trim(rest.substr(0, rest.starts_with('(') ? 0 : rest.find(" (")));
    return nlohmann::json{{"model", id},
                          {"displayName", name},
                          {"isDefault", is_default},
                          {"supportedReasoningEfforts", nlohmann::json::array()}};
}

nlohmann::json cursor_models() {
    if (!cursor_cli_installed()) throw UserError("O Cursor CLI não está instalado.");
    // Made valid UTF-8 first, since a JSON text with broken bytes would by default throw when
    // dumped.
    const std::string out = utf8_lossy(cursor_cli_run({"models"}).out);
    nlohmann::json entries = nlohmann::json::array();
    for (std::size_t start = 0; start < out.size();) {
        auto end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        std::string_view line(out.data() + start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto entry = cursor_models_parse(line)) entries.push_back(std::move(*entry));
        // Also ends the loop after a last line without a newline: end is then the size and start
        // passes it.
        start = end + 1;
    }
    return entries;
}

}  // namespace kestrova::accounts

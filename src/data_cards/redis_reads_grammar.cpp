/*
 * Matches the words of a Redis command against a JSON description of the read commands, and
 * reports which words fill which place or which word does not fit. The description is loaded on
 * first use into one sorted map that every lookup here shares. Parsing first settles the command's
 * name, then fills its positional places from left to right, then reads keyword options until the
 * words run out. The result holds views into the caller's words, so those must outlive it.
 */
#include "data_cards/redis_reads_grammar.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/scripts_dir.hpp"
#include "base/json_depth.hpp"

namespace kestrova::data_cards {

namespace {

// A place in the command's form: its name and how many words it takes (one;
// '?' one or none; '...' one or more; '*' none or more, to the end), and for
// a whole number the least it may be.
struct Role {
    std::string name;
    std::string mark;
    std::optional<std::int64_t> least;
};

struct Form {
    std::vector<Role> args;
    std::vector<std::pair<std::string, std::vector<Role>>> options;
};

// "name", "name?", "name...", "name*", or {"name": least}.
Role role_of(const nlohmann::json& entry) {
    if (entry.is_object()) return {entry.begin().key(), {}, entry.begin().value().get<std::int64_t>()};
    const auto text = entry.get<std::string>();
    for (std::string_view mark : {"...", "?", "*"})
        if (text.ends_with(mark)) return {text.substr(0, text.size() - mark.size()), std::string(mark), {}};
    return {text, {}, {}};
}

std::vector<Role> roles_of(const nlohmann::json& list) {
    std::vector<Role> roles;
    for (const auto& entry : list) roles.push_back(role_of(entry));
    return roles;
}

// The description, read once; empty when it cannot be read.
const std::map<std::string, Form, std::less<>>& forms() {
    // A function-local static is initialised once, even with several threads, so a changed
    // description file is seen only after a restart.
    static const auto read = [] {
        std::map<std::string, Form, std::less<>> read;
        std::ifstream file(app::scripts_dir() / "scripts" / "lib" / "redis-grammar.json", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        try {
            bool too_deep = false;
            const auto description = json_parse_bounded(text.str(), kMaxJsonDepth, too_deep);
            for (const auto& [name, rule] : description.at("commands").items()) {
                Form form{roles_of(rule.at("args")), {}};
                if (rule.contains("options"))
                    for (const auto& [keyword, values] : rule.at("options").items())
                        form.options.emplace_back(keyword, roles_of(values));
                read.emplace(name, std::move(form));
            }
        } catch (const nlohmann::json::exception&) {
            // One malformed entry empties the whole map, so a half-read description is never used
            // and redis_grammar_found reports false.
            read.clear();
        }
        return read;
    }();
    return read;
}

// The words `role` takes from `at` on, moving `at` past them; nullopt when
// the words run out first or do not fit the role.
std::optional<RedisWords> take(const Role& role, std::span<const std::string> words, std::size_t& at) {
    // On failure `at` is left where it was, so the caller can still tell the word that did not fit
    // from words that ran out.
    const std::size_t from = at;
    if (role.mark == "..." || role.mark == "*") {
        at = words.size();
        if (role.mark == "..." && from == at) return std::nullopt;
        return RedisWords{role.name, words.subspan(from)};
    }
    if (at >= words.size()) return std::nullopt;
    if (role.least) {
        const auto value = redis_integer(words[at]);
        if (!value || *value < *role.least) return std::nullopt;
    }
    return RedisWords{role.name, words.subspan(at++, 1)};
}

}  // namespace

// Accepts only the plain decimal form: "0", "15" and "-3" pass, while "+3", "007", "-0", "" and
// "12x" give nullopt. A number beyond 64 bits is refused too, not clamped.
std::optional<std::int64_t> redis_integer(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || (digits[0] == '0' && text != "0")) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An absent name gives an empty span, so a caller tests for an optional argument with empty().
std::span<const std::string> RedisRead::arg(std::string_view name) const {
    const auto found = std::ranges::find(args, name, &RedisWords::name);
    return found == args.end() ? std::span<const std::string>() : found->words;
}

// One entry for each time the option was given, in the order typed. The pointers reach into
// `options`, so they last only while this object lives and its options stay unchanged.
std::vector<const RedisOption*> RedisRead::given(std::string_view keyword) const {
    std::vector<const RedisOption*> found;
    for (const auto& option : options)
        if (option.keyword == keyword) found.push_back(&option);
    return found;
}

// Changes only ASCII letters, whatever the locale, and leaves other bytes as they are.
std::string redis_upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
}

// `words` must not be empty, since the first is read unchecked.
std::string redis_command_name(std::span<const std::string> words) {
    // A command whose first argument says what it does ("OBJECT ENCODING")
    // stands in the description with that argument.
    std::string name = redis_upper(words[0]);
    const std::string container = name + " ";
    const auto& known = forms();
    const auto next = known.lower_bound(container);
    // The map is sorted, so the first name not below "OBJECT " shows whether any name has that
    // prefix. An unknown second word is joined as well: "object foo" becomes "OBJECT FOO", which
    // the lookup then fails to find.
    if (words.size() > 1 && next != known.end() && next->first.starts_with(container))
        name += " " + redis_upper(words[1]);
    return name;
}

std::optional<RedisRead> redis_read_parse(std::span<const std::string> words) {
    RedisRead read;
    read.command = redis_command_name(words);
    const auto form = forms().find(read.command);
    // nullopt means the command is not described at all; a described command with wrong arguments
    // comes back with `fits` false instead.
    if (form == forms().end()) return std::nullopt;
    // Skips the words that make up the name: one for "GET", two for "OBJECT ENCODING".
    std::size_t at = read.command.find(' ') == std::string::npos ? 1 : 2;
    const auto misfit = [&](std::optional<std::string> word) {
        read.fits = false;
        read.misfit = std::move(word);
        return read;
    };
    // A word the role does not take, or the words running out.
    const auto misfit_at = [&](const Role& role) {
        if (at >= words.size()) return misfit(std::nullopt);
        // Reading `least` is sound here: with a word still left, take fails only on a role that
        // has a least value. For a least of 1, the word "0" ends up in `misfit` and `need` states
        // the bound.
        read.need = role.name + " vai de " + std::to_string(*role.least) + " em diante";
        return misfit(words[at]);
    };
    for (const auto& role : form->second.args) {
        // take wants a word even for '?', so an optional place with nothing left has to end the
        // loop before the call.
        if (role.mark == "?" && at >= words.size()) break;
        auto taken = take(role, words, at);
        if (!taken) return misfit_at(role);
        read.args.push_back(std::move(*taken));
    }
    // Options may come in any order and repeat, and each occurrence is stored separately so that
    // callers can check every one. A place marked '...' or '*' has already taken all the words, so
    // no option is read after it.
    while (at < words.size()) {
        const std::string keyword = redis_upper(words[at]);
        const auto& options = form->second.options;
        const auto option = std::ranges::find(options, keyword, &std::pair<std::string, std::vector<Role>>::first);
        if (option == options.end()) return misfit(words[at]);
        ++at;
        RedisOption given{keyword, {}};
        for (const auto& role : option->second) {
            auto taken = take(role, words, at);
            if (!taken) return misfit_at(role);
            given.values.push_back(std::move(*taken));
        }
        read.options.push_back(std::move(given));
    }
    return read;
}

// Builds the form shown in a refusal: places "key" and "count?" give "key [count]", and
// "member..." gives "member [member ...]". Options follow, each in brackets, where any mark is
// shown as a plain "...". A command not in the description is returned as it came.
std::string redis_read_syntax(std::string_view command) {
    const auto form = forms().find(command);
    if (form == forms().end()) return std::string(command);
    std::string text(command);
    for (const auto& [name, mark, least] : form->second.args) {
        if (mark.empty()) text += " " + name;
        if (mark == "?") text += " [" + name + "]";
        if (mark == "...") text += " " + name + " [" + name + " ...]";
        if (mark == "*") text += " [" + name + " ...]";
    }
    for (const auto& [keyword, values] : form->second.options) {
        text += " [" + keyword;
        for (const auto& [name, mark, least] : values) text += " " + name + (mark.empty() ? "" : " ...");
        text += "]";
    }
    return text;
}

// Lets a caller tell a missing description from an unknown command, since with an empty map every
// command looks unknown.
bool redis_grammar_found() { return !forms().empty(); }

}  // namespace kestrova::data_cards

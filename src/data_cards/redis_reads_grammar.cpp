#include "data_cards/redis_reads_grammar.hpp"

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/scripts_dir.hpp"
#include "base/json_depth.hpp"

namespace kestrova::data_cards {

namespace {

// A place in the command's form: its name and how many words it takes (one;
// '?' one or none; '...' one or more; '*' none or more, to the end).
struct Role {
    std::string name;
    std::string mark;
};

struct Form {
    std::vector<Role> args;
    std::vector<std::pair<std::string, std::vector<Role>>> options;
};

Role role_of(const std::string& entry) {
    for (std::string_view mark : {"...", "?", "*"})
        if (entry.ends_with(mark)) return {entry.substr(0, entry.size() - mark.size()), std::string(mark)};
    return {entry, {}};
}

std::vector<Role> roles_of(const nlohmann::json& list) {
    std::vector<Role> roles;
    for (const auto& entry : list) roles.push_back(role_of(entry.get<std::string>()));
    return roles;
}

// The description, read once; empty when it cannot be read.
const std::map<std::string, Form, std::less<>>& forms() {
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
            read.clear();
        }
        return read;
    }();
    return read;
}

// The words `role` takes from `at` on, moving `at` past them; nullopt when
// the words run out first.
std::optional<RedisWords> take(const Role& role, std::span<const std::string> words, std::size_t& at) {
    const std::size_t from = at;
    if (role.mark == "..." || role.mark == "*") {
        at = words.size();
        if (role.mark == "..." && from == at) return std::nullopt;
        return RedisWords{role.name, words.subspan(from)};
    }
    if (at >= words.size()) return std::nullopt;
    return RedisWords{role.name, words.subspan(at++, 1)};
}

}  // namespace

std::span<const std::string> RedisRead::arg(std::string_view name) const {
    const auto found = std::ranges::find(args, name, &RedisWords::name);
    return found == args.end() ? std::span<const std::string>() : found->words;
}

std::vector<const RedisOption*> RedisRead::given(std::string_view keyword) const {
    std::vector<const RedisOption*> found;
    for (const auto& option : options)
        if (option.keyword == keyword) found.push_back(&option);
    return found;
}

std::string redis_upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
}

std::string redis_command_name(std::span<const std::string> words) {
    // A command whose first argument says what it does ("OBJECT ENCODING")
    // stands in the description with that argument.
    std::string name = redis_upper(words[0]);
    const std::string container = name + " ";
    const auto& known = forms();
    const auto next = known.lower_bound(container);
    if (words.size() > 1 && next != known.end() && next->first.starts_with(container))
        name += " " + redis_upper(words[1]);
    return name;
}

std::optional<RedisRead> redis_read_parse(std::span<const std::string> words) {
    RedisRead read;
    read.command = redis_command_name(words);
    const auto form = forms().find(read.command);
    if (form == forms().end()) return std::nullopt;
    std::size_t at = read.command.find(' ') == std::string::npos ? 1 : 2;
    const auto misfit = [&](std::optional<std::string> word) {
        read.fits = false;
        read.misfit = std::move(word);
        return read;
    };
    for (const auto& role : form->second.args) {
        if (role.mark == "?" && at >= words.size()) break;
        auto taken = take(role, words, at);
        if (!taken) return misfit(std::nullopt);
        read.args.push_back(std::move(*taken));
    }
    while (at < words.size()) {
        const std::string keyword = redis_upper(words[at]);
        const auto& options = form->second.options;
        const auto option = std::ranges::find(options, keyword, &std::pair<std::string, std::vector<Role>>::first);
        if (option == options.end()) return misfit(words[at]);
        ++at;
        RedisOption given{keyword, {}};
        for (const auto& role : option->second) {
            auto taken = take(role, words, at);
            if (!taken) return misfit(std::nullopt);
            given.values.push_back(std::move(*taken));
        }
        read.options.push_back(std::move(given));
    }
    return read;
}

std::string redis_read_syntax(std::string_view command) {
    const auto form = forms().find(command);
    if (form == forms().end()) return std::string(command);
    std::string text(command);
    for (const auto& [name, mark] : form->second.args) {
        if (mark.empty()) text += " " + name;
        if (mark == "?") text += " [" + name + "]";
        if (mark == "...") text += " " + name + " [" + name + " ...]";
        if (mark == "*") text += " [" + name + " ...]";
    }
    for (const auto& [keyword, values] : form->second.options) {
        text += " [" + keyword;
        for (const auto& [name, mark] : values) text += " " + name + (mark.empty() ? "" : " ...");
        text += "]";
    }
    return text;
}

bool redis_grammar_found() { return !forms().empty(); }

}  // namespace kestrova::data_cards

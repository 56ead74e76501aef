/*
 * Answers the code viewer's commands as text. Most handlers first turn the path into a checked
 * folder, pass that folder to the operation and write its result as JSON. Operations report
 * failure as a string inside a variant, and answered turns that string into a thrown UserError, so
 * the handlers read as straight lines.
 */
#include "project_cards/code_commands.hpp"

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <variant>

#include "app/commands/argument_kinds.hpp"
#include "base/record/record_io.hpp"
#include "base/user_error.hpp"
#include "project_cards/code_diff.hpp"
#include "project_cards/code_file_access.hpp"
#include "project_cards/code_search.hpp"
#include "project_cards/code_summary.hpp"
#include "project_cards/code_tree.hpp"

namespace kestrova::project_cards {

namespace {

using namespace app;

// T must not be std::string itself: get_if and get pick the alternative by type, and two equal
// alternatives would not compile.
template <class T>
T answered(std::variant<T, std::string> result) {
    if (auto* failure = std::get_if<std::string>(&result)) throw UserError(*failure);
    return std::move(std::get<T>(result));
}

template <class T>
std::string json_of(const T& value) {
    std::string out;
    records::write_json(out, value);
    return out;
}

std::string code_tree(const CommandCall&, const std::string& path) {
    const auto folder = answered(code_folder_check(path));
    return nlohmann::json(answered(code_tree_list(folder))).dump();
}

std::string code_read(const CommandCall&, const std::string& path, const std::string& file) {
    const auto folder = answered(code_folder_check(path));
    return json_of(answered(code_file_read(folder, file)));
}

// No folder check here, because code_file_stamp takes the raw path text and checks it itself. The
// answer is a bare decimal number of milliseconds.
std::string code_stat(const CommandCall&, const std::string& path, const std::string& file) {
    return std::to_string(answered(code_file_stamp(path, file)));
}

std::string code_search(const CommandCall&, const std::string& path, const std::string& query, const bool& content) {
    const auto folder = answered(code_folder_check(path));
    return json_of(answered(code_search_run(folder, query, content)));
}

std::string code_diff(const CommandCall&, const std::string& path, const std::string& file) {
    const auto folder = answered(code_folder_check(path));
    return json_of(answered(code_diff_build(folder, file)));
}

// The summary goes to json_of without answered, so no failure sentence is unwrapped here.
std::string code_summary(const CommandCall&, const std::string& path) { return json_of(code_summary_build(path)); }

}  // namespace

// The argument kinds follow the order of each handler's parameters after the call: code_search
// takes two texts and then a boolean. Change both together.
std::vector<CommandSpec> code_card_commands() {
    return {
        command("code_summary", task, "CodeSummary", args(text("path")), code_summary),
        command("code_tree", task, "file tree", args(text("path")), code_tree),
        command("code_read", task, "CodeFile", args(text("path"), text("file")), code_read),
        command("code_stat", task, "modification stamp", args(text("path"), text("file")), code_stat),
        command("code_search", task, "list of SearchMatch", args(text("path"), text("query"), boolean("content")),
                code_search),
        command("code_diff", task, "CodeDiff", args(text("path"), text("file")), code_diff),
    };
}

}  // namespace kestrova::project_cards

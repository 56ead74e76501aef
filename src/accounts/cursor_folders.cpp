#include "accounts/cursor_folders.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/data_folders.hpp"

namespace kestrova::accounts {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIsolated = "-isolada";
constexpr std::string_view kWorker = "bg";
constexpr std::size_t kWorkerDigits = 8;

std::string folder_name(const std::string& id) {
    std::string name;
    std::ranges::copy_if(id, std::back_inserter(name),
                         [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-'; });
    return name;
}

bool names_instance(std::string_view entry, std::string_view name) {
    if (!entry.starts_with(name)) return false;
    const std::string_view rest = entry.substr(name.size());
    if (rest.empty() || rest == kIsolated) return true;
    return rest.starts_with(kWorker) && rest.size() == kWorker.size() + kWorkerDigits &&
           std::ranges::all_of(rest.substr(kWorker.size()),
                               [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

}  // namespace

void cursor_folders_prune(const std::vector<std::string>& instance_ids) {
    std::set<std::string> names;
    for (const auto& id : instance_ids)
        if (std::string name = folder_name(id); !name.empty()) names.insert(std::move(name));
    if (names.empty()) return;
    fs::path base;
    try {
        base = platform::local_data_dir() / "cursor";
    } catch (const platform::DataFolderError&) {
        return;
    }
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(base, ec))) return;
    std::vector<fs::path> doomed;
    for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (std::ranges::any_of(names, [&](const std::string& name) { return names_instance(entry, name); }))
            doomed.push_back(it->path());
    }
    // remove_all removes a link itself and never descends through one.
    for (const auto& path : doomed) fs::remove_all(path, ec);
}

}  // namespace kestrova::accounts

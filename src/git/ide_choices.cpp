#include "git/ide_choices.hpp"

#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/user_error.hpp"
#include "git/git_runner.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"
#include "storage/atomic_write.hpp"

namespace kestrova::git {

namespace fs = std::filesystem;

namespace {

// A list of programs' paths the user picked, one by one.
constexpr std::size_t kIdeChoicesMaxBytes = 1 << 20;

}  // namespace

fs::path ide_choices_file() { return platform::local_data_dir() / "ide-choices.json"; }

std::vector<std::string> ide_choices_read(const fs::path& file) {
    std::optional<std::string> text;
    try {
        text = platform::private_file_read(file, kIdeChoicesMaxBytes);
    } catch (const std::system_error& e) {
        throw GitError("Não foi possível ler as IDEs escolhidas em " + file.string() + ": " + e.code().message() + ".");
    }
    if (!text) return {};
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    std::vector<std::string> paths;
    if (!json.is_array()) return paths;
    for (const auto& path : json)
        if (path.is_string()) paths.push_back(path.get<std::string>());
    return paths;
}

void ide_choice_keep(const fs::path& file, const std::string& picked) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(picked, ec);
    if (picked.empty() || ec || !fs::is_regular_file(canonical, ec) || ::access(canonical.c_str(), X_OK) != 0)
        throw GitError("O arquivo escolhido não é um programa executável.");
    auto paths = ide_choices_read(file);
    if (std::ranges::find(paths, canonical.string()) != paths.end()) return;
    paths.push_back(canonical.string());
    try {
        storage::workspace_atomic_write(
            file, nlohmann::json(paths).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const UserError& error) {
        throw GitError(std::string("Não foi possível guardar a IDE escolhida: ") + error.what());
    }
}

}  // namespace kestrova::git

/*
 * Keeps the executables the user picked as IDEs in one JSON array of path strings. Reading first
 * checks the folder, owner and mode of the file, then parses it. Keeping a pick checks the
 * program, reads the present list through that same check and writes the whole list back with the
 * new path at its end. A failed folder check, read or write leaves as GitError, so callers of
 * these steps can catch one type.
 */
#include "git/ide_choices.hpp"

#include <sys/stat.h>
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

// The list names programs to run: it is read only where nobody else could
// have written it, in the user's own folders (private_dir_check), reached
// through no link, owned by the user and changed by nobody else.
void refuse_unless_own(const fs::path& file) {
    try {
        platform::private_dir_check(file.parent_path());
    } catch (const platform::DataFolderError& e) {
        throw GitError(e.what());
    }
    struct stat status {};
    // lstat looks at the link itself, where stat would report the owner and mode of its target and
    // let the link pass.
    if (::lstat(file.c_str(), &status) != 0) return;  // the read says why
    const bool theirs = S_ISLNK(status.st_mode) || status.st_uid != ::geteuid();
    // 022 is the write bit of group and others: mode 0644 leaves 0 and passes, 0664 leaves 020 and
    // is refused.
    if (!theirs && (status.st_mode & 022) == 0) return;
    throw GitError("Não foi possível ler as IDEs escolhidas em " + file.string() + ": ali há " +
                   (theirs ? platform::what_lies_there(status) : "um arquivo que outros usuários podem alterar") +
                   ", e o Kestrova só roda o que um arquivo seu indica. Apague o que está ali e escolha as IDEs de "
                   "novo.");
}

}  // namespace

fs::path ide_choices_file() { return platform::local_data_dir() / "ide-choices.json"; }

std::vector<std::string> ide_choices_read(const fs::path& file) {
    refuse_unless_own(file);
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
    // Resolved before the comparison below, so picking a link and later its target keeps one
    // entry.
    const fs::path canonical = fs::canonical(picked, ec);
    if (picked.empty() || ec || !fs::is_regular_file(canonical, ec) || ::access(canonical.c_str(), X_OK) != 0)
        throw GitError("O arquivo escolhido não é um programa executável.");
    // Reading comes before writing: a list that is refused or unreadable throws here and stays as
    // it is on disk.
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

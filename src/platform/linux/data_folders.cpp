#include "platform/data_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

#include "platform/linux/owned_path.hpp"

namespace kestrova::platform {

namespace {

constexpr const char* kNoHomeMessage =
    "Não foi possível localizar a pasta pessoal do usuário (HOME): o Kestrova não tem onde guardar seus dados.";

std::optional<std::filesystem::path> absolute_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value || value[0] != '/') return std::nullopt;
    return std::filesystem::path(value);
}

}  // namespace

std::filesystem::path data_home() {
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if (auto xdg = absolute_env("XDG_DATA_HOME")) return *xdg;
    if (auto home = absolute_env("HOME")) return *home / ".local" / "share";
    throw DataFolderError(kNoHomeMessage);
}

std::filesystem::path app_data_dir() { return data_home() / kAppIdentifier; }

std::filesystem::path local_app_data_join(std::string_view name) { return data_home() / name; }

std::filesystem::path local_data_dir() {
    const char* profile = std::getenv("KESTROVA_PROFILE");
    if (profile && std::string_view(profile) == "dev") return local_app_data_join("Kestrova Dev");
    auto dir = local_app_data_join("Kestrova");
    std::error_code ec;
    (void)std::filesystem::symlink_status(dir, ec);
    if (ec) {
        auto legacy = local_app_data_join("Orvenn");
        if (std::filesystem::is_directory(std::filesystem::symlink_status(legacy, ec))) {
            std::filesystem::rename(legacy, dir, ec);  // a failure leaves both as they are
        }
    }
    return dir;
}

namespace {

// Folder B, or nothing without a data home.
std::optional<std::filesystem::path> local_data_dir_if_any() {
    try {
        return local_data_dir();
    } catch (const DataFolderError&) {
        return std::nullopt;
    }
}

bool strictly_inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    const auto relative = path.lexically_relative(folder);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

// Others could replace what the program keeps there, or read it.
void close_to_others(const std::filesystem::path& dir, const struct stat& status, const std::string& named,
                     std::string_view again) {
    if ((status.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw DataFolderError(named + " está aberta a outros usuários e não pôde ser fechada (" + std::strerror(errno) +
                              "); rode chmod 700 \"" + dir.string() + "\" e " + std::string(again) + ".");
}

// A data folder as data_dir_own says, once it exists.
void data_folder_check(const std::filesystem::path& dir) {
    const std::string named = "A pasta de dados " + dir.string();
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw DataFolderError(named + " não é uma pasta; apague o que está ali e abra o Kestrova de novo.");
    if (status.st_uid != ::geteuid()) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(dir, ec);
        throw DataFolderError(named + (ec ? "" : " (um link para " + target.string() + ")") +
                              " pertence a outro usuário (uid " + std::to_string(status.st_uid) +
                              "), que pode mudar o que o Kestrova guarda nela; ela não foi usada. Mova-a para outro "
                              "lugar (ou passe-a para você com chown) e abra o Kestrova de novo.");
    }
    close_to_others(dir, status, named, "abra o Kestrova de novo");
}

// A link below folder B, where the user moved a big folder to a disk of their
// own: used as folder B is when it leads to a folder of the user's that others
// cannot change, on a path that only they and root can change.
void linked_folder_check(const std::filesystem::path& dir) {
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(dir, ec);
    auto real = std::filesystem::weakly_canonical(dir, ec);
    if (ec) real = dir;
    struct stat status {};
    std::string why, mend = "aponte o link para uma pasta sua";
    if (auto fault = owned_path_fault(dir)) {
        why = "no caminho até " + real.string() + ", " + fault->what;
        mend = fault->mend + ", ou " + mend;
    } else if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        why = "ele não leva a uma pasta";
    } else if (status.st_uid != ::geteuid()) {
        why = "ele leva a " + what_lies_there(status);
    } else if ((status.st_mode & 022) != 0) {
        why = "ele leva a uma pasta que outros usuários podem alterar (modo " + mode_text(status.st_mode) + ")";
        mend = "rode chmod 700 \"" + real.string() + "\", ou " + mend;
    }
    if (!why.empty())
        throw DataFolderError("O Kestrova não usa " + dir.string() + ", um link para " + target.string() + ": " + why +
                              ". Um link abaixo da pasta de dados só é usado quando leva a uma pasta sua, fechada "
                              "aos outros, num caminho que só você e root podem alterar; numa pasta de outro usuário, "
                              "ou que outros podem alterar, eles poderiam trocar o que o Kestrova grava ali. Para "
                              "usá-lo, " +
                              mend + " e tente de novo.");
    close_to_others(dir, status, "A pasta " + real.string(), "tente de novo");
}

// A folder below folder B: what the program finds there is what it gives
// agents and tools, so it must be the user's own, or a link to such a folder
// as linked_folder_check says.
void folder_below_check(const std::filesystem::path& dir) {
    struct stat status {};
    if (::lstat(dir.c_str(), &status) != 0) throw std::system_error(errno, std::generic_category());
    if (S_ISLNK(status.st_mode)) return linked_folder_check(dir);
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid())
        throw DataFolderError("O Kestrova não grava em " + dir.string() + ": ali há " + what_lies_there(status) +
                              ", não uma pasta dele. Apague ou mova o que está ali e tente de novo.");
    close_to_others(dir, status, "A pasta " + dir.string(), "tente de novo");
}

// The path to a data folder, as owned_path_fault judges it.
void owned_path_check(const std::filesystem::path& dir) {
    if (auto fault = owned_path_fault(dir))
        throw DataFolderError("A pasta de dados " + dir.string() + " não foi usada: no caminho até ela, " +
                              fault->what + ", e quem pode alterá-la pode trocar o que o Kestrova guarda ali. Para " +
                              "usá-la, " + fault->mend + " e abra o Kestrova de novo.");
}

// Walks `dir` from the root, creating what is missing when `create` says so
// (else stopping where nothing can be found) and checking what lies at and
// below folder B.
void private_dir_walk(const std::filesystem::path& dir, bool create) {
    const auto local = local_data_dir_if_any();
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (create) {
            if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST)
                throw std::system_error(errno, std::generic_category());
        } else if (struct stat status{}; ::lstat(current.c_str(), &status) != 0) {
            return;  // nothing there, or nothing to look at: nothing to read or prune either
        }
        if (!local) continue;
        if (current == *local)
            data_folder_check(current);
        else if (strictly_inside(current, *local))
            folder_below_check(current);
    }
}

}  // namespace

std::string what_lies_there(const struct stat& status) {
    if (S_ISLNK(status.st_mode)) return "um link";
    const bool own = status.st_uid == ::geteuid();
    if (S_ISREG(status.st_mode) && own) return "um arquivo comum";
    std::string kind = "um arquivo especial";
    if (S_ISDIR(status.st_mode)) kind = "uma pasta";
    if (S_ISREG(status.st_mode)) kind = "um arquivo";
    return own ? kind : kind + " de outro usuário (uid " + std::to_string(status.st_uid) + ")";
}

void create_private_dir(const std::filesystem::path& dir) {
    private_dir_walk(dir, true);
    if (!std::filesystem::is_directory(dir)) throw std::system_error(ENOTDIR, std::generic_category());
}

void private_dir_check(const std::filesystem::path& dir) { private_dir_walk(dir, false); }

void data_dir_own(const std::filesystem::path& dir) {
    owned_path_check(dir);  // before anything is made there
    try {
        create_private_dir(dir);
    } catch (const std::system_error& e) {
        throw DataFolderError("A pasta de dados " + dir.string() + " não pôde ser criada (" + e.code().message() +
                              "); verifique se você pode gravar na pasta acima dela.");
    }
    owned_path_check(dir);  // the folders just made, or what another put there first
    data_folder_check(dir);
}

}  // namespace kestrova::platform

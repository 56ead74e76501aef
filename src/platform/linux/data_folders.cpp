#include "platform/data_folders.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>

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

void create_private_dir(const std::filesystem::path& dir) {
    std::filesystem::path current;
    for (const auto& part : dir) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category());
        }
    }
    if (!std::filesystem::is_directory(dir)) throw std::system_error(ENOTDIR, std::generic_category());
}

void app_data_dir_own(const std::filesystem::path& dir) {
    const std::string named = "A pasta de dados " + dir.string();
    try {
        create_private_dir(dir);
    } catch (const std::system_error& e) {
        throw DataFolderError(named + " não pôde ser criada (" + e.code().message() +
                              "); verifique se você pode gravar na pasta acima dela.");
    }
    struct stat status {};
    if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw DataFolderError(named + " não é uma pasta; apague o que está ali e abra o Kestrova de novo.");
    if (status.st_uid != ::geteuid())
        throw DataFolderError(named + " pertence a outro usuário (uid " + std::to_string(status.st_uid) +
                              "), que pode mudar o que o Kestrova guarda nela; ela não foi usada. Mova-a para outro "
                              "lugar (ou passe-a para você com chown) e abra o Kestrova de novo.");
    // Others could replace the locks and the socket in it, or read the settings.
    if ((status.st_mode & 077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw DataFolderError(named + " está aberta a outros usuários e não pôde ser fechada (" + std::strerror(errno) +
                              "); rode chmod 700 \"" + dir.string() + "\" e abra o Kestrova de novo.");
}

}  // namespace kestrova::platform

#include "platform/data_folders.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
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

}  // namespace kestrova::platform

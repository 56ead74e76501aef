#include "app/updater/install_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "app/updater/update_archive.hpp"
#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "bin/kestrova";

// A 0700 folder beside `dir`, on its file system, so the exchange is a rename.
fs::path private_folder_beside(const fs::path& dir) {
    std::string pattern = (dir.parent_path() / (dir.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw UpdateError(fmt::format("Não foi possível preparar a nova versão ao lado de {}: {}", dir.string(),
                                      std::strerror(errno)));
    return pattern;
}

// The first entry of the top two levels of `current` that `next` lacks.
std::optional<fs::path> dropped_entry(const fs::path& current, const fs::path& next) {
    std::error_code ec;
    for (const auto& top : fs::directory_iterator(current)) {
        const auto name = top.path().filename();
        if (!fs::exists(fs::symlink_status(next / name, ec))) return name;
        if (!top.is_directory(ec) || top.is_symlink(ec)) continue;
        for (const auto& inner : fs::directory_iterator(top.path())) {
            const auto relative = name / inner.path().filename();
            if (!fs::exists(fs::symlink_status(next / relative, ec))) return relative;
        }
    }
    return std::nullopt;
}

void check_new_version(const fs::path& staged, const fs::path& install_dir) {
    std::error_code ec;
    const auto program = fs::status(staged / kProgram, ec);
    if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none)
        throw UpdateError(fmt::format("O pacote da atualização não traz o programa {}.", kProgram));
    if (const auto dropped = dropped_entry(install_dir, staged))
        throw UpdateError(fmt::format(
            "A pasta {} guarda outros arquivos além do Kestrova ({}); atualize-o pelo mesmo meio com que o instalou.",
            install_dir.string(), dropped->string()));
}

void remove_quietly(const fs::path& dir) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace

void install_folder_update(std::span<const std::uint8_t> archive, const fs::path& install_dir_given,
                           const std::function<void()>& before_exit, const Relaunch& relaunch) {
    std::error_code ec;
    const fs::path install_dir = fs::canonical(install_dir_given, ec);
    if (ec || !fs::is_directory(install_dir))
        throw UpdateError(fmt::format("A pasta do programa {} não foi encontrada.", install_dir_given.string()));

    const fs::path staged = private_folder_beside(install_dir);
    try {
        unpack_update_archive(archive, staged);
        check_new_version(staged, install_dir);
        fs::permissions(staged, fs::status(install_dir).permissions());
    } catch (const fs::filesystem_error& e) {
        remove_quietly(staged);
        throw UpdateError(fmt::format("Não foi possível preparar a nova versão: {}", e.code().message()));
    } catch (...) {
        remove_quietly(staged);
        throw;
    }

    before_exit();
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
        const int error = errno;
        remove_quietly(staged);
        throw UpdateError(fmt::format("Não foi possível trocar a pasta do programa {}: {}", install_dir.string(),
                                      std::strerror(error)));
    }
    remove_quietly(staged);  // now the old version
    relaunch(install_dir / kProgram);
}

}  // namespace kestrova::app

/*
 * Replaces the program's folder on disk with the version unpacked from a release archive, then
 * starts that version. The folder must first pass a check that its list of laid-down files covers
 * what is found in it. The archive then goes into a new sibling folder, which must hold the
 * program and a list of its own before the two folders swap names. From unpacking up to the swap,
 * a failure removes the sibling. After the swap the sibling's path names the old version, which is
 * deleted before the relaunch.
 */
#include "app/updater/install_folder.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <stdio.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <unordered_set>

#include "app/updater/update_archive.hpp"
#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgram = "bin/kestrova";
// Written by the install: every path it laid down, relative to its folder.
constexpr const char* kInstalledFiles = "share/kestrova/installed-files";
// Only in the Debian package, whose files dpkg keeps.
constexpr const char* kPackageMarker = "share/kestrova/package-managed";

// A 0700 folder beside `dir`, on its file system, so the exchange is a rename.
fs::path private_folder_beside(const fs::path& dir) {
    // For /opt/kestrova the pattern is /opt/kestrova.update-XXXXXX. mkdtemp writes its chosen
    // suffix over the X's in this same string, so `pattern` ends up as the path of the folder
    // made.
    std::string pattern = (dir.parent_path() / (dir.filename().string() + ".update-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw UpdateError(fmt::format("Não foi possível preparar a nova versão ao lado de {}: {}", dir.string(),
                                      std::strerror(errno)));
    return pattern;
}

// The listed paths and every folder above them.
std::unordered_set<std::string> laid_down(const fs::path& install_dir) {
    std::ifstream in(install_dir / kInstalledFiles);
    if (!in)
        throw UpdateError(fmt::format(
            "A pasta {} não traz a lista dos arquivos que a instalação do Kestrova pôs nela ({}); instale a "
            "nova versão pelo mesmo meio com que instalou esta.",
            install_dir.string(), kInstalledFiles));
    std::unordered_set<std::string> paths;
    for (std::string line; std::getline(in, line);) {
        // "share/kestrova/a" adds itself, "share/kestrova" and "share"; a later "share/kestrova/b"
        // adds itself and stops at "share/kestrova", whose parents are already in. An empty line
        // adds nothing.
        for (fs::path path = fs::path(line).lexically_normal(); !path.empty() && path != "."; path = path.parent_path())
            if (!paths.insert(path.string()).second) break;
    }
    return paths;
}

void check_new_version(const fs::path& staged) {
    std::error_code ec;
    // With an error code passed, a missing program yields a status that is no regular file, so it
    // gets the message below instead of a filesystem exception.
    const auto program = fs::status(staged / kProgram, ec);
    if (!fs::is_regular_file(program) || (program.permissions() & fs::perms::owner_exec) == fs::perms::none)
        throw UpdateError(fmt::format("O pacote da atualização não traz o programa {}.", kProgram));
    if (!fs::is_regular_file(staged / kInstalledFiles, ec))
        throw UpdateError(
            fmt::format("O pacote da atualização não traz a lista de seus arquivos ({}).", kInstalledFiles));
}

void remove_quietly(const fs::path& dir) {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace

fs::path check_install_folder(const fs::path& install_dir_given) {
    std::error_code ec;
    const fs::path install_dir = fs::canonical(install_dir_given, ec);
    if (ec || !fs::is_directory(install_dir))
        throw UpdateError(fmt::format("A pasta do programa {} não foi encontrada.", install_dir_given.string()));
    if (fs::exists(install_dir / kPackageMarker, ec))
        throw UpdateError(
            "Este Kestrova veio de um pacote do sistema, que só o gerenciador de pacotes atualiza: as versões novas "
            "chegam como um novo pacote (.deb), que se instala com o apt.");
    const auto paths = laid_down(install_dir);
    // The walk lists a link to a folder as one entry and does not descend into it.
    fs::recursive_directory_iterator entry(install_dir, ec), end;
    for (; !ec && entry != end; entry.increment(ec)) {
        const auto relative = entry->path().lexically_relative(install_dir);
        // One unlisted entry refuses the whole folder, because the update deletes the old folder
        // with all it holds. The list file is walked too, so it has to name itself.
        if (!paths.contains(relative.string()))
            throw UpdateError(
                fmt::format("A pasta {} guarda outros arquivos além do Kestrova ({}); atualize-o pelo "
                            "mesmo meio com que o instalou.",
                            install_dir.string(), relative.string()));
    }
    // A failed open or step also ends the loop, so the folder counts as fully checked only when
    // `ec` is clear.
    if (ec)
        throw UpdateError(
            fmt::format("Não foi possível ler a pasta do programa {}: {}", install_dir.string(), ec.message()));
    return install_dir;
}

void install_folder_update(std::span<const std::uint8_t> archive, const fs::path& install_dir_given,
                           const std::function<void()>& before_exit, const Relaunch& relaunch) {
    const fs::path install_dir = check_install_folder(install_dir_given);
    const fs::path staged = private_folder_beside(install_dir);
    try {
        unpack_update_archive(archive, staged);
        check_new_version(staged);
        // mkdtemp made the folder 0700; without the old folder's mode, other users would lose
        // access to the program after the swap.
        fs::permissions(staged, fs::status(install_dir).permissions());
    } catch (const fs::filesystem_error& e) {
        remove_quietly(staged);
        throw UpdateError(fmt::format("Não foi possível preparar a nova versão: {}", e.code().message()));
    } catch (...) {
        remove_quietly(staged);
        throw;
    }

    // Nothing is stopped before the new folder is in place: the running
    // programs keep the files they opened, so a refused exchange leaves the
    // program as it was.
    if (::renameat2(AT_FDCWD, staged.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
        // Saved first, since the removal below may overwrite errno.
        const int error = errno;
        remove_quietly(staged);
        throw UpdateError(fmt::format(
            "Não foi possível trocar a pasta do programa {}: {}. Nada foi alterado: esta versão continua em uso.",
            install_dir.string(), std::strerror(error)));
    }
    before_exit();
    remove_quietly(staged);  // now the old version
    // The path is unchanged but now leads into the new folder.
    relaunch(install_dir / kProgram);
}

}  // namespace kestrova::app

/*
 * Walks a path name by name from the root, following symbolic links by hand, and reports the first
 * folder or entry through which another user could redirect it. The walk carries the current
 * folder, its lstat result and a stack of names still to take. A link pushes its target's names
 * onto that stack, so they meet the same checks as the caller's own. A failed lookup also ends
 * without a fault, so an empty result does not prove that the path exists.
 */
#include "platform/linux/owned_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/data_folders.hpp"

namespace kestrova::platform {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Group write counts too: 0775 & 022 gives 020, while 0755 & 022 gives 0.
bool others_may_write(const struct stat& folder) { return (folder.st_mode & 022) != 0; }

bool sticky_open(const struct stat& folder) { return others_may_write(folder) && (folder.st_mode & S_ISVTX) != 0; }

// A folder the path goes through, as found.
std::optional<PathFault> folder_fault(const fs::path& folder, const struct stat& status) {
    if (status.st_uid != 0 && status.st_uid != ::geteuid())
        return PathFault{
            "a pasta " + folder.string() + " pertence a outro usuário (uid " + std::to_string(status.st_uid) + ")",
            "use uma pasta fora dela ou passe-a para você ou para root (chown)"};
    if (others_may_write(status) && !sticky_open(status))
        return PathFault{"a pasta " + folder.string() + " pode ser alterada por outros usuários (modo " +
                             mode_text(status.st_mode) + ")",
                         "rode chmod go-w \"" + folder.string() + "\""};
    return std::nullopt;
}

}  // namespace

// The mask drops the file type, so a folder's st_mode of 040755 prints as "0755".
std::string mode_text(unsigned mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", mode & 07777);
    return text;
}

std::optional<PathFault> owned_path_fault(const fs::path& dir) {
    // The names still to walk, the next one last.
    const fs::path below_root = dir.relative_path();
    // The root is stripped and the walk starts at "/", so `dir` has to be absolute.
    std::vector<fs::path> names(below_root.begin(), below_root.end());
    std::ranges::reverse(names);
    fs::path current = "/";
    struct stat held {};
    if (::lstat("/", &held) != 0) return std::nullopt;
    int links = 0;
    while (!names.empty()) {
        const fs::path name = std::move(names.back());
        names.pop_back();
        if (name.empty() || name == ".") continue;
        // Links are already resolved in `current`, so its textual parent is its real parent; at
        // "/" it stays "/".
        if (name == "..") {
            current = current.parent_path();
            if (::lstat(current.c_str(), &held) != 0) return std::nullopt;
            continue;
        }
        if (auto fault = folder_fault(current, held)) return fault;
        const fs::path next = current / name;
        struct stat status {};
        if (::lstat(next.c_str(), &status) != 0) return std::nullopt;
        if (sticky_open(held) && status.st_uid != ::geteuid())
            return PathFault{
                "a pasta " + current.string() + " é aberta a todos (modo " + mode_text(held.st_mode) +
                    ") e o caminho segue nela por " + next.string() + ", " +
                    (S_ISLNK(status.st_mode) ? "um link de outro usuário (uid " + std::to_string(status.st_uid) + ")"
                                             : what_lies_there(status)),
                "use uma pasta sua dentro de " + current.string()};
        if (!S_ISLNK(status.st_mode)) {
            current = next;
            held = status;
            continue;
        }
        if (++links > kMaxLinks)
            return PathFault{"o caminho passa por links demais (em " + next.string() + ")",
                             "use um caminho com menos links"};
        std::error_code ec;
        const fs::path target = fs::read_symlink(next, ec);
        if (ec) return std::nullopt;
        // A relative target goes on from `current`, which `held` still describes.
        if (target.is_absolute()) {
            current = "/";
            if (::lstat("/", &held) != 0) return std::nullopt;
        }
        const fs::path taken = target.relative_path();
        // Pushed last name first: with "c" left and a target of "a/b", the stack becomes c, b, a,
        // and "a" is taken next.
        for (auto it = taken.end(); it != taken.begin();) names.push_back(*--it);
    }
    return std::nullopt;
}

}  // namespace kestrova::platform

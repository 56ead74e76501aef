#include "platform/build_tree.hpp"

#include <unistd.h>

namespace kestrova::platform {

std::optional<std::filesystem::path> build_tree_top(const std::filesystem::path& program) {
    for (auto folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / kBuildTreeMarker, ec)) return folder;
    }
    return std::nullopt;
}

std::filesystem::path helper_program(std::string_view name) {
    std::error_code ec;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", ec);
    const auto beside = program.parent_path() / name;
    if (ec || ::access(beside.c_str(), X_OK) == 0) return beside;
    const auto top = build_tree_top(program);
    return top ? *top / name : beside;
}

}  // namespace kestrova::platform

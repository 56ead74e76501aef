#include "platform/build_tree.hpp"

namespace kestrova::platform {

std::optional<std::filesystem::path> build_tree_top(const std::filesystem::path& program) {
    for (auto folder = program.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(folder / kBuildTreeMarker, ec)) return folder;
    }
    return std::nullopt;
}

}  // namespace kestrova::platform

/*
 * Looks for a directory entry whose name starts with renderD; a folder that cannot be opened
 * yields false.
 */
#include "platform/gpu.hpp"

#include <system_error>

namespace kestrova::platform {

bool has_gpu_render_node(const std::filesystem::path& dri) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dri, error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

}  // namespace kestrova::platform

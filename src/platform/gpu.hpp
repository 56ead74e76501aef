#pragma once

#include <filesystem>

namespace kestrova::platform {

// Whether the machine has a GPU that programs can render with: a DRM render
// node in `dri` (renderD128...). Without one, OpenGL is Mesa's software
// renderer.
bool has_gpu_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace kestrova::platform

/*
 * Runs the render node check against made-up device folders, one fresh temporary home per case.
 */
#include "platform/gpu.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "temp_home.hpp"

namespace fs = std::filesystem;
namespace kp = kestrova::platform;

TEST(HasGpuRenderNode, CountsOnlyRenderNodes) {
    struct Case {
        const char* name;
        std::vector<const char*> entries;
        bool gpu;
    };
    const Case cases[] = {
        {"no dri folder", {}, false},
        {"a display card alone", {"card0", "by-path"}, false},
        {"a render node", {"card0", "renderD128"}, true},
    };
    for (const auto& c : cases) {
        TempHome home;
        const fs::path dri = home.root() / "dri";
        // With no entries the folder is never created, so the first case passes a missing path.
        if (!c.entries.empty()) fs::create_directories(dri);
        // These are empty regular files, so only their names tell the cases apart.
        for (const char* entry : c.entries) std::ofstream(dri / entry);
        EXPECT_EQ(kp::has_gpu_render_node(dri), c.gpu) << c.name;
    }
}

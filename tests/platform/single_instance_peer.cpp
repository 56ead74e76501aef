// A later start of the program, as far as the single-instance rule sees it:
// exits 0 after handing over, 3 when it found no running instance.
#include <unistd.h>

#include <filesystem>

#include "platform/single_instance.hpp"

int main(int argc, char** argv) {
    namespace kp = kestrova::platform;
    kp::SecondStart self{{argv, argv + argc}, std::filesystem::current_path().string()};
    auto primary = kp::SingleInstance::acquire(kp::single_instance_dir(), "com.kestrova.workspace", self, [](auto) {});
    return primary ? 3 : 0;
}

// Loaded into `kestrova` (LD_PRELOAD) by the tests of a start during an exit,
// to catch the program ending with its last save in flight: the rename that
// would land a workspaces save waits while the test holds it. Armed by a file
// "armed" in the folder KESTROVA_TEST_RENAME_HOLD names: the next rename onto
// a "workspaces.json" renames "armed" to "held" and waits until "held" is
// gone. Every other rename goes through at once. Only C functions are used,
// so any program it is loaded into (the program's children too) runs as it
// would without it.
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

using Rename = int (*)(const char*, const char*);

bool lands_workspaces(const char* to) {
    constexpr const char* kName = "/workspaces.json";
    const size_t length = strlen(to), name = strlen(kName);
    return length >= name && strcmp(to + length - name, kName) == 0;
}

}  // namespace

extern "C" int rename(const char* from, const char* to) {
    const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    const char* hold = getenv("KESTROVA_TEST_RENAME_HOLD");
    if (hold && lands_workspaces(to)) {
        char armed[4096], held[4096];
        snprintf(armed, sizeof armed, "%s/armed", hold);
        snprintf(held, sizeof held, "%s/held", hold);
        if (real(armed, held) == 0)
            while (access(held, F_OK) == 0) usleep(10'000);
    }
    return real(from, to);
}

#pragma once

#include <filesystem>
#include <string>

#include "platform/process_capture.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::project_cards::test {

// Writes folder/name as a small PDF of the kind (see pdf_fixtures.py);
// whether that worked. Debian's own python3: a shim on PATH could find a
// test's stand-in shell.
inline bool pdf_fixture(const std::filesystem::path& folder, const std::string& name, const std::string& kind) {
    std::filesystem::create_directories(folder);
    platform::ProcessSpec launch;
    launch.argv = {"/usr/bin/python3", (test_support::tests_dir() / "project_cards" / "pdf_fixtures.py").string(),
                   folder.string(), name, kind};
    return platform::exited_zero(platform::run_captured(launch).status);
}

}  // namespace kestrova::project_cards::test

// Where the tests find their fixtures and helper programs. The paths live in one
// generated source, so that the other test objects carry no absolute path and a
// second clone of the sources reuses them from the compiler cache.
#pragma once

#include <filesystem>

namespace kestrova::test_support {

std::filesystem::path tests_dir();             // the source tree's tests/ folder
std::filesystem::path pdf_text_program();      // the built kestrova-pdf-text
std::filesystem::path single_instance_peer();  // the built single_instance_peer
std::filesystem::path launch_holder();         // the built launch_holder
std::filesystem::path child_roads();           // the built child_roads
std::filesystem::path rename_hold_library();   // the built rename_hold, for LD_PRELOAD

}  // namespace kestrova::test_support

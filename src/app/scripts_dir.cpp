#include "app/scripts_dir.hpp"

#include <atomic>
#include <fstream>
#include <string>

#include "platform/build_tree.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

std::atomic<const fs::path*> resources_cell{nullptr};

std::optional<fs::path> program_path() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return std::nullopt;
    return path;
}

}  // namespace

std::optional<fs::path> application_resource_dir() {
    auto program = program_path();
    if (!program) return std::nullopt;
    return program->parent_path().parent_path() / "share" / "kestrova";
}

std::optional<fs::path> scripts_dir_resources_candidate(const fs::path& resource_dir) {
    auto runtime = resource_dir / "runtime";
    std::error_code ec;
    // A regular file, also behind a link; never a folder.
    if (fs::is_regular_file(runtime / kAdapterProbe, ec)) return runtime;
    return std::nullopt;
}

void scripts_dir_from_resources(const fs::path& resource_dir) {
    auto candidate = scripts_dir_resources_candidate(resource_dir);
    if (!candidate) return;
    auto value = std::make_unique<const fs::path>(std::move(*candidate));
    const fs::path* expected = nullptr;
    // Set once; the value lives for the rest of the process.
    if (resources_cell.compare_exchange_strong(expected, value.get())) value.release();
}

std::optional<fs::path> build_tree_source_root(const fs::path& program) {
    const auto top = platform::build_tree_top(program);
    if (!top) return std::nullopt;
    std::ifstream marker(*top / platform::kBuildTreeMarker);
    std::string source_root;
    if (marker && std::getline(marker, source_root) && !source_root.empty()) return source_root;
    return std::nullopt;
}

fs::path scripts_dir_fallback_for(const std::optional<fs::path>& program) {
    if (!program || !program->has_parent_path()) return "/";
    auto folder = program->parent_path();
    std::error_code ec;
    (void)fs::symlink_status(folder / kAdapterProbe, ec);
    if (!ec) return folder;
    // A program that is not in a build tree has no scripts: starting one
    // says so, rather than running another copy's.
    return build_tree_source_root(*program).value_or(folder);
}

fs::path scripts_dir_fallback() { return scripts_dir_fallback_for(program_path()); }

fs::path scripts_dir() {
    if (const fs::path* resources = resources_cell.load()) return *resources;
    static const fs::path fallback = scripts_dir_fallback();
    return fallback;
}

}  // namespace kestrova::app

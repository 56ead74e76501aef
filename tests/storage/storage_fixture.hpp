#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "storage/storage_error.hpp"
#include "storage/workspace_store.hpp"

// Builders of snapshots and a throwaway data folder for the storage tests.
namespace kestrova::storage::testing {

// The storage error an action ends with, or "" when it succeeds.
inline std::string error_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const StorageError& e) {
        return e.what();
    }
    return "";
}

namespace fs = std::filesystem;
using nlohmann::json;

inline json node(const std::string& id, const std::string& tool = "claude") {
    return {
        {"id", id},
        {"position", {{"x", 10}, {"y", 2.5}}},
        {"data", {{"name", "Agente " + id}, {"role", "Livre"}, {"instructions", ""}, {"cwd", "/p"}, {"tool", tool}}}};
}

inline json edge(const std::string& id, const std::string& source, const std::string& target) {
    return {{"id", id}, {"source", source}, {"target", target}};
}

// A workspace with `nodes` nodes and `edges` edges between its first two nodes.
inline json workspace(const std::string& id, int nodes = 1, int edges = 0) {
    json w{{"id", id},
           {"name", "Projeto " + id},
           {"instructions", ""},
           {"nodes", json::array()},
           {"edges", json::array()}};
    for (int i = 0; i < nodes; ++i) w["nodes"].push_back(node(id + "-n" + std::to_string(i)));
    for (int i = 0; i < edges; ++i) w["edges"].push_back(edge(id + "-e" + std::to_string(i), id + "-n0", id + "-n1"));
    return w;
}

inline json snapshot(int workspaces = 1, int nodes = 1, int edges = 0) {
    json s{{"version", 1}, {"global", ""}, {"workspaces", json::array()}, {"theme", "dark"}};
    for (int i = 0; i < workspaces; ++i) s["workspaces"].push_back(workspace("w" + std::to_string(i), nodes, edges));
    return s;
}

inline std::string compact(const json& value) { return value.dump(); }

// A save from a page that saw every change before it.
inline json save_current(WorkspaceStore& store, json s) {
    return workspaces_save(store, std::move(s), store.revision());
}

// The load's answer without its revision.
inline json load_answer(WorkspaceStore& store) {
    json answer = workspaces_load(store);
    answer.erase("revision");
    return answer;
}

// Arrays inside arrays, `levels` deep.
inline json nested(std::size_t levels) {
    json value = json::array();
    for (std::size_t level = 1; level < levels; ++level) value = json::array({std::move(value)});
    return value;
}

inline std::optional<std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in || fs::is_directory(path)) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

// The names in a folder (none when it is missing).
inline std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.insert(it->path().filename().string());
    return names;
}

// A fresh temporary folder, removed with the object.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "kestrova-storage-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& root() const { return root_; }
    fs::path operator/(const std::string& name) const { return root_ / name; }

private:
    fs::path root_;
};

}  // namespace kestrova::storage::testing

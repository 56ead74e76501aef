#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/field.hpp"

// The code, Docker, browser, folder and memory cards as the interface sends them
//. The back end only reads these records.
namespace kestrova::records {

// The sub-agent that reads a folder, memory or database card for the agent.
struct SubAgent {
    std::string tool;
    std::string model;
    std::string effort;
};

template <>
struct RecordInfo<SubAgent> {
    static constexpr std::string_view name = "SubAgent";
    static constexpr auto fields = std::make_tuple(required("tool", &SubAgent::tool), field("model", &SubAgent::model),
                                                   field("effort", &SubAgent::effort));
};

struct CodeLink {
    std::string id;
    std::string name;
    std::string path;
    std::string description;
};

template <>
struct RecordInfo<CodeLink> {
    static constexpr std::string_view name = "CodeLink";
    static constexpr auto fields =
        std::make_tuple(required("id", &CodeLink::id), field("name", &CodeLink::name), field("path", &CodeLink::path),
                        field("description", &CodeLink::description));
};

struct DockerLink {
    std::string id;
    std::string name;
    std::string cwd;
    std::string compose;  // empty: the Docker commands look for one in `cwd`
    std::string image;
    bool write = false;  // agents may start, stop, restart, build and push
    std::string description;
};

template <>
struct RecordInfo<DockerLink> {
    static constexpr std::string_view name = "DockerLink";
    static constexpr auto fields = std::make_tuple(
        required("id", &DockerLink::id), field("name", &DockerLink::name), field("cwd", &DockerLink::cwd),
        field("compose", &DockerLink::compose), field("image", &DockerLink::image), field("write", &DockerLink::write),
        field("description", &DockerLink::description));
};

struct BrowserLink {
    std::string id;
    std::string name;
    std::string url;
    std::string description;
};

template <>
struct RecordInfo<BrowserLink> {
    static constexpr std::string_view name = "BrowserLink";
    static constexpr auto fields =
        std::make_tuple(required("id", &BrowserLink::id), field("name", &BrowserLink::name),
                        field("url", &BrowserLink::url), field("description", &BrowserLink::description));
};

// The browser card to start, as browser_start receives it.
struct BrowserTarget {
    std::string id;
    std::string url;
};

template <>
struct RecordInfo<BrowserTarget> {
    static constexpr std::string_view name = "BrowserTarget";
    static constexpr auto fields =
        std::make_tuple(required("id", &BrowserTarget::id), field("url", &BrowserTarget::url));
};

// A reference file or folder: `path` is required, `id` is not.
struct FolderLink {
    std::string id;
    std::string path;
    std::string description;
    std::optional<SubAgent> sub_agent;  // none: the agent reads the folder itself
};

template <>
struct RecordInfo<FolderLink> {
    static constexpr std::string_view name = "FolderLink";
    static constexpr auto fields =
        std::make_tuple(field("id", &FolderLink::id), required("path", &FolderLink::path),
                        field("description", &FolderLink::description), field("subAgent", &FolderLink::sub_agent));
};

// What an agent may do with the memory; read from "read" or "write" only.
enum class Access { read, write };

template <>
struct EnumInfo<Access> {
    static constexpr std::array<std::string_view, 2> names{"read", "write"};
};

// The memory card as one linked agent sees it.
struct MemoryLink {
    std::string workspace;
    std::string project;
    Access access = Access::read;
    std::optional<SubAgent> sub_agent;
};

template <>
struct RecordInfo<MemoryLink> {
    static constexpr std::string_view name = "MemoryLink";
    static constexpr auto fields =
        std::make_tuple(required("workspace", &MemoryLink::workspace), required("project", &MemoryLink::project),
                        required("access", &MemoryLink::access), field("subAgent", &MemoryLink::sub_agent));
};

}  // namespace kestrova::records

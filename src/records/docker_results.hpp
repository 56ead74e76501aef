/*
 * Defines the answers about compose services, command runs and push targets as plain structs, each
 * followed by a RecordInfo that ties its JSON keys to its members. DockerStatus nests a list of
 * DockerService, which is why DockerService comes first. The keys are string literals, so renaming
 * a member leaves the JSON as it is, while editing a literal changes what the receiver sees.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/field.hpp"

// What the Docker card commands answer; only written.
namespace kestrova::records {

struct DockerService {
    std::string name;
    std::string state;
    std::string status;
    std::string ports;
};

template <>
struct RecordInfo<DockerService> {
    static constexpr std::string_view name = "DockerService";
    static constexpr auto fields =
        std::make_tuple(field("name", &DockerService::name), field("state", &DockerService::state),
                        field("status", &DockerService::status), field("ports", &DockerService::ports));
};

struct DockerStatus {
    bool ok = false;
    std::string message;
    // An optional keeps "no compose file" apart from an empty string, which would still count as a
    // value.
    std::optional<std::string> compose;  // null without a compose file
    std::vector<DockerService> services;
};

template <>
struct RecordInfo<DockerStatus> {
    static constexpr std::string_view name = "DockerStatus";
    static constexpr auto fields =
        std::make_tuple(field("ok", &DockerStatus::ok), field("message", &DockerStatus::message),
                        field("compose", &DockerStatus::compose), field("services", &DockerStatus::services));
};

struct DockerRunResult {
    bool ok = false;
    std::string output;
    std::uint64_t ms = 0;
};

template <>
struct RecordInfo<DockerRunResult> {
    static constexpr std::string_view name = "DockerRunResult";
    static constexpr auto fields =
        std::make_tuple(field("ok", &DockerRunResult::ok), field("output", &DockerRunResult::output),
                        field("ms", &DockerRunResult::ms));
};

struct DockerPushTarget {
    std::string image;
    std::string registry;
    // Compares both members: the same image under two registries gives two different targets, and
    // the comparison is case-sensitive.
    bool operator==(const DockerPushTarget&) const = default;
};

template <>
struct RecordInfo<DockerPushTarget> {
    static constexpr std::string_view name = "DockerPushTarget";
    static constexpr auto fields =
        std::make_tuple(field("image", &DockerPushTarget::image), field("registry", &DockerPushTarget::registry));
};

}  // namespace kestrova::records

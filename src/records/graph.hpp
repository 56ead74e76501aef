#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/field.hpp"

// The coordinator's configuration, as agent_configure receives it.
namespace kestrova::records {

enum class Role { Desenvolvedor, Revisor, Testador, Livre };
enum class LinkMode { manual, forward, review, audit };

template <>
struct EnumInfo<Role> {
    static constexpr std::array<std::string_view, 4> names{"Desenvolvedor", "Revisor", "Testador", "Livre"};
};
template <>
struct EnumInfo<LinkMode> {
    static constexpr std::array<std::string_view, 4> names{"manual", "forward", "review", "audit"};
};

// Reads every text it does not know as Livre.
struct LenientRole;

struct LinkConfig {
    std::string id;
    std::string source;
    std::string target;
    LinkMode mode = LinkMode::manual;
    bool enabled = false;
    std::string instructions;
    std::string context;
    std::uint8_t max_rounds = 3;
};

template <>
struct RecordInfo<LinkConfig> {
    static constexpr std::string_view name = "LinkConfig";
    static constexpr auto fields = std::make_tuple(
        required("id", &LinkConfig::id), required("source", &LinkConfig::source),
        required("target", &LinkConfig::target), field("mode", &LinkConfig::mode),
        field("enabled", &LinkConfig::enabled), field("instructions", &LinkConfig::instructions),
        field("context", &LinkConfig::context), field("maxRounds", &LinkConfig::max_rounds));
};

struct ScheduleLink {
    std::string id;
    std::int64_t next = 0;
    bool enabled = false;
};

template <>
struct RecordInfo<ScheduleLink> {
    static constexpr std::string_view name = "ScheduleLink";
    static constexpr auto fields = std::make_tuple(required("id", &ScheduleLink::id),
                                                   field("next", &ScheduleLink::next),
                                                   field("enabled", &ScheduleLink::enabled));
};

}  // namespace kestrova::records

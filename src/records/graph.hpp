/*
 * Describes the agents of the open workspaces, the links between them and their schedules, as one
 * Graph that is read from JSON. Graph holds lists of AgentConfig, LinkConfig and ScheduleLink, and
 * AgentConfig in turn holds the cards linked to that agent, with types from the included headers.
 * Each RecordInfo says which keys must be present and which may be left out. Roles are read
 * through LenientRole, so an unknown role does not make the graph unreadable.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record/field.hpp"
#include "records/accounts.hpp"
#include "records/api_links.hpp"
#include "records/card_links.hpp"
#include "records/log_database_links.hpp"

// The coordinator's configuration, as agent_configure receives it.
namespace kestrova::records {

enum class Role { Desenvolvedor, Revisor, Testador, Livre };
enum class LinkMode { manual, forward, review, audit };

template <>
struct EnumInfo<Role> {
    // The names stand in enumerator order: Role::Testador has value 2 and names[2] is "Testador".
    // Change both together, since swapped names still compile. The spelling is also what the JSON
    // carries.
    static constexpr std::array<std::string_view, 4> names{"Desenvolvedor", "Revisor", "Testador", "Livre"};
};
template <>
struct EnumInfo<LinkMode> {
    // Same order as LinkMode. Adding an enumerator means raising the array size too; a size larger
    // than the list would leave empty names at the end.
    static constexpr std::array<std::string_view, 4> names{"manual", "forward", "review", "audit"};
};

// Reads every text it does not know as Livre.
struct LenientRole;

struct LinkConfig {
    std::string id;
    std::string source;
    std::string target;
    // Together with `enabled`, the defaults make a link that gives neither key manual and switched
    // off.
    LinkMode mode = LinkMode::manual;
    bool enabled = false;
    std::string instructions;
    std::string context;
    // Eight bits, so the range is 0 to 255; a larger number would not fit this member.
    std::uint8_t max_rounds = 3;
};

template <>
struct RecordInfo<LinkConfig> {
    static constexpr std::string_view name = "LinkConfig";
    // Only the id and the two ends are required. "mode" names no special codec, so the fallback
    // that "role" has does not apply here.
    static constexpr auto fields =
        std::make_tuple(required("id", &LinkConfig::id), required("source", &LinkConfig::source),
                        required("target", &LinkConfig::target), field("mode", &LinkConfig::mode),
                        field("enabled", &LinkConfig::enabled), field("instructions", &LinkConfig::instructions),
                        field("context", &LinkConfig::context), field("maxRounds", &LinkConfig::max_rounds));
};

struct ScheduleLink {
    std::string id;
    // Signed 64-bit, and 0 until a value is read.
    std::int64_t next = 0;
    bool enabled = false;
};

template <>
struct RecordInfo<ScheduleLink> {
    static constexpr std::string_view name = "ScheduleLink";
    static constexpr auto fields =
        std::make_tuple(required("id", &ScheduleLink::id), field("next", &ScheduleLink::next),
                        field("enabled", &ScheduleLink::enabled));
};

// One instance of an open workspace, coordinated or not.
struct AgentConfig {
    std::string id;
    std::string workspace_id;
    std::string name;
    std::string tool;
    std::string cwd;
    // The same value LenientRole falls back to, so an agent without a role and one with an unknown
    // role end up alike.
    Role role = Role::Livre;
    std::string instructions;
    bool bypass_permissions = false;
    std::string model;
    std::string effort;
    std::string account;
    std::vector<PoolAccount> account_pool;
    std::vector<PoolAccount> account_choices;
    bool lean_reads = false;
    // At most one memory link per agent, hence an optional, while the card lists below may hold
    // several entries or none.
    std::optional<MemoryLink> memory;
    std::vector<FolderLink> folders;
    std::vector<DatabaseLink> databases;
    std::vector<BrowserLink> browsers;
    std::vector<ApiLink> apis;
    std::vector<LogLink> logs;
    std::vector<DockerLink> dockers;
    std::vector<CodeLink> codes;
    bool board = false;
    bool board_record = false;
    // Has three states: true, false and not set. Testing it as a plain condition asks only whether
    // it is set, so read the value separately.
    std::optional<bool> fresh_per_task;
    bool worktree = false;
};

template <>
struct RecordInfo<AgentConfig> {
    static constexpr std::string_view name = "AgentConfig";
    // Five keys are required: id, workspaceId, name, tool and cwd. LenientRole is only declared at
    // this point; the tuple merely names it as the codec, and its definition is needed where the
    // record is actually read or written, in graph.cpp. A member added to AgentConfig stays out of
    // the JSON until it is listed here.
    static constexpr auto fields = std::make_tuple(
        required("id", &AgentConfig::id), required("workspaceId", &AgentConfig::workspace_id),
        required("name", &AgentConfig::name), required("tool", &AgentConfig::tool), required("cwd", &AgentConfig::cwd),
        field<LenientRole>("role", &AgentConfig::role), field("instructions", &AgentConfig::instructions),
        field("bypassPermissions", &AgentConfig::bypass_permissions), field("model", &AgentConfig::model),
        field("effort", &AgentConfig::effort), field("account", &AgentConfig::account),
        field("accountPool", &AgentConfig::account_pool), field("accountChoices", &AgentConfig::account_choices),
        field("leanReads", &AgentConfig::lean_reads), field("memory", &AgentConfig::memory),
        field("folders", &AgentConfig::folders), field("databases", &AgentConfig::databases),
        field("browsers", &AgentConfig::browsers), field("apis", &AgentConfig::apis), field("logs", &AgentConfig::logs),
        field("dockers", &AgentConfig::dockers), field("codes", &AgentConfig::codes),
        field("board", &AgentConfig::board), field("boardRecord", &AgentConfig::board_record),
        field("freshPerTask", &AgentConfig::fresh_per_task), field("worktree", &AgentConfig::worktree));
};

// The whole graph that agent_configure installs, replacing the previous one.
struct Graph {
    std::vector<AgentConfig> agents;
    std::vector<LinkConfig> links;
    std::vector<ScheduleLink> schedules;
};

template <>
struct RecordInfo<Graph> {
    static constexpr std::string_view name = "Graph";
    // An empty graph still has to state both lists, as in {"agents":[],"links":[]}; only
    // "schedules" may be left out.
    static constexpr auto fields = std::make_tuple(required("agents", &Graph::agents), required("links", &Graph::links),
                                                   field("schedules", &Graph::schedules));
};

// Whether an instance's API cards changed since its adapter started.
bool api_link_lists_equal(const std::vector<ApiLink>& a, const std::vector<ApiLink>& b);

}  // namespace kestrova::records

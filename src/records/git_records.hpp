/*
 * Carries the data of the git commands in plain structs, most with a RecordInfo beside them that
 * pairs JSON keys with members. Commit data starts as the RawCommit proposals in a Reply, is
 * listed in a CommitPlan, comes back from the user as CommitInput and ends as CreatedCommit
 * entries in a CommitOutcome. Records held by value or in a list are declared before their
 * holders, as PrChecks is before PullRequest. WorktreeMergeResult stands apart: it has a codec of
 * its own, defined in git_records.cpp.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/record/field.hpp"

// Repository status, pull requests, AI commit plans and worktree results.
namespace kestrova::records {

struct RepoStatus {
    std::string root;
    std::string name;
    std::string branch;  // empty on a detached HEAD
    // Empty when there is no value at all, so a reader can tell a missing upstream from a branch
    // level with it; `ahead` and `behind` at 0 do not settle that alone.
    std::optional<std::string> upstream;
    std::uint32_t ahead = 0;
    std::uint32_t behind = 0;
    std::uint32_t changes = 0;
    std::vector<std::string> paths;
};

template <>
struct RecordInfo<RepoStatus> {
    static constexpr std::string_view name = "RepoStatus";
    static constexpr auto fields =
        std::make_tuple(field("root", &RepoStatus::root), field("name", &RepoStatus::name),
                        field("branch", &RepoStatus::branch), field("upstream", &RepoStatus::upstream),
                        field("ahead", &RepoStatus::ahead), field("behind", &RepoStatus::behind),
                        field("changes", &RepoStatus::changes), field("paths", &RepoStatus::paths));
};

struct PrChecks {
    std::uint32_t passed = 0;
    std::uint32_t failed = 0;
    std::uint32_t pending = 0;
};

template <>
struct RecordInfo<PrChecks> {
    static constexpr std::string_view name = "PrChecks";
    static constexpr auto fields = std::make_tuple(
        field("passed", &PrChecks::passed), field("failed", &PrChecks::failed), field("pending", &PrChecks::pending));
};

struct PullRequest {
    std::uint64_t number = 0;
    std::string url;
    std::string title;
    std::string state;  // as the GitHub CLI reports it; "OPEN" is open
    // Kept apart from `state` because GitHub reports a draft as open too: "OPEN" with `draft` true
    // is a pull request not yet ready for review.
    bool draft = false;
    // Held by value, so it is present even without checks, with all three counts at 0.
    PrChecks checks;
};

template <>
struct RecordInfo<PullRequest> {
    static constexpr std::string_view name = "PullRequest";
    static constexpr auto fields =
        std::make_tuple(field("number", &PullRequest::number), field("url", &PullRequest::url),
                        field("title", &PullRequest::title), field("state", &PullRequest::state),
                        field("draft", &PullRequest::draft), field("checks", &PullRequest::checks));
};

struct PrContext {
    std::string root;
    std::string branch;
    std::string base;
    std::uint32_t ahead = 0;
    std::uint32_t unpushed = 0;
    std::uint32_t changes = 0;
    // Independent of `problem`: the type allows either, both or neither to be set, so a reader has
    // to test each one.
    std::optional<PullRequest> pr;
    std::optional<std::string> problem;  // why no pull request can be opened now
    std::string suggested;
};

template <>
struct RecordInfo<PrContext> {
    static constexpr std::string_view name = "PrContext";
    static constexpr auto fields = std::make_tuple(
        field("root", &PrContext::root), field("branch", &PrContext::branch), field("base", &PrContext::base),
        field("ahead", &PrContext::ahead), field("unpushed", &PrContext::unpushed),
        field("changes", &PrContext::changes), field("pr", &PrContext::pr), field("problem", &PrContext::problem),
        field("suggested", &PrContext::suggested));
};

struct PrRequest {
    std::string title;
    std::string body;
    bool draft = false;
    std::string base;
    std::string branch;  // empty keeps the current branch
};

template <>
struct RecordInfo<PrRequest> {
    static constexpr std::string_view name = "PrRequest";
    // Only `title` is declared required. A request may leave out the other keys, so code that uses
    // it must cope with an empty `base` or `body`.
    static constexpr auto fields = std::make_tuple(
        required("title", &PrRequest::title), field("body", &PrRequest::body), field("draft", &PrRequest::draft),
        field("base", &PrRequest::base), field("branch", &PrRequest::branch));
};

// One commit as the user reviewed it.
struct CommitInput {
    std::string message;
    std::vector<std::string> files;
};

template <>
struct RecordInfo<CommitInput> {
    static constexpr std::string_view name = "CommitInput";
    // Both keys are required here, unlike in RawCommit.
    static constexpr auto fields =
        std::make_tuple(required("message", &CommitInput::message), required("files", &CommitInput::files));
};

// One commit proposed by the AI planner; also how a plan lists its commits.
struct RawCommit {
    std::string message;
    std::string summary;
    std::vector<std::string> files;
};

template <>
struct RecordInfo<RawCommit> {
    static constexpr std::string_view name = "RawCommit";
    // No key is required, so the planner's output can lack a message, a summary or files. Whoever
    // turns a proposal into a commit has to check for empty members.
    static constexpr auto fields =
        std::make_tuple(field("message", &RawCommit::message), field("summary", &RawCommit::summary),
                        field("files", &RawCommit::files));
};

// The planner's answer.
struct Reply {
    std::vector<RawCommit> commits;
};

template <>
struct RecordInfo<Reply> {
    static constexpr std::string_view name = "Reply";
    static constexpr auto fields = std::make_tuple(field("commits", &Reply::commits));
};

struct PlanFile {
    std::string path;                     // the new path of a rename
    // Renaming a.txt to b.txt gives path "b.txt" and old_path "a.txt"; for an added or edited file
    // this stays unset.
    std::optional<std::string> old_path;  // set for a rename only
    std::string status;                   // the name-status letter
};

template <>
struct RecordInfo<PlanFile> {
    static constexpr std::string_view name = "PlanFile";
    // The key is "oldPath" while the member is old_path: JSON names are camelCase and the literal
    // alone decides them.
    static constexpr auto fields = std::make_tuple(
        field("path", &PlanFile::path), field("oldPath", &PlanFile::old_path), field("status", &PlanFile::status));
};

struct CommitPlan {
    std::string fingerprint;  // git_ai_commit must be given it back
    // Each file is a full PlanFile here, while the commits below name their files by plain
    // strings.
    std::vector<PlanFile> files;
    std::vector<RawCommit> commits;
};

template <>
struct RecordInfo<CommitPlan> {
    static constexpr std::string_view name = "CommitPlan";
    static constexpr auto fields =
        std::make_tuple(field("fingerprint", &CommitPlan::fingerprint), field("files", &CommitPlan::files),
                        field("commits", &CommitPlan::commits));
};

struct CreatedCommit {
    std::string hash;
    std::string message;
};

template <>
struct RecordInfo<CreatedCommit> {
    static constexpr std::string_view name = "CreatedCommit";
    static constexpr auto fields =
        std::make_tuple(field("hash", &CreatedCommit::hash), field("message", &CreatedCommit::message));
};

struct CommitOutcome {
    std::optional<std::string> base;  // none in a repository without commits
    // Separate from `error`, so the record can report commits already made together with the
    // failure that followed them.
    std::vector<CreatedCommit> created;
    bool pushed = false;
    std::optional<std::string> error;
    // A whole RepoStatus by value, which is why that struct has to be complete before this one.
    RepoStatus status;
};

template <>
struct RecordInfo<CommitOutcome> {
    static constexpr std::string_view name = "CommitOutcome";
    static constexpr auto fields =
        std::make_tuple(field("base", &CommitOutcome::base), field("created", &CommitOutcome::created),
                        field("pushed", &CommitOutcome::pushed), field("error", &CommitOutcome::error),
                        field("status", &CommitOutcome::status));
};

struct WorktreeStatus {
    std::string branch;
    std::string target;
    std::uint32_t ahead = 0;
    std::uint32_t changed = 0;
    std::uint32_t conflicts = 0;
};

template <>
struct RecordInfo<WorktreeStatus> {
    static constexpr std::string_view name = "WorktreeStatus";
    static constexpr auto fields =
        std::make_tuple(field("branch", &WorktreeStatus::branch), field("target", &WorktreeStatus::target),
                        field("ahead", &WorktreeStatus::ahead), field("changed", &WorktreeStatus::changed),
                        field("conflicts", &WorktreeStatus::conflicts));
};

// Written only, as a JSON value tagged by `outcome`.
struct WorktreeMergeResult {
    // The outcomes are distinct types so that each carries only its own data: a count for Merged,
    // paths for Conflicts, and no members for Nothing, which exists to be told apart by type.
    struct Merged {
        std::uint32_t commits = 0;
    };
    struct Nothing {};
    struct Conflicts {
        std::vector<std::string> files;
    };

    // A default-constructed result holds Merged with 0 commits, since that is the first
    // alternative. Set the outcome explicitly, or an unfinished result reads as a merge.
    std::variant<Merged, Nothing, Conflicts> outcome;
    std::string target;
};

// Declared here and defined in git_records.cpp. With this declaration, code that includes the
// header cannot instantiate the general Codec for this type by mistake; using the codec's members
// elsewhere fails to compile because the type is incomplete there.
template <>
struct Codec<WorktreeMergeResult>;

}  // namespace kestrova::records

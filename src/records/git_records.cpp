/*
 * Turns the git records into and out of JSON through the codec macros, and writes
 * WorktreeMergeResult by hand because its keys depend on which outcome its variant holds. The
 * handwritten codec has to stand above the explicit instantiation at the end, which needs its full
 * definition.
 */
#include "records/git_records.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {

template <>
struct Codec<WorktreeMergeResult> {
    // Merged with 3 commits and target "main" gives outcome "merged", commits 3 and target "main";
    // Nothing gives just outcome and target.
    template <class J>
    static J write(const WorktreeMergeResult& result) {
        J out = J::object();
        std::visit(
            [&](const auto& outcome) {
                using Outcome = std::remove_cvref_t<decltype(outcome)>;
                // The branch must be chosen at compile time: the lambda is instantiated for each
                // alternative, and Nothing has no `commits` or `files` to compile against. Outcome
                // is stripped of const and reference first, or no is_same_v test would match.
                if constexpr (std::is_same_v<Outcome, WorktreeMergeResult::Merged>) {
                    out["outcome"] = "merged";
                    out["commits"] = outcome.commits;
                } else if constexpr (std::is_same_v<Outcome, WorktreeMergeResult::Nothing>) {
                    out["outcome"] = "nothing";
                } else {
                    // Conflicts is whatever remains after the two tests, so a new alternative in
                    // the variant needs its own branch above this one.
                    out["outcome"] = "conflicts";
                    out["files"] = outcome.files;
                }
            },
            result.outcome);
        out["target"] = result.target;
        return out;
    }
};

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::RepoStatus);
KESTROVA_RECORD(kestrova::records::PrChecks);
KESTROVA_RECORD(kestrova::records::PullRequest);
KESTROVA_RECORD(kestrova::records::PrContext);
KESTROVA_RECORD(kestrova::records::PrRequest);
KESTROVA_RECORD(kestrova::records::CommitInput);
KESTROVA_RECORD(kestrova::records::RawCommit);
KESTROVA_RECORD(kestrova::records::Reply);
KESTROVA_RECORD(kestrova::records::PlanFile);
KESTROVA_RECORD(kestrova::records::CommitPlan);
KESTROVA_RECORD(kestrova::records::CreatedCommit);
KESTROVA_RECORD(kestrova::records::CommitOutcome);
KESTROVA_RECORD(kestrova::records::WorktreeStatus);
// Written only: the value form is its one operation.
template nlohmann::json kestrova::records::to_value<kestrova::records::WorktreeMergeResult>(
    const kestrova::records::WorktreeMergeResult&);

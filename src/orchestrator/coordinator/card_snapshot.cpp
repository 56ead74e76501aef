/*
 * Copies the settings that call for a new setup out of a configuration, blanking the API and log
 * fields that do not, and compares two such copies. The fields are listed by hand in both
 * functions, so a new one has to go into the struct, the copy and the comparison.
 */
#include "orchestrator/coordinator/card_snapshot.hpp"

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"

namespace kestrova::orchestrator {

namespace {

// The card is taken by value, so the blanking hits a copy and the configuration keeps its headers
// and auth.
records::ApiLink reduced(records::ApiLink card) {
    card.headers.clear();
    card.requests.clear();
    card.auth = {};
    return card;
}

records::LogLink reduced(records::LogLink card) {
    card.cwd.clear();
    card.errors.clear();
    card.notify = false;
    return card;
}

template <class T>
std::vector<T> reduced_list(const std::vector<T>& cards) {
    std::vector<T> copies;
    copies.reserve(cards.size());
    for (const auto& card : cards) copies.push_back(reduced(card));
    return copies;
}

// The records have no operator==; their JSON forms hold every field.
template <class T>
bool same(const T& a, const T& b) {
    return records::to_value(a) == records::to_value(b);
}

}  // namespace

CardSnapshot card_snapshot_of(const records::AgentConfig& config) {
    // The values are positional and must follow the member order of CardSnapshot: two neighbouring
    // flags swapped would still compile.
    return {config.model,
            config.effort,
            config.memory,
            config.folders,
            config.databases,
            config.browsers,
            reduced_list(config.apis),
            reduced_list(config.logs),
            config.dockers,
            config.codes,
            config.lean_reads,
            config.board,
            config.board && config.board_record};
}

bool card_snapshots_equal(const CardSnapshot& a, const CardSnapshot& b) {
    return a.model == b.model && a.effort == b.effort && same(a.memory, b.memory) && same(a.folders, b.folders) &&
           same(a.databases, b.databases) && same(a.browsers, b.browsers) && a.apis == b.apis && same(a.logs, b.logs) &&
           same(a.dockers, b.dockers) && same(a.codes, b.codes) && a.lean_reads == b.lean_reads && a.board == b.board &&
           a.board_record == b.board_record;
}

}  // namespace kestrova::orchestrator

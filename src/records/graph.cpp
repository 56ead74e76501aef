/*
 * Supplies the codecs for the coordinator's graph, along with the tolerant reader for roles and
 * the comparison of API link lists. LenientRole must be complete before the macro for AgentConfig,
 * whose "role" field names it.
 */
#include "records/graph.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {

struct LenientRole {
    template <class Node>
    static Role read(const Node& node) {
        // "Revisor" yields Role::Revisor; a text that matches none of the four names, such as
        // "Chefe", yields no value and falls back to Livre.
        return enum_from_text<Role>(enum_variant_text(node)).value_or(Role::Livre);
    }
    template <class J>
    static J write(Role role) {
        // Writing needs no leniency, so it goes through the ordinary Role codec.
        return Codec<Role>::write<J>(role);
    }
};

// Compares length first, then element by element, so the same cards in another order count as
// different. Two empty lists are equal.
bool api_link_lists_equal(const std::vector<ApiLink>& a, const std::vector<ApiLink>& b) { return a == b; }

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::AgentConfig);
KESTROVA_RECORD(kestrova::records::Graph);
KESTROVA_RECORD(kestrova::records::LinkConfig);
KESTROVA_RECORD(kestrova::records::ScheduleLink);

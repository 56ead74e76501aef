#include "records/graph.hpp"

#include "base/record/codec.hpp"

namespace kestrova::records {

struct LenientRole {
    template <class Node>
    static Role read(const Node& node) {
        return enum_from_text<Role>(enum_variant_text(node)).value_or(Role::Livre);
    }
    template <class J>
    static J write(Role role) {
        return Codec<Role>::write<J>(role);
    }
};

}  // namespace kestrova::records

KESTROVA_RECORD(kestrova::records::LinkConfig);
KESTROVA_RECORD(kestrova::records::ScheduleLink);

#pragma once

#include <cstdint>

namespace kestrova::storage {

// How much a snapshot holds, counted without checking it.
struct WorkspaceCounts {
    std::uint64_t workspaces = 0;
    std::uint64_t nodes = 0;
    std::uint64_t edges = 0;

    bool operator==(const WorkspaceCounts&) const = default;
};

}  // namespace kestrova::storage

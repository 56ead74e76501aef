#pragma once

#include <cstdint>
#include <string>

// A linked card that an agent reads through a cheaper sub-agent instead of
// reading it itself, as the launch setup hands it to the consultation servers.
namespace kestrova::records {

enum class ConsultKind : std::uint8_t { folder = 0, database = 1, memory = 2 };

struct SubAgentCard {
    std::string id;  // "memory" for the memory card
    std::string title;
    std::string detail;
    std::string tool;
    std::string model;
    std::string effort;
    ConsultKind kind = ConsultKind::folder;
};

}  // namespace kestrova::records

#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "project_cards/log_cards.hpp"
#include "records/log_database_links.hpp"
#include "tests/support/wait_until.hpp"

// Shared by the log card tests: cards as the page sends them and a bounded
// wait on a condition.
namespace kestrova::project_cards::test {

using test_support::wait_until;

inline records::LogLink command_card(const std::string& id, const std::string& command, const std::string& cwd = "") {
    records::LogLink card;
    card.id = id;
    card.name = "Servidor";
    card.source = "command";
    card.command = command;
    card.cwd = cwd;
    return card;
}

inline records::LogLink file_card(const std::string& id, const std::string& path) {
    records::LogLink card;
    card.id = id;
    card.name = "Arquivo";
    card.source = "file";
    card.path = path;
    return card;
}

// The texts of the card's kept lines, oldest first.
inline std::vector<std::string> texts(const LogCards& cards, const std::string& id) {
    std::vector<std::string> out;
    if (auto card = cards.lookup(id))
        for (const auto& line : log_lines_since(*card).lines) out.push_back(line.text);
    return out;
}

inline bool has_line(const LogCards& cards, const std::string& id, const std::string& text) {
    for (const auto& line : texts(cards, id))
        if (line == text) return true;
    return false;
}

}  // namespace kestrova::project_cards::test

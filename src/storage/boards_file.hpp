#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "records/board.hpp"

// "boards.json": every workspace's board, {"boards": {id: Board}, "version": 1},
// two-space indented with members in byte order.
namespace kestrova::storage {

enum class BoardsFileState {
    missing,     // no such file: boards start empty
    unreadable,  // it is there but cannot be read: it must not be overwritten
    bad,         // read, but not UTF-8 JSON holding boards: it is set aside
    ok,
};

struct BoardsFileRead {
    BoardsFileState state = BoardsFileState::missing;
    records::BoardsMap boards;  // when ok, cost lines already cleaned
};

BoardsFileRead boards_file_read(const std::filesystem::path& file);

// The file's bytes for these boards.
std::string boards_file_text(const records::BoardsMap& boards);

// Renames the file to "boards.json.bak", or to "boards.json.bak-<now_ms>" when
// that name is taken, so an earlier copy is never replaced. Failures are
// ignored: the file then stays where it is.
void boards_file_set_aside(const std::filesystem::path& file, std::uint64_t now_ms);

}  // namespace kestrova::storage

/*
 * Reads and writes the JSON form of the boards and moves a damaged file out of the way. Reading
 * sorts its outcome into missing, unreadable, bad or ok, so the caller can tell a file to keep
 * from one to set aside.
 */
#include "storage/boards_file.hpp"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>

#include <nlohmann/json.hpp>

#include "base/record/json_text.hpp"
#include "base/record/record_io.hpp"
#include "base/utf8.hpp"
#include "storage/board_rules.hpp"
#include "storage/file_bytes.hpp"
#include "storage/storage_error.hpp"

namespace kestrova::storage {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// RENAME_NOREPLACE makes the kernel refuse an existing target in the same step, so no separate
// existence check can go stale.
bool rename_unless_taken(const fs::path& from, const fs::path& to) {
    return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0;
}

}  // namespace

BoardsFileRead boards_file_read(const fs::path& file) {
    std::optional<std::string> bytes;
    try {
        bytes = read_file_bytes(file);
    } catch (const StorageError&) {
        return {BoardsFileState::unreadable, {}};
    }
    if (!bytes) return {BoardsFileState::missing, {}};
    if (!utf8_valid(*bytes)) return {BoardsFileState::bad, {}};
    try {
        const records::ParsedText parsed = records::parse_json_text(*bytes);
        const json top = records::text_node_to_value(parsed.root);
        // A top level that is no object, or has no "boards", becomes null here and fails the next
        // test as bad.
        const json boards = top.is_object() && top.contains("boards") ? top["boards"] : json();
        if (!boards.is_object()) return {BoardsFileState::bad, {}};
        BoardsFileRead read{BoardsFileState::ok, records::from_value_ref<records::BoardsMap>(boards)};
        for (auto& [id, board] : read.boards) board_cost_suffix_clean(board);
        return read;
    } catch (const records::ReadError&) {
        return {BoardsFileState::bad, {}};
    }
}

std::string boards_file_text(const records::BoardsMap& boards) {
    const json file{{"boards", records::to_value(boards)}, {"version", 1}};
    // With `replace`, invalid UTF-8 in a text becomes a replacement character; the default handler
    // would throw and stop the save.
    return file.dump(2, ' ', false, json::error_handler_t::replace);
}

void boards_file_set_aside(const fs::path& file, std::uint64_t now_ms) {
    fs::path backup = file;
    backup += ".bak";
    // Only a taken name leads to a second try: with boards.json.bak present and now_ms 1700, the
    // file becomes boards.json.bak-1700. After another error it stays where it is.
    if (rename_unless_taken(file, backup) || errno != EEXIST) return;
    backup += "-" + std::to_string(now_ms);
    rename_unless_taken(file, backup);
}

}  // namespace kestrova::storage

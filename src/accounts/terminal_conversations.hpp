#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A terminal runs its tool as a plain process: the conversation it chose is
// found from the files the tool keeps in the account folder.
namespace kestrova::accounts {

struct ConversationFile {
    std::string id;
    std::filesystem::path path;
};

// Claude Code's conversation id from its process file, sessions/<pid>.json.
std::optional<std::string> claude_session_id_for_pid(const std::string& dir, std::uint32_t pid);

// The Codex conversation files below <dir>/sessions, down to 4 levels; a
// file's id is the UUID that ends its name before ".jsonl".
std::vector<ConversationFile> codex_session_files(const std::string& dir);

// The working folder ("payload"."cwd") of a Codex conversation's first line.
std::optional<std::string> codex_session_cwd(const std::filesystem::path& file);

// The ids of the Codex conversations already in the account folder.
std::set<std::string> codex_session_files_snapshot(const std::string& dir);

// The one Codex conversation of the working folder ("" for any) that appeared
// since the snapshot; the fallback when there is none or more than one.
std::optional<std::string> codex_session_id_find(const std::string& dir, const std::set<std::string>& snapshot,
                                                 const std::string& cwd, std::optional<std::string> fallback);

}  // namespace kestrova::accounts

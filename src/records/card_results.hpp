#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/record/field.hpp"

// What the code, browser, folder and IDE commands answer (Docker's: docker_results.hpp).
// The back end writes these records as compact JSON and never reads them back.
namespace kestrova::records {

// ---- folders --------------------------------------------------------------

struct FolderSummary {
    bool exists = false;
    bool is_file = false;
    std::uint64_t files = 0;
    bool truncated = false;  // the walk stopped at its limit: more files than `files`
    std::vector<std::string> names;
    std::uint64_t pdfs = 0;
    std::uint64_t indexed = 0;  // PDFs whose extracted text is in the cache
};

template <>
struct RecordInfo<FolderSummary> {
    static constexpr std::string_view name = "FolderSummary";
    static constexpr auto fields =
        std::make_tuple(field("exists", &FolderSummary::exists), field("isFile", &FolderSummary::is_file),
                        field("files", &FolderSummary::files), field("truncated", &FolderSummary::truncated),
                        field("names", &FolderSummary::names), field("pdfs", &FolderSummary::pdfs),
                        field("indexed", &FolderSummary::indexed));
};

struct FolderIndex {
    std::uint64_t pdfs = 0;
    std::uint64_t indexed = 0;
    std::uint64_t failed = 0;  // extractions that failed: no text kept, tried again next time
    std::string problem;       // why, for the first of them; empty when none failed
};

template <>
struct RecordInfo<FolderIndex> {
    static constexpr std::string_view name = "FolderIndex";
    static constexpr auto fields =
        std::make_tuple(field("pdfs", &FolderIndex::pdfs), field("indexed", &FolderIndex::indexed),
                        field("failed", &FolderIndex::failed), field("problem", &FolderIndex::problem));
};

// ---- code cards ---------------------------------------------------------------

struct RecentChange {
    std::string path;
    std::string status;          // two-character short status ("??" for untracked)
    std::uint64_t modified = 0;  // ms since the Unix epoch
};

template <>
struct RecordInfo<RecentChange> {
    static constexpr std::string_view name = "RecentChange";
    static constexpr auto fields =
        std::make_tuple(field("path", &RecentChange::path), field("status", &RecentChange::status),
                        field("modified", &RecentChange::modified));
};

struct CodeSummary {
    bool exists = false;
    std::string name;
    std::string branch;  // empty when detached or not a repository
    bool repository = false;
    std::uint64_t changes = 0;
    std::vector<RecentChange> recent;
};

template <>
struct RecordInfo<CodeSummary> {
    static constexpr std::string_view name = "CodeSummary";
    static constexpr auto fields =
        std::make_tuple(field("exists", &CodeSummary::exists), field("name", &CodeSummary::name),
                        field("branch", &CodeSummary::branch), field("repository", &CodeSummary::repository),
                        field("changes", &CodeSummary::changes), field("recent", &CodeSummary::recent));
};

enum class FileKind { text, binary, large };

template <>
struct EnumInfo<FileKind> {
    static constexpr std::array<std::string_view, 3> names{"text", "binary", "large"};
};

struct CodeFile {
    std::string path;
    FileKind kind = FileKind::text;
    std::string text;  // the content when `kind` is text; empty otherwise
    std::uint64_t size = 0;
    std::uint64_t modified = 0;  // ms since the Unix epoch
    bool sensitive = false;      // the name marks it as holding secrets
};

template <>
struct RecordInfo<CodeFile> {
    static constexpr std::string_view name = "CodeFile";
    static constexpr auto fields =
        std::make_tuple(field("path", &CodeFile::path), field("kind", &CodeFile::kind), field("text", &CodeFile::text),
                        field("size", &CodeFile::size), field("modified", &CodeFile::modified),
                        field("sensitive", &CodeFile::sensitive));
};

enum class ChangeKind { added, modified, deleted };

template <>
struct EnumInfo<ChangeKind> {
    static constexpr std::array<std::string_view, 3> names{"added", "modified", "deleted"};
};

struct LineMark {
    std::uint64_t line = 0;  // counted from 1
    ChangeKind mark = ChangeKind::added;
};

template <>
struct RecordInfo<LineMark> {
    static constexpr std::string_view name = "LineMark";
    static constexpr auto fields = std::make_tuple(field("line", &LineMark::line), field("mark", &LineMark::mark));
};

struct CodeDiff {
    bool tracked = false;
    bool untracked = false;
    std::string diff;
    std::vector<LineMark> marks;
};

template <>
struct RecordInfo<CodeDiff> {
    static constexpr std::string_view name = "CodeDiff";
    static constexpr auto fields =
        std::make_tuple(field("tracked", &CodeDiff::tracked), field("untracked", &CodeDiff::untracked),
                        field("diff", &CodeDiff::diff), field("marks", &CodeDiff::marks));
};

struct SearchMatch {
    std::string path;
    std::uint64_t line = 0;  // 0 when the hit names a file without a line
    std::string text;
};

template <>
struct RecordInfo<SearchMatch> {
    static constexpr std::string_view name = "SearchMatch";
    static constexpr auto fields = std::make_tuple(field("path", &SearchMatch::path), field("line", &SearchMatch::line),
                                                   field("text", &SearchMatch::text));
};

// ---- browser cards and IDEs -----------------------------------------------------

struct DevtoolsEndpoint {
    std::uint16_t port = 0;  // remote-debugging port on the loopback address
    std::string ws;          // the DevTools WebSocket address
};

template <>
struct RecordInfo<DevtoolsEndpoint> {
    static constexpr std::string_view name = "DevtoolsEndpoint";
    static constexpr auto fields =
        std::make_tuple(field("port", &DevtoolsEndpoint::port), field("ws", &DevtoolsEndpoint::ws));
};

struct IdeEntry {
    std::string label;
    std::string path;  // the executable; passed back as `ide` of ide_open
};

template <>
struct RecordInfo<IdeEntry> {
    static constexpr std::string_view name = "IdeEntry";
    static constexpr auto fields = std::make_tuple(field("label", &IdeEntry::label), field("path", &IdeEntry::path));
};

}  // namespace kestrova::records

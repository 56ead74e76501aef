#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/field.hpp"

// A workspace's kanban board as commands return it, the board event carries it and
// the boards file stores it. The records check nothing across fields: ids, columns
// and limits are the board store's business.
namespace kestrova::records {

enum class Priority { low, medium, high };

template <>
struct EnumInfo<Priority> {
    static constexpr std::array<std::string_view, 3> names{"low", "medium", "high"};
};

// Who created or changed something; an empty `agent` is the user.
struct Author {
    std::string agent;
    std::string name;
};

template <>
struct RecordInfo<Author> {
    static constexpr std::string_view name = "Author";
    static constexpr auto fields = std::make_tuple(field("agent", &Author::agent), field("name", &Author::name));
};

struct Column {
    std::string id;
    std::string name;
    bool final = false;
};

template <>
struct RecordInfo<Column> {
    static constexpr std::string_view name = "Column";
    static constexpr auto fields =
        std::make_tuple(required("id", &Column::id), required("name", &Column::name), field("final", &Column::final));
};

struct Comment {
    std::string id;
    Author author;
    std::string text;
    std::uint64_t at = 0;
};

template <>
struct RecordInfo<Comment> {
    static constexpr std::string_view name = "Comment";
    static constexpr auto fields = std::make_tuple(required("id", &Comment::id), required("author", &Comment::author),
                                                   required("text", &Comment::text), required("at", &Comment::at));
};

// A card's move between columns, by column names (`from` is empty when the old
// column was not found).
struct Movement {
    std::string from;
    std::string to;
    Author author;
    std::uint64_t at = 0;
};

template <>
struct RecordInfo<Movement> {
    static constexpr std::string_view name = "Movement";
    static constexpr auto fields =
        std::make_tuple(required("from", &Movement::from), required("to", &Movement::to),
                        required("author", &Movement::author), required("at", &Movement::at));
};

struct Card {
    std::string id;
    std::string title;
    std::string description;
    Priority priority = Priority::medium;
    std::string column;
    std::string assignee;
    Author author;
    std::uint64_t created = 0;
    std::string task;
    std::vector<Comment> comments;
    std::vector<Movement> history;
    // When the user last typed into the title and the description (ms since the
    // Unix epoch, by the page's edit clock), by field name; and the times of the
    // edits there that a later one replaced without sight of them, the last 16
    // (board_rules): the page that made one says so, whichever board it reads
    // next.
    std::map<std::string, std::uint64_t> edited;
    std::map<std::string, std::vector<std::uint64_t>> replaced;
};

template <>
struct RecordInfo<Card> {
    static constexpr std::string_view name = "Card";
    static constexpr auto fields = std::make_tuple(
        required("id", &Card::id), required("title", &Card::title), field("description", &Card::description),
        field("priority", &Card::priority), required("column", &Card::column), field("assignee", &Card::assignee),
        field("author", &Card::author), field("created", &Card::created), field("task", &Card::task),
        field("comments", &Card::comments), field("history", &Card::history), field("edited", &Card::edited),
        field("replaced", &Card::replaced));
};

struct Board {
    std::vector<Column> columns;
    std::vector<Card> cards;
};

template <>
struct RecordInfo<Board> {
    static constexpr std::string_view name = "Board";
    static constexpr auto fields = std::make_tuple(required("columns", &Board::columns), field("cards", &Board::cards));
};

// Every workspace's board by workspace id, as the boards file holds it.
using BoardsMap = std::map<std::string, Board>;

}  // namespace kestrova::records

#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

// One card's secret fields as a copy of them knows them, each with the time
// it was given, so that copies (the keyring's, the private file's, what this
// run holds, a page's) join field by field: each field keeps its newest
// value, and a copy that does not know a field says nothing about it.
//
// Stored, a copy is a JSON object of its fields by key (see card_secrets.hpp),
// written at the newest of their times (the keyring's `written`, the private
// file's "written"). "at": {key: ms} gives the values given earlier than that;
// "unread": true marks a copy that does not know every field of its card.
// In such a copy a blank field says something (its removal) only where "at"
// gives its time: copies of earlier builds left the fields they lacked blank.
// A copy without the mark knows every field, those it does not list blank,
// and its blanks as of the copy.
namespace kestrova::storage {

struct SecretField {
    std::string value;  // "": removed
    std::uint64_t at = 0;
    bool operator==(const SecretField&) const = default;
};

struct SecretFields {
    std::map<std::string, SecretField> fields;
    // Set when the copy knew its card whole: a field it does not list was
    // blank as of then.
    std::optional<std::uint64_t> whole;
    bool operator==(const SecretFields&) const = default;

    // What the copy knows of the field: listed, or blank in a whole copy.
    std::optional<SecretField> find(const std::string& key) const;
    // Whether it knows each of `keys`.
    bool knows(const std::set<std::string>& keys) const;
    // The newest time it knows.
    std::uint64_t written() const;
};

// A stored copy read at `written` (0: not known); text that is no object
// says nothing.
SecretFields secret_fields_of(const std::string& text, std::uint64_t written);

// An entry the vault holds none of, as of `at`: every field blank.
SecretFields secret_fields_none(std::uint64_t at);

// Joins `other` into `into`, field by field: the newer value stays; of two of
// one time, a value over a removal, and the greater of two values, whichever
// copy is joined into the other.
void secret_fields_join(SecretFields& into, const SecretFields& other);

// The copy as stored, of `keys` (its card's fields) when given, else of every
// field it lists; with the time it is written at.
struct SecretText {
    std::string text;
    std::uint64_t written = 0;
};
SecretText secret_fields_text(const SecretFields& copy, const std::set<std::string>* keys = nullptr);

// Whether the copy knows every one of `keys` and each is blank: nothing of
// the card is left to keep.
bool secret_fields_all_blank(const SecretFields& copy, const std::set<std::string>& keys);

}  // namespace kestrova::storage

#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/record/read_error.hpp"

// Reading and writing any record, list of records or enumeration by its JSON form.
// Each record's source instantiates these for the record and its list.
namespace kestrova::records {

// From a JSON value held by reference (command arguments) or owned (a parsed
// file): objects walked in key byte order. Throws ReadError.
template <class T>
T from_value_ref(const nlohmann::json& value);

// From JSON text: members in text order, a repeated field fails, messages end with
// " at line L column C". Throws ReadError.
template <class T>
T from_json_text(std::string_view text);

// Compact text, keys in declared order, appended to `out`.
template <class T>
void write_json(std::string& out, const T& value);

// Two-space indented text, keys in declared order, appended to `out`.
template <class T>
void write_json_pretty(std::string& out, const T& value);

// A JSON value: its objects list their keys in byte order when written.
template <class T>
nlohmann::json to_value(const T& value);

}  // namespace kestrova::records

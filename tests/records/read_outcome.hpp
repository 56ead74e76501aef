#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"

// What a read gives, as one comparable text: the record written back as compact
// text, or the reader's message.
namespace kestrova::records {

template <class T>
std::string read_value(std::string_view json) {
    try {
        std::string out;
        write_json(out, from_value_ref<T>(nlohmann::json::parse(json)));
        return out;
    } catch (const ReadError& e) {
        return e.what();
    }
}

template <class T>
std::string read_text(std::string_view text) {
    try {
        std::string out;
        write_json(out, from_json_text<T>(text));
        return out;
    } catch (const ReadError& e) {
        return e.what();
    }
}

// Only the reader's message; "(read)" when the value was read.
template <class T>
std::string message_of(const nlohmann::json& value) {
    try {
        from_value_ref<T>(value);
    } catch (const ReadError& e) {
        return e.what();
    }
    return "(read)";
}

// One case of a table of failing reads: the reader, the JSON text and its message.
struct FailureRow {
    const char* name;
    std::string (*read)(const nlohmann::json&);
    const char* input;
    const char* message;
};

// A read record as its value form, which holds every field.
template <class T>
nlohmann::json read_as_value(const nlohmann::json& value) {
    return to_value(from_value_ref<T>(value));
}

}  // namespace kestrova::records

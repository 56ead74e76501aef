#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"

// What a read gives, as one comparable text: the record written back as compact
// text, or the reader's message.
namespace kestrova::records {

// A record written as compact text.
template <class T>
std::string compact(const T& value) {
    std::string out;
    write_json(out, value);
    return out;
}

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

// One case of a table of reads from text: the reader, the JSON text and what
// read_value or read_text gives.
struct TextReadRow {
    const char* name;
    std::string (*read)(std::string_view);
    const char* input;
    const char* expected;
};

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

// One case of a table of reads compared through the value form.
struct ValueReadRow {
    const char* name;
    nlohmann::json (*read)(const nlohmann::json&);
    const char* input;
    const char* expected;
};

// A read record as compact text, so a row states every field; a failed read throws.
template <class T>
std::string read_as_text(const nlohmann::json& value) {
    return compact(from_value_ref<T>(value));
}
using TextReader = std::string (*)(const nlohmann::json&);

}  // namespace kestrova::records

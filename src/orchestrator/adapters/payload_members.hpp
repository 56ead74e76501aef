#pragma once

#include <string>

#include <nlohmann/json.hpp>

// Adapter payloads are read leniently: a member that is missing or of
// another type never fails the handling.
namespace kestrova::orchestrator {

// The payload's member, or null.
inline nlohmann::json member_or_null(const nlohmann::json& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it == payload.end() ? nlohmann::json() : *it;
}

// The payload member when it is a text.
inline const std::string* text_member(const nlohmann::json& payload, const char* key) {
    if (!payload.is_object()) return nullptr;
    auto it = payload.find(key);
    return it != payload.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace kestrova::orchestrator

// The workspaces the keyring window tests start from: cards whose tokens the
// keyring keeps.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kestrova::shell::testing {

// An API card, as the page makes one, holding a token.
inline nlohmann::json api_card(const std::string& id, const std::string& token) {
    using nlohmann::json;
    return {{"id", id},
            {"position", {{"x", 40}, {"y", 40}}},
            {"links", json::array()},
            {"size", {{"width", 640}, {"height", 500}}},
            {"name", "Pedidos"},
            {"baseUrl", "https://api.example"},
            {"description", ""},
            {"headers", json::array()},
            {"auth", {{"kind", "bearer"}, {"token", token}, {"user", ""}, {"password", ""}, {"header", ""}}},
            {"write", false},
            {"production", false},
            {"requests", json::array()}};
}

// The workspace "Loja" with two API cards, each holding a token.
inline nlohmann::json workspaces_with_tokens() {
    using nlohmann::json;
    json workspace{{"id", "w1"},
                   {"name", "Loja"},
                   {"cwd", "/"},
                   {"instructions", ""},
                   {"nodes", json::array()},
                   {"edges", json::array()},
                   {"apis", {api_card("api:a1", "tok-guardado"), api_card("api:a2", "tok-outro")}}};
    return {{"version", 1}, {"global", ""}, {"workspaces", {workspace}}};
}

}  // namespace kestrova::shell::testing

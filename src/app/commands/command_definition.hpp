#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/app_handle.hpp"

// One row of the command table and what a handler receives.
namespace kestrova::app {

enum class RunKind { at_once, task };

// Values the dispatcher supplies beside the JSON arguments.
enum Supplied : unsigned {
    supplies_nothing = 0,
    supplies_terminals = 1u << 0,
    supplies_pending_update = 1u << 1,
    supplies_assistant = 1u << 2,
    supplies_workspace_store = 1u << 3,
    supplies_coordinator = 1u << 4,
    supplies_app_handle = 1u << 5,
};

// A raw request body with its headers (attachment_save).
struct RawBody {
    std::vector<std::uint8_t> bytes;
    std::map<std::string, std::string> headers;
};

// The arguments of one call, read by the table, in table order.
class Args {
public:
    void add(std::string_view key, std::any value) { values_.emplace_back(key, std::move(value)); }

    // The value read for `key`; T is the kind's C++ type (see argument_kinds.hpp).
    template <class T>
    const T& get(std::string_view key) const {
        for (const auto& [k, v] : values_)
            if (k == key) return std::any_cast<const T&>(v);
        throw std::out_of_range("no argument " + std::string(key));
    }

    std::size_t size() const { return values_.size(); }

private:
    std::vector<std::pair<std::string_view, std::any>> values_;
};

struct CommandCall {
    std::string_view name;
    const Args& args;
    AppHandle app;
    // The raw body when the page sent one instead of an argument object.
    const RawBody* raw = nullptr;
};

// Returns the result as JSON text ("null" for nothing); fails by throwing
// CommandError.
using Handler = std::function<std::string(const CommandCall&)>;

enum class Presence { required, optional, channel };

struct ArgSpec {
    std::string_view key;
    std::string_view kind;  // as the page's contract names it
    Presence presence = Presence::required;
    // Reads a present value (and null for an absent optional one); throws
    // records::ReadError. Unused for channels.
    std::any (*read)(const nlohmann::json&) = nullptr;
};

struct CommandSpec {
    std::string_view name;
    std::vector<ArgSpec> args;
    unsigned supplied = supplies_nothing;
    RunKind run = RunKind::task;
    std::string_view result;
    // The handler takes the whole raw request instead of named arguments.
    bool raw_body = false;
    Handler handler{};
};

}  // namespace kestrova::app

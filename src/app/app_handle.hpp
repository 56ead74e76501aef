#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>

#include <nlohmann/json_fwd.hpp>

#include "app/frontend.hpp"

namespace kestrova::app {

// The events the page listens to.
bool is_app_event(std::string_view name);

// The application handle: a cheap copy that reaches the front end and the managed
// states. Thread-safe. Once the front end has been let go (the program is
// ending), its emits do nothing.
class AppHandle {
public:
    explicit AppHandle(Frontend& frontend);

    // Emits one of the events the page listens to; the payload's object keys
    // come out in byte order. Throws std::invalid_argument for any other event
    // name.
    void emit(std::string_view event, const nlohmann::json& payload) const;
    // Same, with the payload already written as JSON text (keys in declared order).
    void emit_json_text(std::string_view event, std::string payload) const;
    // Whether a page takes events now (false once the front end is let go).
    bool page_open() const;

    // Registers a managed state by its type; a second state of one type is refused
    // (std::logic_error).
    template <class T>
    void manage(std::shared_ptr<T> state) const {
        put(typeid(T), std::static_pointer_cast<void>(std::move(state)));
    }

    // The managed state of type T, or nullptr when none is registered.
    template <class T>
    std::shared_ptr<T> state() const {
        return std::static_pointer_cast<T>(get(typeid(T)));
    }

private:
    struct Core {
        explicit Core(std::shared_ptr<FrontendLink> f) : frontend(std::move(f)) {}
        const std::shared_ptr<FrontendLink> frontend;
        std::mutex mutex;
        std::unordered_map<std::type_index, std::shared_ptr<void>> states;
    };

    void put(std::type_index type, std::shared_ptr<void> state) const;
    std::shared_ptr<void> get(std::type_index type) const;

    std::shared_ptr<Core> core_;
};

}  // namespace kestrova::app

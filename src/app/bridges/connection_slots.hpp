#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>

// The bounded connections of a loopback server that any local process can
// reach. A connection holds its slot unauthenticated until it shows the
// token; when every slot is taken, a newcomer closes the oldest one that has
// not, so idle sockets of another process never lock the real client out.
namespace kestrova::app {

// A real client sends its request as soon as it connects; a few seconds still
// cover a loaded machine, and a silent socket holds nothing for long.
inline constexpr std::chrono::seconds kRequestDeadline{3};

class ConnectionSlots {
public:
    class Slot;

    explicit ConnectionSlots(std::size_t capacity);
    ~ConnectionSlots();
    ConnectionSlots(const ConnectionSlots&) = delete;
    ConnectionSlots& operator=(const ConnectionSlots&) = delete;

    // Thread-safe. A slot for a newly accepted connection, not yet
    // authenticated. When all are taken, the oldest unauthenticated connection
    // gives its slot up first: its `close` runs here, under the table's lock,
    // so a `close` only closes its socket (or posts that) and touches no slot.
    // Null when every slot is authenticated: the newcomer is to be closed.
    std::unique_ptr<Slot> take(std::function<void()> close);

private:
    struct Table;
    std::shared_ptr<Table> table_;
};

// A connection's hold on its slot. Destroying it frees the slot; after that
// its `close` is never called. Thread-safe; it may outlive the table.
class ConnectionSlots::Slot {
public:
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

    // The connection showed the token: from now on no newcomer takes its slot
    // and its `close` is never called. False when the slot was already given
    // up to a newcomer, whose `close` is closing the connection.
    bool authenticate();

private:
    friend class ConnectionSlots;
    Slot(std::shared_ptr<Table> table, std::function<void()> close);

    std::shared_ptr<Table> table_;
    std::function<void()> close_;
    std::list<Slot*>::iterator position_;
    bool listed_ = false;
    bool authenticated_ = false;
};

}  // namespace kestrova::app

#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/guarded.hpp"
#include "platform/event_loop.hpp"
#include "platform/pty.hpp"
#include "terminals/input_queue.hpp"
#include "terminals/terminal_size.hpp"
#include "terminals/terminal_stream.hpp"

// The managed state of the running terminals: at most one per instance id.
namespace kestrova::terminals {

// Set by the kill. The one shared object also names its session: a terminal
// acts on a table entry only when the entry holds the very flag it holds, so
// a replaced terminal never touches its successor.
using EndedFlag = std::shared_ptr<std::atomic<bool>>;

// One running terminal, owned by the table. Dropping it closes its input
// queue (what is queued is still written) and lets go of its side of the terminal.
struct TerminalSession {
    TerminalSession(std::shared_ptr<InputQueue> input_queue, std::optional<std::uint32_t> pid,
                    std::shared_ptr<platform::PtyMaster> pty_master, std::shared_ptr<TerminalSize> page_size,
                    platform::SessionKiller session_killer, EndedFlag ended_flag,
                    std::shared_ptr<TerminalStream> output_stream)
        : input(std::move(input_queue)),
          process_id(pid),
          master(std::move(pty_master)),
          size(std::move(page_size)),
          killer(std::move(session_killer)),
          ended(std::move(ended_flag)),
          stream(std::move(output_stream)) {}
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession() { input->close_senders(); }

    std::shared_ptr<InputQueue> input;
    std::optional<std::uint32_t> process_id;
    std::shared_ptr<platform::PtyMaster> master;
    // Every resize goes through it, so the page's size is kept.
    std::shared_ptr<TerminalSize> size;
    platform::SessionKiller killer;
    EndedFlag ended;
    // Where its messages go; a page that takes the terminal up rebinds it.
    std::shared_ptr<TerminalStream> stream;
};

class Terminals {
public:
    struct ThreadCount;
    // Held by each thread a terminal runs, from before the thread is created
    // until it ends, and by each terminal the loop drives until its last
    // message: the exit waits for the last of them, because they send to
    // objects that the end of the program destroys.
    class ThreadMark {
    public:
        explicit ThreadMark(Terminals& table);
        ThreadMark(ThreadMark&&) noexcept = default;
        ThreadMark& operator=(ThreadMark&&) = delete;
        ~ThreadMark();

    private:
        std::shared_ptr<ThreadCount> count_;
    };

    // The table's entries, and the ids whose terminal_create is between its
    // claim and its insert (or its failure).
    struct Table {
        std::unordered_map<std::string, std::unique_ptr<TerminalSession>> entries;
        std::set<std::string> launching;
        // Set by take_all (the exit): no terminal starts afterwards.
        bool closed = false;
    };

    // The table under its lock (see Guarded for what poisons it).
    class Locked {
    public:
        Locked(Locked&& other) noexcept = default;

        TerminalSession* find(const std::string& id);
        // The ids of every entry, in no particular order.
        std::vector<std::string> ids() const;
        // The one place where an instance is claimed: why the id cannot take a
        // new terminal now, or nothing.
        std::optional<std::string> refusal(const std::string& id) const;
        // Whether the instance runs interactively, or a terminal_create of it
        // is under way.
        bool holds(const std::string& id) const;
        // Marks a terminal_create of the id under way until release_claim;
        // the refusal when the id has a terminal or another launch.
        std::optional<std::string> claim(const std::string& id);
        void release_claim(const std::string& id);
        void insert(const std::string& id, std::unique_ptr<TerminalSession> session);
        // Takes the id's entry out when it is the session that `ended` names.
        std::unique_ptr<TerminalSession> take_same(const std::string& id, const std::atomic<bool>* ended);

    private:
        friend class Terminals;
        Locked(Terminals& terminals, Guarded<Table>::Held held) : terminals_(&terminals), held_(std::move(held)) {}

        Terminals* terminals_;
        Guarded<Table>::Held held_;
    };

    enum class Wait { gone, timed_out, poisoned };

    Terminals();
    // Stops the loop first: its terminals act on this table.
    ~Terminals();

    // nullopt when the table is poisoned.
    std::optional<Locked> lock();
    std::size_t size();
    // Empties the table, poisoned or not (its sessions are still the
    // terminals to end), and closes it to new ones.
    std::vector<std::unique_ptr<TerminalSession>> take_all();
    // Whether the instance runs interactively once a terminal_create of it
    // under way has ended (a coordinated session may not open then); true
    // when that takes longer than `bound`; nothing when the table is poisoned.
    std::optional<bool> holds_once_launched(const std::string& id, std::chrono::milliseconds bound);
    // Waits until the id has no entry or its entry is another session than
    // the one `ended` names.
    Wait wait_gone(const std::string& id, const std::atomic<bool>* ended,
                   std::chrono::steady_clock::time_point deadline);
    // Waits until no terminal thread is left; false when the deadline came first.
    bool wait_threads_ended(std::chrono::steady_clock::time_point deadline);
    // The one thread that serves every terminal's reads, writes and exit.
    const std::shared_ptr<platform::EventLoop>& loop() const { return loop_; }

    // Told, never under the table's lock, when an instance's terminal starts
    // or is taken up by a page (true) and when it ends (false): every page
    // shows where it runs.
    using ChangeListener = std::function<void(const std::string& id, bool running)>;
    void on_change(ChangeListener listener);
    void changed(const std::string& id, bool running) const;

private:
    // Shared with the marks, so that a thread outliving the exit's wait never
    // touches a table that is gone.
    std::shared_ptr<ThreadCount> threads_;
    Guarded<Table> table_;
    // Notified when an entry leaves the table or a launch claim is released.
    std::condition_variable changed_;
    std::shared_ptr<platform::EventLoop> loop_;
    mutable std::mutex listener_mutex_;
    ChangeListener listener_;
};

// Exit clean-up: takes every entry out, kills each terminal (failures ignored,
// `ended` left alone) and releases each entry on a detached thread of its own,
// then waits up to `wait` for every terminal thread to end.
// Throws std::system_error when a thread cannot be started.
void terminals_kill_all(Terminals& terminals, std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace kestrova::terminals

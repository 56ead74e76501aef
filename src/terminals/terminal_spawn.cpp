#include "terminals/terminal_spawn.hpp"

#include <sys/wait.h>

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>
#include <vector>

#include "terminals/terminal_failure.hpp"

namespace kestrova::terminals {

namespace {

// One read takes what the terminal holds (a few KB); what is already there
// after it joins the same message, up to this, so a fast program's output
// travels in few large messages while a keystroke's echo goes out at once.
constexpr std::size_t kMaxChunk = 64u << 10;
// The exit follows the program's last output, unless something outside the
// terminal's session keeps it open; then the exit is not held up longer.
constexpr auto kOutputDrainWait = std::chrono::seconds(2);
// A program that was killed ends as with exit code 1; any other signal as a
// shell reports it.
constexpr std::uint32_t kKilledExitCode = 1;
constexpr std::uint32_t kSignalExitBase = 128;
constexpr const char* kStartFailed = "Não foi possível iniciar a ferramenta. Confira se ela está instalada. ";

std::uint32_t exit_code(int status, bool killed) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (killed) return kKilledExitCode;
    return kSignalExitBase + static_cast<std::uint32_t>(WTERMSIG(status));
}

struct Shared {
    std::string id;
    std::shared_ptr<Terminals> terminals;
    std::shared_ptr<platform::PtyMaster> master;
    std::shared_ptr<TerminalStream> stream;
    EndedFlag ended;
};

void writer_loop(const Shared& s, const std::shared_ptr<InputQueue>& input) {
    while (auto item = input->take()) {
        try {
            s.master->write_all({reinterpret_cast<const std::uint8_t*>(item->data()), item->size()});
        } catch (const std::system_error& e) {
            if (!*s.ended) s.stream->send(TerminalError{e.what()});
            break;
        }
    }
    input->close_receiver();
}

// A page that goes away leaves the terminal running: its output is kept for
// the page that takes it up, and only a page that is there holds it back.
void reader_loop(const Shared& s, const std::function<void(std::span<const std::uint8_t>)>& on_output) {
    std::vector<std::uint8_t> buffer(kMaxChunk);
    for (;;) {
        s.stream->wait_for_room();
        std::size_t n = 0;
        try {
            n = s.master->read(buffer);
            if (n == 0) return;
            while (n < buffer.size())
                if (const std::size_t more = s.master->read_now(std::span(buffer).subspan(n)))
                    n += more;
                else
                    break;
        } catch (const std::system_error& e) {
            if (!*s.ended) s.stream->send(TerminalError{e.what()});
            return;
        }
        if (*s.ended) continue;
        const std::span<const std::uint8_t> chunk(buffer.data(), n);
        if (on_output) on_output(chunk);
        s.stream->output(chunk);
    }
}

void waiter_loop(const Shared& s, platform::PtyChild& child, const std::shared_ptr<std::atomic<bool>>& replaced,
                 std::future<void> output_done) {
    std::optional<int> status;
    std::string wait_error;
    try {
        status = child.wait();
    } catch (const std::system_error& e) {
        wait_error = e.what();
    }
    // What the program left in the terminal goes out whether or not the page keeps up.
    s.stream->finish();
    std::unique_ptr<TerminalSession> removed;
    if (auto table = s.terminals->lock()) removed = table->take_same(s.id, s.ended.get());
    if (removed) {
        // Whatever the program left running ends with it.
        removed->killer.kill();
        removed.reset();
    }
    output_done.wait_for(kOutputDrainWait);
    if (*replaced) return;
    if (status)
        s.stream->send(TerminalExit{exit_code(*status, *s.ended)});
    else
        s.stream->send(TerminalError{wait_error});
}

}  // namespace

platform::PtySize terminal_size_clamp(std::uint16_t cols, std::uint16_t rows) {
    return {std::clamp<std::uint16_t>(rows, 1, 250), std::clamp<std::uint16_t>(cols, 2, 500)};
}

std::optional<std::string> terminal_kill_child(TerminalSession& session) {
    if (session.ended->exchange(true)) return std::nullopt;
    // A reader held back by its page reads on, and discards, until the end.
    session.stream->wake();
    auto error = session.killer.kill();
    if (error) *session.ended = false;
    return error;
}

void terminal_spawn(const std::shared_ptr<Terminals>& terminals, const std::string& id,
                    const platform::ProcessSpec& invocation, std::uint16_t cols, std::uint16_t rows,
                    std::shared_ptr<TerminalSink> sink, std::optional<TerminalWatch> watch) {
    // Held from the duplicate check to the insert, so two launches for one id
    // cannot both succeed. Failures release it before they are thrown: they
    // are answers, not faults that leave the table broken.
    auto table = terminals->lock();
    auto fail = [&table](std::string text) {
        table.reset();
        throw TerminalFailure(std::move(text));
    };
    if (!table) fail(std::string(kPoisonedLock));
    if (auto refusal = table->refusal(id)) fail(*refusal);

    platform::Pty pty;
    std::optional<platform::PtyChild> child;
    try {
        pty = platform::pty_open(terminal_size_clamp(cols, rows));
    } catch (const std::system_error& e) {
        fail(e.what());
    }
    try {
        child.emplace(platform::pty_start(pty, invocation));
    } catch (const std::exception& e) {
        fail(std::string(kStartFailed) + e.what());
    }

    auto replaced = watch ? watch->replaced : std::make_shared<std::atomic<bool>>(false);
    auto ended = watch ? watch->ended : std::make_shared<std::atomic<bool>>(false);
    Shared shared{id, terminals, pty.master, TerminalStream::create(std::move(sink), ended), ended};
    auto input = std::make_shared<InputQueue>();
    std::promise<void> output_done;
    std::future<void> output_done_wait = output_done.get_future();
    try {
        // A thread that cannot start leaves nothing behind: the child is killed
        // and reaped by the objects that own it.
        std::thread([shared, input, mark = Terminals::ThreadMark(*terminals)] { writer_loop(shared, input); }).detach();
        table->insert(id, std::make_unique<TerminalSession>(input, static_cast<std::uint32_t>(child->pid()), pty.master,
                                                            child->killer(), shared.ended, shared.stream));
        table.reset();
        std::thread([shared, on_output = watch ? watch->on_output : nullptr, done = std::move(output_done),
                     mark = Terminals::ThreadMark(*terminals)]() mutable {
            reader_loop(shared, on_output);
            done.set_value();
        }).detach();
        std::thread([shared, owned = std::move(*child), replaced, wait = std::move(output_done_wait),
                     mark = Terminals::ThreadMark(*terminals)]() mutable {
            waiter_loop(shared, owned, replaced, std::move(wait));
        }).detach();
    } catch (const std::system_error& e) {
        if (!table) table = terminals->lock();
        if (table) table->take_same(id, shared.ended.get());
        fail(e.what());
    }
}

}  // namespace kestrova::terminals

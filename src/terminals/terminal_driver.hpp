#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_loop.hpp"
#include "platform/pty.hpp"
#include "terminals/input_queue.hpp"
#include "terminals/terminal_size.hpp"
#include "terminals/terminal_spawn.hpp"
#include "terminals/terminal_stream.hpp"
#include "terminals/terminals.hpp"

namespace kestrova::terminals {

// One started terminal as the table's loop drives it: the program's output
// read into its stream, its queued input written to the program, and its end
// reported. Everything but create() and start() runs on the loop's thread.
class TerminalDriver : public std::enable_shared_from_this<TerminalDriver> {
public:
    // Its stream and input queue exist from here on; nothing runs yet.
    static std::shared_ptr<TerminalDriver> create(const std::shared_ptr<Terminals>& terminals, std::string id,
                                                  std::shared_ptr<platform::PtyMaster> master, platform::PtySize size,
                                                  platform::PtyChild child, std::shared_ptr<TerminalSink> sink,
                                                  TerminalWatch watch);
    TerminalDriver(const std::shared_ptr<Terminals>& terminals, std::string id,
                   std::shared_ptr<platform::PtyMaster> master, platform::PtyChild child, TerminalWatch watch);

    // Hands the terminal to the loop. Throws std::system_error; the loop then
    // holds nothing of it.
    void start();

    const std::shared_ptr<InputQueue>& input() const { return input_; }
    const std::shared_ptr<TerminalStream>& stream() const { return stream_; }
    const std::shared_ptr<TerminalSize>& size() const { return size_; }

private:
    void on_terminal(platform::EventLoop::Ready ready);
    void look_again();
    void read_output();
    void write_input();
    void stop_writing();
    void watch_terminal();
    void output_ended();
    void child_ended();
    void report_exit();

    // The table may go while the program runs (its last owner can let go on
    // the loop's own thread); the loop stays as long as a terminal uses it.
    const std::weak_ptr<Terminals> terminals_;
    const std::shared_ptr<platform::EventLoop> loop_;
    const std::string id_;
    const std::shared_ptr<platform::PtyMaster> master_;
    platform::PtyChild child_;
    const TerminalWatch watch_;
    const Terminals::ThreadMark mark_;
    std::shared_ptr<InputQueue> input_;
    std::shared_ptr<TerminalStream> stream_;
    std::shared_ptr<TerminalSize> size_;

    // The loop's thread alone touches what follows.
    unsigned interest_ = platform::EventLoop::kReadable;
    // The input item being written, and how much of it went.
    std::string pending_;
    std::size_t written_ = 0;
    bool writing_ = true;
    bool output_open_ = true;
    bool exited_ = false;
    std::optional<int> status_;
    std::string wait_error_;
    bool reported_ = false;
};

}  // namespace kestrova::terminals

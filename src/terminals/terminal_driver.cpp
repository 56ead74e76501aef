#include "terminals/terminal_driver.hpp"

#include <sys/wait.h>

#include <span>
#include <system_error>
#include <vector>

namespace kestrova::terminals {

namespace {

using platform::EventLoop;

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

std::uint32_t exit_code(int status, bool killed) {
    if (WIFEXITED(status)) return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (killed) return kKilledExitCode;
    return kSignalExitBase + static_cast<std::uint32_t>(WTERMSIG(status));
}

}  // namespace

std::shared_ptr<TerminalDriver> TerminalDriver::create(const std::shared_ptr<Terminals>& terminals, std::string id,
                                                       std::shared_ptr<platform::PtyMaster> master,
                                                       platform::PtySize size, platform::PtyChild child,
                                                       std::shared_ptr<TerminalSink> sink, TerminalWatch watch) {
    auto driver =
        std::make_shared<TerminalDriver>(terminals, std::move(id), std::move(master), std::move(child), watch);
    // Other threads only ask the loop to look again; the driver's state stays
    // the loop's.
    auto look_again = [loop = std::weak_ptr(terminals->loop()), weak = driver->weak_from_this()] {
        if (auto running = loop.lock())
            running->post([weak] {
                if (auto driver = weak.lock()) driver->look_again();
            });
    };
    driver->input_ = std::make_shared<InputQueue>(look_again);
    driver->stream_ = TerminalStream::create(std::move(sink), watch.ended, look_again);
    driver->size_ = std::make_shared<TerminalSize>(driver->master_, size);
    return driver;
}

TerminalDriver::TerminalDriver(const std::shared_ptr<Terminals>& terminals, std::string id,
                               std::shared_ptr<platform::PtyMaster> master, platform::PtyChild child,
                               TerminalWatch watch)
    : terminals_(terminals),
      loop_(terminals->loop()),
      id_(std::move(id)),
      master_(std::move(master)),
      child_(std::move(child)),
      watch_(std::move(watch)),
      mark_(*terminals) {}

void TerminalDriver::start() {
    loop_->watch(master_->fd(), interest_,
                 [self = shared_from_this()](EventLoop::Ready ready) { self->on_terminal(ready); });
    try {
        loop_->watch(child_.exit_fd(), EventLoop::kReadable,
                     [self = shared_from_this()](EventLoop::Ready) { self->child_ended(); });
    } catch (const std::system_error&) {
        loop_->forget(master_->fd());
        throw;
    }
}

void TerminalDriver::on_terminal(EventLoop::Ready ready) {
    if (ready.writable) write_input();
    // Once nothing holds the child side, nothing more can come: what is left
    // (the terminal's buffer at most) is read even while the page is behind.
    if (ready.readable || ready.hung_up) read_output();
    watch_terminal();
}

void TerminalDriver::look_again() {
    write_input();
    watch_terminal();
}

// A page that goes away leaves the terminal running: its output is kept for
// the page that takes it up, and only a page that is there holds it back.
void TerminalDriver::read_output() {
    // The loop reads one terminal at a time, and each chunk is handed on
    // before the next read: one buffer serves them all.
    thread_local std::vector<std::uint8_t> buffer(kMaxChunk);
    std::size_t n = 0;
    bool end = false;
    try {
        while (n < buffer.size() && !end) {
            const std::optional<std::size_t> got = master_->read(std::span(buffer).subspan(n));
            if (!got) break;
            end = *got == 0;
            n += *got;
        }
    } catch (const std::system_error& e) {
        if (!*watch_.ended) stream_->send(TerminalError{e.what()});
        output_ended();
        return;
    }
    if (n > 0 && !*watch_.ended) {
        // A size the program wrote back is undone before the page sees what
        // it printed after: a page that answers what it sees meets its size.
        size_->keep();
        const std::span<const std::uint8_t> chunk(buffer.data(), n);
        if (watch_.on_output) watch_.on_output(chunk);
        stream_->output(chunk);
    }
    if (end) output_ended();
}

void TerminalDriver::write_input() {
    while (writing_) {
        if (written_ == pending_.size()) {
            std::optional<std::string> item = input_->take();
            if (!item) return;
            pending_ = std::move(*item);
            written_ = 0;
            continue;
        }
        try {
            const std::size_t n = master_->write(
                {reinterpret_cast<const std::uint8_t*>(pending_.data()) + written_, pending_.size() - written_});
            // The terminal's input is full: on once it takes more.
            if (n == 0) return;
            written_ += n;
        } catch (const std::system_error& e) {
            if (!*watch_.ended) stream_->send(TerminalError{e.what()});
            stop_writing();
        }
    }
}

void TerminalDriver::stop_writing() {
    writing_ = false;
    pending_.clear();
    written_ = 0;
    input_->close_receiver();
}

void TerminalDriver::watch_terminal() {
    if (!output_open_) return;
    const unsigned interest = (stream_->room() ? EventLoop::kReadable : EventLoop::kNone) |
                              (written_ < pending_.size() ? EventLoop::kWritable : EventLoop::kNone);
    if (interest == interest_) return;
    interest_ = interest;
    loop_->change(master_->fd(), interest);
}

// No process holds the child side any more: nobody reads input either.
void TerminalDriver::output_ended() {
    output_open_ = false;
    loop_->forget(master_->fd());
    stop_writing();
    if (exited_) report_exit();
}

void TerminalDriver::child_ended() {
    loop_->forget(child_.exit_fd());
    exited_ = true;
    try {
        // The program has ended: this reaps it without waiting.
        status_ = child_.wait();
    } catch (const std::system_error& e) {
        wait_error_ = e.what();
    }
    if (watch_.on_end && !*watch_.replaced) watch_.on_end();
    // What the program left in the terminal goes out whether or not the page keeps up.
    stream_->finish();
    std::unique_ptr<TerminalSession> removed;
    const auto terminals = terminals_.lock();
    if (terminals)
        if (auto table = terminals->lock()) removed = table->take_same(id_, watch_.ended.get());
    if (removed) {
        // Whatever the program left running ends with it.
        removed->killer.kill();
        removed.reset();
        terminals->changed(id_, false);
    }
    if (!output_open_) return report_exit();
    watch_terminal();
    loop_->post(
        [weak = weak_from_this()] {
            if (auto driver = weak.lock()) driver->report_exit();
        },
        kOutputDrainWait);
}

void TerminalDriver::report_exit() {
    if (reported_) return;
    reported_ = true;
    if (*watch_.replaced) return;
    if (status_)
        stream_->send(TerminalExit{exit_code(*status_, *watch_.ended)});
    else
        stream_->send(TerminalError{wait_error_});
}

}  // namespace kestrova::terminals

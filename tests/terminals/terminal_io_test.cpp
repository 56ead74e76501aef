#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "../platform/temp_home.hpp"
#include "terminal_test_support.hpp"
#include "terminals/terminal_control.hpp"
#include "terminals/terminal_failure.hpp"
#include "terminals/terminal_input.hpp"
#include "terminals/terminal_spawn.hpp"

namespace kestrova::terminals {
namespace {

using testing::failure_of;
using testing::kHangGuard;
using testing::plain_bash;
using testing::program;
using testing::Recorder;

// Blocks until the process has ended (or the hang guard passed).
bool process_ended(pid_t pid, const platform::Fd& pidfd) {
    pollfd p{pidfd.get(), POLLIN, 0};
    return pid > 0 && ::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(kHangGuard).count())) == 1;
}

pid_t number_after(const std::string& text, const std::string& label) {
    std::smatch match;
    if (!std::regex_search(text, match, std::regex(label + "=([0-9]+)"))) return -1;
    return static_cast<pid_t>(std::stol(match[1]));
}

class TerminalIo : public ::testing::Test {
protected:
    TempHome home;
    std::shared_ptr<Terminals> terminals = std::make_shared<Terminals>();

    void TearDown() override {
        // Whatever a failed test left running goes.
        for (const char* id : {"t", "u"}) {
            try {
                terminal_close_wait(*terminals, id);
            } catch (const TerminalFailure&) {
            }
        }
    }
};

// What is typed comes back as the program's answer, not only as the echo of
// the typing: the answer has no quotes in it.
TEST_F(TerminalIo, TypedCommandComesBackThroughEachShell) {
    const std::vector<std::vector<std::string>> shells = {
        {"bash", "--norc", "--noprofile", "-i"}, {"sh", "-i"}, {"zsh", "-f", "-i"}};
    for (const auto& argv : shells) {
        SCOPED_TRACE(argv.front());
        Recorder out;
        terminal_spawn(terminals, "t", program(argv), 80, 24, out.sink);
        terminal_write(*terminals, "t", "echo \"kes\"\"trova\"\n");
        EXPECT_TRUE(out.record->wait_output("kestrova"));
        terminal_write(*terminals, "t", "exit 0\n");
        ASSERT_TRUE(out.record->wait_exit());
        EXPECT_EQ(out.record->exits, std::vector<std::uint32_t>{0});
    }
}

TEST_F(TerminalIo, ExitCodeOfTheProgramAndOfAClose) {
    Recorder exits;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, exits.sink);
    terminal_write(*terminals, "t", "exit 7\n");
    ASSERT_TRUE(exits.record->wait_exit());
    EXPECT_EQ(exits.record->exits, std::vector<std::uint32_t>{7});
    EXPECT_TRUE(exits.record->errors.empty());

    Recorder closed;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, closed.sink);
    terminal_close_wait(*terminals, "t");
    EXPECT_EQ(terminals->size(), 0u);
    ASSERT_TRUE(closed.record->wait_exit());
    EXPECT_EQ(closed.record->exits, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(closed.record->errors.empty());
}

// The output of a command that prints and exits at once is all there before
// its exit is reported.
TEST_F(TerminalIo, LastOutputArrivesBeforeTheExit) {
    Recorder out;
    terminal_spawn(terminals, "t", program({"sh", "-c", "printf 'ultima-linha'; exit 3"}), 80, 24, out.sink);
    ASSERT_TRUE(out.record->wait_exit());
    EXPECT_NE(out.record->output_now().find("ultima-linha"), std::string::npos);
    EXPECT_EQ(out.record->exits, std::vector<std::uint32_t>{3});
}

struct SizeCase {
    std::uint16_t cols;
    std::uint16_t rows;
    const char* stty;
};

TEST_F(TerminalIo, SizeOpenedAndResizedIsWhatTheProgramSees) {
    Recorder out;
    terminal_spawn(terminals, "t", plain_bash(), 0, 1000, out.sink);
    terminal_write(*terminals, "t", "echo \"size=$(stty size)\"\n");
    EXPECT_TRUE(out.record->wait_output("size=250 2"));
    const SizeCase cases[] = {{100, 40, "40 100"}, {1, 0, "1 2"}, {900, 300, "250 500"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stty);
        terminal_resize_body(*terminals, "t", c.cols, c.rows);
        terminal_write(*terminals, "t", "echo \"size=$(stty size)\"\n");
        EXPECT_TRUE(out.record->wait_output(std::string("size=") + c.stty));
    }
    EXPECT_EQ(failure_of([&] { terminal_resize_body(*terminals, "other", 80, 24); }), "Terminal encerrado.");
}

// Line breaks, tabs and other control characters become spaces, accents and
// emoji pass unchanged, and no Enter is added: the program sees nothing until
// the user confirms.
TEST_F(TerminalIo, PasteArrivesAsOneLineTheUserConfirms) {
    const auto file = home.root() / "pasted.txt";
    Recorder out;
    terminal_spawn(terminals, "t", program({"sh", "-c", "echo pronto; head -n 1 > \"$0\"", file.string()}), 80, 24,
                   out.sink);
    ASSERT_TRUE(out.record->wait_output("pronto"));
    terminal_paste_body(*terminals, "t", "a\r\nb\tc \u00e9 \U0001F600\u0085\x7f|");
    terminal_write(*terminals, "t", "\r");
    ASSERT_TRUE(out.record->wait_exit());
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "a  b c \u00e9 \U0001F600  |");

    EXPECT_EQ(failure_of([&] { terminal_paste_body(*terminals, "t", std::string(100'001, 'x')); }),
              "Contexto grande demais. Limite: 100 KB.");
}

TEST_F(TerminalIo, PasteOfExactlyTheLimitIsAccepted) {
    Recorder out;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, out.sink);
    EXPECT_EQ(failure_of([&] { terminal_paste_body(*terminals, "t", std::string(100'000, 'x')); }), "");
}

// The shell puts a background job in a group of its own; the close still
// ends it, and so does the program's own exit.
TEST_F(TerminalIo, BackgroundGrandchildEndsWithTheTerminal) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "program exited");
        Recorder out;
        terminal_spawn(terminals, "t", plain_bash(), 80, 24, out.sink);
        terminal_write(*terminals, "t", "sleep 1000 & echo \"bg=$!\"\n");
        ASSERT_TRUE(out.record->wait([](const auto& r) { return number_after(r.output, "bg") > 0; }));
        const pid_t background = number_after(out.record->output_now(), "bg");
        platform::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, background, 0)));
        ASSERT_TRUE(pidfd);
        if (close)
            terminal_close_wait(*terminals, "t");
        else
            terminal_write(*terminals, "t", "exit 0\n");
        EXPECT_TRUE(process_ended(background, pidfd));
        ASSERT_TRUE(out.record->wait_exit());
    }
}

// A child that left the terminal's session with setsid is still the
// program's: collected while its parent lives, it ends with the terminal on a
// close and at the program's exit.
TEST_F(TerminalIo, AChildThatLeftTheSessionEndsWithTheTerminal) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "closed" : "program's exit");
        Recorder out;
        terminal_spawn(terminals, "t", program({"bash", "-c", "setsid sleep 1000 & echo \"bg=$!\"; sleep 1000"}), 80,
                       24, out.sink);
        ASSERT_TRUE(out.record->wait([](const auto& r) { return number_after(r.output, "bg") > 0; }));
        const pid_t escaped = number_after(out.record->output_now(), "bg");
        platform::Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, escaped, 0)));
        ASSERT_TRUE(pidfd);
        if (close)
            terminal_close_wait(*terminals, "t");
        else
            terminals_kill_all(*terminals);
        EXPECT_TRUE(process_ended(escaped, pidfd));
    }
}

// At the program's exit every terminal's last message has gone out before
// the clean-up returns: after it, the page they send to is destroyed. The
// page here is slow to take the exit.
TEST_F(TerminalIo, KillAllReturnsAfterEveryTerminalsLastMessage) {
    struct SlowPage : TerminalSink {
        std::shared_ptr<testing::SinkRecord> record = std::make_shared<testing::SinkRecord>();
        bool send(const TerminalEvent& event) override {
            if (std::holds_alternative<TerminalExit>(event))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            record->add(event);
            return true;
        }
    };
    std::vector<std::shared_ptr<SlowPage>> pages;
    for (int i = 0; i < 3; ++i) {
        pages.push_back(std::make_shared<SlowPage>());
        terminal_spawn(terminals, "t" + std::to_string(i), plain_bash(), 80, 24, pages.back());
        ASSERT_TRUE(pages.back()->record->wait_output("$ "));
    }
    terminals_kill_all(*terminals);
    EXPECT_EQ(terminals->size(), 0u);
    for (const auto& page : pages) {
        std::lock_guard lock(page->record->mutex);
        // `ended` is left alone: the kill reads as a signal, as a shell reports it.
        EXPECT_EQ(page->record->exits, std::vector<std::uint32_t>{128 + SIGKILL});
    }
}

TEST_F(TerminalIo, SecondTerminalForOneInstanceIsRefused) {
    Recorder first;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, first.sink);
    Recorder second;
    EXPECT_EQ(failure_of([&] { terminal_spawn(terminals, "t", plain_bash(), 80, 24, second.sink); }),
              "Esta instância já possui um terminal ativo.");
    // The first one still answers.
    terminal_write(*terminals, "t", "echo \"ain\"\"da\"\n");
    EXPECT_TRUE(first.record->wait_output("ainda"));
    EXPECT_EQ(terminals->size(), 1u);
}

TEST_F(TerminalIo, WritesAfterTheEndFailCleanly) {
    EXPECT_EQ(failure_of([&] { terminal_write(*terminals, "t", "x"); }), "Inicie o terminal antes de enviar texto.");
    Recorder out;
    terminal_spawn(terminals, "t", program({"true"}), 80, 24, out.sink);
    ASSERT_TRUE(out.record->wait_exit());
    // The exit is sent after the entry is gone.
    EXPECT_EQ(failure_of([&] { terminal_write(*terminals, "t", "x"); }), "Inicie o terminal antes de enviar texto.");
    EXPECT_EQ(failure_of([&] { terminal_paste_body(*terminals, "t", "x"); }),
              "Inicie o terminal antes de enviar texto.");
}

// A program that never reads: the terminal's own buffer fills, then the queue,
// and the next write is refused at once instead of waiting.
TEST_F(TerminalIo, FullInputQueueIsReportedWithoutWaiting) {
    Recorder out;
    terminal_spawn(terminals, "t", program({"sleep", "1000"}), 80, 24, out.sink);
    const std::string chunk(1024, 'x');
    std::string failure;
    for (int i = 0; i < 10'000 && failure.empty(); ++i)
        failure = failure_of([&] { terminal_write(*terminals, "t", chunk); });
    EXPECT_EQ(failure, "O terminal não está lendo a entrada. Aguarde ou encerre o processo.");
    terminal_close_wait(*terminals, "t");
    ASSERT_TRUE(out.record->wait_exit());
    EXPECT_EQ(out.record->exits, std::vector<std::uint32_t>{1});
}

TEST_F(TerminalIo, ProgramThatCannotStartIsNamedAndLeavesNothing) {
    Recorder out;
    EXPECT_EQ(failure_of([&] { terminal_spawn(terminals, "t", program({"kestrova-no-such-tool"}), 80, 24, out.sink); }),
              "Não foi possível iniciar a ferramenta. Confira se ela está instalada. \"kestrova-no-such-tool\" não foi "
              "encontrado no PATH.");
    const auto not_executable = home.root() / "plain.txt";
    std::ofstream(not_executable) << "x";
    EXPECT_EQ(failure_of([&] { terminal_spawn(terminals, "t", program({not_executable.string()}), 80, 24, out.sink); }),
              "Não foi possível iniciar a ferramenta. Confira se ela está instalada. " + not_executable.string() +
                  ": Permission denied");
    EXPECT_EQ(terminals->size(), 0u);
    EXPECT_TRUE(out.record->exits.empty());
}

TEST_F(TerminalIo, CloseOfAnUnknownIdDoesNothingAndASecondKillIsQuiet) {
    terminal_close_wait(*terminals, "nobody");
    Recorder out;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, out.sink);
    {
        auto table = terminals->lock();
        ASSERT_TRUE(table);
        TerminalSession* session = table->find("t");
        ASSERT_TRUE(session);
        EXPECT_EQ(terminal_kill_child(*session), std::nullopt);
        EXPECT_EQ(terminal_kill_child(*session), std::nullopt);
    }
    ASSERT_TRUE(out.record->wait_exit());
    EXPECT_EQ(out.record->exits, std::vector<std::uint32_t>{1});
}

// A terminal replaced under the same id (an account switch does that) keeps
// its threads off its successor: the old waiter neither removes the new
// session nor reports an exit.
TEST_F(TerminalIo, ReplacedTerminalNeverActsOnItsSuccessor) {
    Recorder old_out;
    auto replaced = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, old_out.sink, TerminalWatch{nullptr, replaced, ended});
    std::unique_ptr<TerminalSession> old;
    {
        auto table = terminals->lock();
        ASSERT_TRUE(table);
        *replaced = true;
        old = table->take_same("t", ended.get());
    }
    ASSERT_TRUE(old);
    Recorder new_out;
    terminal_spawn(terminals, "t", plain_bash(), 80, 24, new_out.sink);
    terminal_kill_child(*old);
    old.reset();
    old_out.sink.reset();
    ASSERT_TRUE(old_out.record->wait_released());

    EXPECT_TRUE(old_out.record->exits.empty());
    EXPECT_EQ(terminals->size(), 1u);
    terminal_write(*terminals, "t", "echo \"no\"\"vo\"\n");
    EXPECT_TRUE(new_out.record->wait_output("novo"));
}

}  // namespace
}  // namespace kestrova::terminals

namespace kestrova::terminals {
namespace {

// A holder that failed inside the table's lock leaves it broken: every command
// says so, and the exit clean-up leaves it alone.
TEST(TerminalTable, PoisonedTableRefusesEveryCommand) {
    auto terminals = std::make_shared<Terminals>();
    try {
        auto table = terminals->lock();
        throw std::runtime_error("falha sob o bloqueio");
    } catch (const std::runtime_error&) {
    }
    testing::Recorder out;
    const std::vector<std::function<void()>> commands = {
        [&] { terminal_spawn(terminals, "t", platform::ProcessSpec{{"true"}}, 80, 24, out.sink); },
        [&] { terminal_write(*terminals, "t", "x"); },
        [&] { terminal_paste_body(*terminals, "t", "x"); },
        [&] { terminal_resize_body(*terminals, "t", 80, 24); },
        [&] { terminal_close_wait(*terminals, "t"); },
    };
    for (const auto& command : commands) EXPECT_EQ(failure_of(command), "poisoned lock: another task failed inside");
    EXPECT_TRUE(terminals->take_all().empty());
}

}  // namespace
}  // namespace kestrova::terminals

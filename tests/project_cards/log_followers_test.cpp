/*
 * Runs log cards end to end: log_card_start launches a shell command or follows a file, and the
 * tests read what lands in the card. Lines arrive from other threads, so the tests poll with
 * wait_until before they compare, and a stop comes before checks that need the card at rest. The
 * pump tests at the end append lines directly and look at the JSON events that a round makes of
 * them. A round takes what is pending on each changed card, so the order of appends, clears and
 * rounds decides what is sent.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/user_error.hpp"
#include "platform/process.hpp"
#include "project_cards/log_event_pump.hpp"
#include "project_cards/log_file_follow.hpp"
#include "project_cards/log_followers.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/project_cards/log_fixture.hpp"

// Command cards over the real /bin/sh, file cards over real files.
namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using test::command_card;
using test::file_card;
using test::wait_until;

// Signal 0 delivers nothing and just checks that the pid exists. A process that has ended but
// isn't reaped yet still counts as alive.
bool alive(pid_t pid) { return ::kill(pid, 0) == 0; }

// The pid a command wrote to `file`, once it is there.
pid_t pid_in(const fs::path& file) {
    // Stays 0 if the file doesn't turn up in time, which the caller has to check.
    pid_t pid = 0;
    wait_until([&] {
        std::ifstream in(file);
        return static_cast<bool>(in >> pid);
    });
    return pid;
}

// Each test with cards of its own.
class LogFollowing : public ::testing::Test {
protected:
    // An unknown card counts as not running.
    bool running(const std::string& id) const { return logs_.lookup(id) && logs_.lookup(id)->running; }
    std::vector<std::string> texts(const std::string& id) const { return test::texts(logs_, id); }
    bool has_line(const std::string& id, const std::string& text) const { return test::has_line(logs_, id, text); }

    TempHome home_;
    // Declared after home_, so the cards are destroyed before the folder they may be using.
    LogCards logs_;
};

using LogCommands = LogFollowing;

TEST_F(LogCommands, OneLineThenTheExitMarker) {
    ASSERT_FALSE(log_card_start(logs_, command_card("c1", "  echo olá  ")));
    // Both conditions are needed, since running falls shortly before the exit marker is written.
    // The three lines are the start marker, the output and the exit marker.
    ASSERT_TRUE(wait_until([&] { return !running("c1") && texts("c1").size() == 3; }));
    EXPECT_EQ(texts("c1"),
              (std::vector<std::string>{"── iniciando: echo olá ──", "olá", "── processo encerrado (código 0) ──"}));
    // A stop of an ended card writes nothing.
    log_card_stop(logs_, "c1");
    EXPECT_EQ(texts("c1").size(), 3u);
}

TEST_F(LogCommands, OutputIsCleanedAndCodesAreShown) {
    // The cases cover, in turn: a last line without a line feed, delivered at the end with its
    // final "\r" state; stderr going to the same card; an invalid UTF-8 byte turned into U+FFFD;
    // the two color variables, which together expand to "10", and a death by SIGTERM shown as 128
    // + 15 = 143; and a standard input that gives end of file at once instead of blocking the
    // read.
    const struct {
        const char* command;
        std::vector<std::string> lines;
    } cases[] = {
        {"printf '50%%\\r100%%'; exit 3", {"100%", "── processo encerrado (código 3) ──"}},
        {"printf '\\033[31mERRO\\033[0m\\n' >&2", {"ERRO", "── processo encerrado (código 0) ──"}},
        {"printf 'a\\377b\\n'", {"a\uFFFDb", "── processo encerrado (código 0) ──"}},
        {"echo \"$NO_COLOR$FORCE_COLOR\"; kill -TERM $$", {"10", "── processo encerrado (código 143) ──"}},
        {"read x; echo \"lido:$x\"", {"lido:", "── processo encerrado (código 0) ──"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string id = "k" + std::to_string(n++);
        ASSERT_FALSE(log_card_start(logs_, command_card(id, c.command)));
        // One more than the expected lines, for the start marker that is dropped before comparing.
        ASSERT_TRUE(wait_until([&] { return !running(id) && texts(id).size() == c.lines.size() + 1; })) << c.command;
        auto got = texts(id);
        got.erase(got.begin());
        EXPECT_EQ(got, c.lines) << c.command;
    }
}

// A progress bar redrawn with "\r" and never a line feed still reaches the
// card while the command runs, as its last whole states; the pending text
// stays bounded.
TEST_F(LogCommands, ProgressWithoutLineFeedsArrivesInBoundedPieces) {
    // Each state is 7 bytes, so the loop writes 280000 bytes without a line feed. The final sleep
    // keeps the command alive, which rules out the flush at its end as the source of the lines.
    ASSERT_FALSE(log_card_start(
        logs_,
        command_card("c1", "i=0; while [ $i -lt 40000 ]; do printf '%05d%%\\r' $i; i=$((i+1)); done; sleep 300")));
    ASSERT_TRUE(wait_until([&] { return texts("c1").size() >= 6; }));
    EXPECT_TRUE(running("c1")) << "no line feed came, nor the end";
    const auto lines = texts("c1");
    // The regex has to match the whole line, so a state cut in the middle would fail. Index 0 is
    // the start marker.
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_THAT(lines[i], ::testing::MatchesRegex("[0-9]{5}%")) << i;
    log_card_stop(logs_, "c1");
}

TEST_F(LogCommands, FiveThousandAndOneLines) {
    ASSERT_FALSE(log_card_start(logs_, command_card("c1", "seq 1 5001")));
    // The card stops a moment before its end marker is written.
    ASSERT_TRUE(wait_until([&] { return !running("c1") && has_line("c1", "── processo encerrado (código 0) ──"); }));
    const auto lines = texts("c1");
    // 5001 numbers and two markers are 5003 lines, so the oldest three are gone. The exit marker
    // sits at 4999, just after "5001".
    ASSERT_EQ(lines.size(), 5000u);
    EXPECT_EQ(lines.front(), "3");  // the start marker, "1" and "2" went first
    EXPECT_EQ(lines[4998], "5001");
}

TEST_F(LogCommands, BadInputStartsNothing) {
    EXPECT_EQ(log_card_start(logs_, command_card("a b", "echo x")), "Card de log inválido.");
    EXPECT_EQ(log_card_start(logs_, command_card("c1", "   ")), "Informe o comando do log.");
    EXPECT_EQ(log_card_start(logs_, file_card("c1", "")), "Escolha o arquivo de log.");
    // A refused id leaves no card behind.
    EXPECT_FALSE(logs_.lookup("a b"));
    const std::string missing = (home_.root() / "nada").string();
    // The folder is checked after the start marker is written, so this failure leaves a card with
    // that single line, not running and without an exit marker.
    EXPECT_EQ(log_card_start(logs_, command_card("c2", "echo x", missing)), "A pasta " + missing + " não existe.");
    EXPECT_EQ(texts("c2"), std::vector<std::string>{"── iniciando: echo x ──"});
    EXPECT_FALSE(running("c2"));
}

TEST_F(LogCommands, RunsInItsFolder) {
    ASSERT_FALSE(log_card_start(logs_, command_card("c1", "pwd", home_.root().string())));
    ASSERT_TRUE(wait_until([&] { return !running("c1"); }));
    EXPECT_TRUE(has_line("c1", home_.root().string()));
}

TEST_F(LogCommands, StopAndExitKillTheGrandchildren) {
    // The exit case has to come second: once log_cards_stop_all has run, logs_ accepts no more
    // starts.
    for (const bool at_exit : {false, true}) {
        const std::string id = at_exit ? "exit" : "stop";
        const fs::path pid_file = home_.root() / (id + ".pid");
        // The sleep is a child of the subshell, not of the command's own shell, so killing just
        // the top process would leave it running.
        ASSERT_FALSE(log_card_start(
            logs_, command_card(id, "(sleep 300 & echo $! > '" + pid_file.string() + "'; wait) ; echo fim")));
        const pid_t grandchild = pid_in(pid_file);
        ASSERT_GT(grandchild, 0);
        ASSERT_TRUE(alive(grandchild));
        if (at_exit)
            log_cards_stop_all(logs_);
        else
            log_card_stop(logs_, id);
        // The grandchild's death may come a little after the stop returns, so it is polled for.
        EXPECT_TRUE(wait_until([&] { return !alive(grandchild); }));
        EXPECT_FALSE(running(id));
        EXPECT_EQ(texts(id).back(), "── parado ──");
        // The waiter of the stopped run writes no exit marker.
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(texts(id).back(), "── parado ──");
    }
    // After the exit's step no card starts.
    EXPECT_EQ(log_card_start(logs_, command_card("late", "sleep 300")), std::optional<std::string>(kProgramEnding));
}

TEST_F(LogCommands, ConcurrentStartsRunOneProcess) {
    const fs::path counter = home_.root() / "runs";
    // Each run appends an "x" to the file, so its content counts the processes started. The sleep
    // keeps the first run going while the other starts come in.
    const auto card = command_card("c1", "echo x >> '" + counter.string() + "'; sleep 300");
    std::vector<std::future<std::optional<std::string>>> starts;
    for (int i = 0; i < 6; ++i)
        starts.push_back(std::async(std::launch::async, [&] { return log_card_start(logs_, card); }));
    // A start that finds the card already running is no error.
    for (auto& start : starts) EXPECT_FALSE(start.get());
    ASSERT_TRUE(wait_until([&] { return fs::exists(counter); }));
    EXPECT_EQ(texts("c1").front(), "── iniciando: echo x >> '" + counter.string() + "'; sleep 300 ──");
    // A second run would have added a start marker of its own.
    EXPECT_EQ(texts("c1").size(), 1u);
    log_card_remove(logs_, "c1");
    std::ifstream in(counter);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "x\n");
    // A removed card reads like one that was not there at all.
    EXPECT_TRUE(log_card_snapshot(logs_, "c1").lines.empty());
    EXPECT_FALSE(log_card_snapshot(logs_, "c1").running);
}

class LogFiles : public LogFollowing {
protected:
    fs::path file(const std::string& name) { return home_.root() / name; }
    // Appends by default, as a program writing its log would; std::ios::trunc replaces the
    // content. The stream is closed on return, so the text is in the file by then.
    static void write(const fs::path& path, const std::string& text, std::ios::openmode mode = std::ios::app) {
        std::ofstream(path, std::ios::binary | mode) << text;
    }
};

TEST_F(LogFiles, ALargeFileShowsItsLast64KiBFromAWholeLine) {
    const fs::path path = file("big.log");
    std::string text;
    // Just over 10 MiB, far more than the 64 KiB a follower shows at first.
    for (int i = 0; text.size() < (10u << 20); ++i)
        text += "linha " + std::to_string(i) + " " + std::string(90, 'x') + "\n";
    write(path, text, std::ios::trunc);
    // The spaces around the path are trimmed, as the marker below shows.
    ASSERT_FALSE(log_card_start(logs_, file_card("f1", " " + path.string() + " ")));
    // The search starts at size - 2 to step over the final line feed and find the one before the
    // last line. The length leaves out that final line feed.
    const std::string last =
        text.substr(text.rfind('\n', text.size() - 2) + 1, text.size() - 1 - text.rfind('\n', text.size() - 2) - 1);
    ASSERT_TRUE(wait_until([&] { return has_line("f1", last); }));
    const auto lines = texts("f1");
    EXPECT_EQ(lines.front(), "── acompanhando " + path.string() + " ──");
    // The cut usually lands inside a line; the rest of that line is skipped, and the first line
    // shown starts after the next line feed.
    const std::size_t cut = text.size() - 65536;
    const std::size_t first_whole = text.find('\n', cut) + 1;
    EXPECT_EQ(lines[1], text.substr(first_whole, text.find('\n', first_whole) - first_whole));
    // Near the end the numbers have six digits and a line takes 104 bytes, so 65536 bytes hold at
    // most 630 whole lines. That keeps the product at 63000, under the bound.
    EXPECT_LE((lines.size() - 1) * 100, 65536u + 100);
    log_card_stop(logs_, "f1");
    EXPECT_EQ(texts("f1").back(), "── parado ──");
}

TEST_F(LogFiles, AbsentThenThreeMiBIsReadFromItsStart) {
    const fs::path path = file("later.log");
    ASSERT_FALSE(log_card_start(logs_, file_card("f1", path.string())));
    // The file may be created only after this marker, or the follower could find it present from
    // the start and show just its tail.
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "── aguardando o arquivo " + path.string() + " ──"); }));
    std::string text;
    for (int i = 0; text.size() < (3u << 20); ++i) text += std::to_string(i) + "\n";
    const int count = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    // Written under another name and renamed, so the follower sees the whole file appear at once.
    write(path.string() + ".tmp", text, std::ios::trunc);
    fs::rename(path.string() + ".tmp", path);
    ASSERT_TRUE(wait_until([&] { return has_line("f1", std::to_string(count - 1)); }));
    EXPECT_EQ(texts("f1").back(), std::to_string(count - 1));
    // Without a pump, `pending` holds the newest lines: each number once, in
    // order, numbered after both markers.
    std::vector<records::LogLine> kept;
    {
        auto card = logs_.lookup("f1");
        // The follower is still running and may append, so the list is copied under the card's
        // lock.
        std::lock_guard lock(card->buffer_mutex);
        kept = card->pending;
    }
    ASSERT_FALSE(kept.empty());
    // The markers took numbers 0 and 1, so the number n in the file has seq n + 2. The loop stops
    // at the first mismatch to keep the report short.
    for (const auto& line : kept)
        if (line.seq >= 2 && line.text != std::to_string(line.seq - 2)) {
            ADD_FAILURE() << "line " << line.seq << ": " << line.text;
            break;
        }
    EXPECT_EQ(kept.back().text, std::to_string(count - 1));
    // The oldest lines are no longer held, but the count shows that each line was numbered once.
    EXPECT_EQ(logs_.lookup("f1")->next_seq, static_cast<std::uint64_t>(count) + 2);  // both markers
    log_card_stop(logs_, "f1");
}

TEST_F(LogFiles, TruncatedRecreatedPartialAndInvalidText) {
    const fs::path path = file("app.log");
    write(path, "um\ndois\n", std::ios::trunc);
    ASSERT_FALSE(log_card_start(logs_, file_card("f1", path.string())));
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "dois"); }));

    // A line without its line feed waits for it.
    write(path, "meio");
    // Completes the line begun by the write before it, so both parts must arrive as one line, with
    // the invalid byte replaced.
    write(path, "\xff fim\n");
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "meio\uFFFD fim"); }));

    // The file had 8 + 4 + 6 = 18 bytes and ends up with 5. Even if the follower looks only after
    // both steps, it finds the file shorter than what it has read.
    fs::resize_file(path, 0);
    write(path, "novo\n");
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "novo"); }));
    EXPECT_TRUE(has_line("f1", "── arquivo truncado ou trocado; lendo do início ──"));

    fs::remove(path);
    // The marker must be seen before the file is written again; otherwise the follower could miss
    // that it was gone.
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "── aguardando o arquivo " + path.string() + " ──"); }));
    write(path, "recriado\n", std::ios::trunc);
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "recriado"); }));

    // No line feed follows, yet a text this long is not held back for one. It comes out as a line
    // cut to 4000 characters.
    write(path, std::string(16001, 'p'));
    ASSERT_TRUE(wait_until([&] { return texts("f1").back() == std::string(4000, 'p') + " […]"; }));
    log_card_stop(logs_, "f1");
    const auto lines = texts("f1");
    // The exact order also shows that the recreated file brought no truncation marker, and that
    // the rest of the long text added no line of its own before the stop.
    const std::vector<std::string> tail(lines.end() - 5, lines.end());
    EXPECT_EQ(tail, (std::vector<std::string>{"novo", "── aguardando o arquivo " + path.string() + " ──", "recriado",
                                              std::string(4000, 'p') + " […]", "── parado ──"}))
        << "…";
}

// A write lease refuses every other open of the file, as root too, while
// the file stays there: unreadable for a while, then readable again.
TEST_F(LogFiles, AFileThatCannotBeOpenedForAWhileKeepsItsPlace) {
    const fs::path path = file("app.log");
    write(path, "um\ndois\n", std::ios::trunc);
    ASSERT_FALSE(log_card_start(logs_, file_card("f1", path.string())));
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "dois"); }));

    // The lease's holder hears of a refused open by SIGIO, which would end the test.
    const auto old_handler = ::signal(SIGIO, SIG_IGN);
    // The lease belongs to this open file, so the descriptor has to stay open throughout. Once
    // another open conflicts with the lease, F_GETLEASE reports the type it is being lowered to
    // instead of F_WRLCK, which is how the test notices the follower's attempt.
    const platform::Fd held(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    // Taken between two of the follower's rounds, when nobody else has the file open.
    ASSERT_TRUE(wait_until([&] { return ::fcntl(held.get(), F_SETLEASE, F_WRLCK) == 0; }));
    // The follower tried to open it and was refused.
    ASSERT_TRUE(wait_until([&] { return ::fcntl(held.get(), F_GETLEASE) != F_WRLCK; }));
    ::fcntl(held.get(), F_SETLEASE, F_UNLCK);
    ::signal(SIGIO, old_handler);

    write(path, "tres\n");
    ASSERT_TRUE(wait_until([&] { return has_line("f1", "tres"); }));
    // No waiting or truncation marker and no repeated "um" or "dois": the follower went on from
    // byte 8, where it had stopped.
    EXPECT_EQ(texts("f1"),
              (std::vector<std::string>{"── acompanhando " + path.string() + " ──", "um", "dois", "tres"}));
    log_card_stop(logs_, "f1");
}

using LogPump = LogFollowing;

TEST_F(LogPump, OneEventPerChangedCard) {
    auto quiet = logs_.entry("quieto");
    auto busy = logs_.entry("ativo");
    std::vector<std::string> events;
    // Runs one pump round by hand and collects its payloads, so the test decides when pending
    // lines are taken.
    const auto round = [&] {
        log_event_round(logs_, [&](std::string payload) { events.push_back(std::move(payload)); });
    };
    // Cards that exist but have no changes send nothing.
    round();
    EXPECT_TRUE(events.empty());
    for (int i = 0; i < 1000; ++i) log_card_append(*busy, std::to_string(i));
    round();
    ASSERT_EQ(events.size(), 1u);
    const auto event = nlohmann::json::parse(events[0]);
    EXPECT_EQ(event["card"], "ativo");
    ASSERT_EQ(event["lines"].size(), 1000u);
    EXPECT_EQ(event["lines"][999], (nlohmann::json{{"seq", 999}, {"text", "999"}}));
    EXPECT_EQ(event["running"], false);
    // Compared as text because parsing would hide the order of the fields.
    EXPECT_TRUE(events[0].starts_with(R"({"card":"ativo","lines":[{"seq":0,"text":"0"})"));
    // The round before took the pending lines, so there is nothing left to send.
    round();
    EXPECT_EQ(events.size(), 1u);
    log_card_clear(logs_, "ativo");
    round();
    ASSERT_EQ(events.size(), 2u);
    // A clear is sent as an event with no lines, unlike a card without changes, which sends none.
    EXPECT_EQ(events[1], R"({"card":"ativo","lines":[],"running":false})");
}

// The exit stops the pump after the log cards: what they wrote last still
// reaches the page, and then the pump is over.
TEST_F(LogPump, AStoppedPumpSendsItsLastRoundAndEnds) {
    // Declared first because app is built on it and must not outlive it.
    app::testing::RecordingFrontend frontend;
    const app::AppHandle app(frontend);
    const auto cards = std::make_shared<LogCards>();
    ThreadGroup threads;
    log_cards_init(app, cards, threads);
    log_card_append(*cards->entry("c1"), "última linha");
    // The line may still be pending when the stop is asked for, so the pump has to do one more
    // round before its thread ends.
    threads.stop();
    ASSERT_TRUE(threads.wait_all(std::chrono::seconds(60)));
    // Read after wait_all, when no pump thread is left to add events.
    const auto events = frontend.events();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, "kestrova-log");
    EXPECT_EQ(nlohmann::json::parse(events.back().second)["lines"].back()["text"], "última linha");
}

// A command that writes faster than the pump sends leaves it no backlog
// beyond what the page keeps: the card holds the newest kLogKeptLines for
// the next round (the exit's last one included), and that round sends them.
TEST_F(LogPump, ABacklogIsCutToTheNewestLinesThePageKeeps) {
    auto card = logs_.entry("rapido");
    // Enough to go past twice the limit, with 7 more so the total is not a multiple of it.
    const std::size_t written = 3 * kLogKeptLines + 7;
    for (std::size_t i = 0; i < written; ++i) {
        log_card_append(*card, std::to_string(i));
        std::lock_guard lock(card->buffer_mutex);
        // The backlog may grow past kLogKeptLines between cuts, but has to stay below twice that.
        ASSERT_LT(card->pending.size(), 2 * kLogKeptLines) << "after line " << i;
    }
    std::vector<std::string> events;
    log_event_round(logs_, [&](std::string payload) { events.push_back(std::move(payload)); });
    ASSERT_EQ(events.size(), 1u);
    const auto lines = nlohmann::json::parse(events[0])["lines"];
    ASSERT_EQ(lines.size(), kLogKeptLines);
    // The first line sent is number 2 * kLogKeptLines + 7, so what was dropped is the oldest part
    // and the numbering is unchanged.
    EXPECT_EQ(lines.front()["seq"], written - kLogKeptLines);
    EXPECT_EQ(lines.back()["text"], std::to_string(written - 1));
}

}  // namespace
}  // namespace kestrova::project_cards

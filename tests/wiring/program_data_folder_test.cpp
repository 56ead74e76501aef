// Through the real `kestrova --serve`: one program writes the data folders at
// a time. A start that meets the program before it still ending waits for
// that program's last save, and no save of either is lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tests/platform/temp_home.hpp"
#include "tests/storage/storage_fixture.hpp"
#include "tests/support/ended_cleanly.hpp"
#include "tests/support/page_client.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::wiring {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using storage::testing::compact;
using storage::testing::read_file;
using storage::testing::snapshot;
using test_support::ended_cleanly;
using test_support::PageClient;

// What a start says as it waits for another program on the data folder.
constexpr const char* kWaiting = "Outro Kestrova está usando a pasta de dados e não responde; aguardando até 30 s…";

// The temporary files of writes in the data folder and in its history folder.
std::vector<std::string> temporaries(const fs::path& data) {
    std::vector<std::string> found;
    for (const fs::path& folder : {data, data / "workspace-history"})
        for (const auto& name : storage::testing::names_in(folder))
            if (name.starts_with(".workspaces-")) found.push_back(name);
    return found;
}

// Every file under `folder`, with its size and the time it was last written.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files_under(const fs::path& folder) {
    std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[entry.path().string()] = {entry.file_size(), entry.last_write_time()};
    return files;
}

// What a refused start says first, once it has ended with the code of a
// failed start.
std::string refusal_of(platform::ChildProcess& start) {
    std::string said = test_support::first_line(start.stderr_fd().get());
    const auto status = start.wait_for(test_support::kWaitBound);
    EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 101);
    return said;
}

// Whether every thread of `pid` has stopped.
bool stopped(pid_t pid) {
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task")) {
        const auto stat = read_file(task.path() / "stat").value_or("");
        const auto after_name = stat.rfind(") ");
        if (after_name == std::string::npos || stat.compare(after_name + 2, 1, "T") != 0) return false;
    }
    return true;
}

// The program's last save is held just before its rename lands it (see
// rename_hold.cpp) when the program is asked to end, and the program is
// started again meanwhile: the new start says it waits, and sweeps, reads and
// writes nothing until the first has ended with its save landed. Both
// programs' last saves are then on disk, whole, and no temporary file is left.
TEST(ProgramDataFolder, AStartMetByTheLastSaveOfAnEndingProgramWaitsForItAndNoSaveIsLost) {
    TempHome home;
    const fs::path data = home.data() / "com.kestrova.workspace";
    const fs::path hold = home.root() / "hold";
    fs::create_directories(hold);
    const std::map<std::string, std::string> env{{"LD_PRELOAD", test_support::rename_hold_library().string()},
                                                 {"KESTROVA_TEST_RENAME_HOLD", hold.string()}};
    const json first_save = snapshot(1, 1), last_of_first = snapshot(2, 2), last_of_second = snapshot(3, 1);

    test_support::Served first = test_support::serve(test_support::built_program(), env);
    ASSERT_NE(first.port, 0);
    {
        PageClient page(first.port, first.token);
        page.send_ready();
        const json loaded = page.call("workspaces_load")["value"];
        const json saved =
            page.call("workspaces_save", {{"snapshot", first_save}, {"revision", loaded["revision"]}})["value"];
        ASSERT_TRUE(saved.contains("revision")) << saved;
        storage::testing::write_file(hold / "armed", "");
        page.send_call("workspaces_save", {{"snapshot", last_of_first}, {"revision", saved["revision"]}});
        ASSERT_TRUE(test_support::wait_until([&] { return fs::exists(hold / "held"); }));
    }
    ASSERT_EQ(temporaries(data).size(), 1u) << "the last save is written, not landed";
    ASSERT_EQ(::kill(first.process.pid(), SIGTERM), 0);

    auto starting = test_support::serve_start(test_support::built_program(), env, {}, platform::Stdio::pipe);
    EXPECT_EQ(test_support::first_line(starting.stderr_fd().get()), kWaiting);
    EXPECT_EQ(temporaries(data).size(), 1u);
    EXPECT_EQ(read_file(data / "workspaces.json"), compact(first_save));
    EXPECT_FALSE(starting.try_wait());

    fs::remove(hold / "held");  // the first program's last save lands
    EXPECT_TRUE(ended_cleanly(first.process)) << "the first program";
    test_support::Served second = test_support::served_at(std::move(starting));
    ASSERT_NE(second.port, 0) << "the second start did not run";
    {
        PageClient page(second.port, second.token);
        page.send_ready();
        const json loaded = page.call("workspaces_load")["value"];
        EXPECT_EQ(loaded["state"], last_of_first);
        const json saved =
            page.call("workspaces_save", {{"snapshot", last_of_second}, {"revision", loaded["revision"]}})["value"];
        EXPECT_TRUE(saved.contains("revision") && !saved.contains("stale")) << saved;
    }
    ASSERT_EQ(::kill(second.process.pid(), SIGTERM), 0);
    EXPECT_TRUE(ended_cleanly(second.process)) << "the second program";

    EXPECT_EQ(read_file(data / "workspaces.json"), compact(last_of_second));
    EXPECT_EQ(read_file(data / "workspaces.backup.json"), compact(last_of_first));
    EXPECT_TRUE(temporaries(data).empty());
}

// A start made right after the running program was signalled, before the
// program saw the signal, is never taken over and then dropped as the
// program ends: it runs by itself once the first has let go. Also when the
// program was stopped as the signal came: it may have taken the signal, its
// handler not run yet, and ends once it runs again.
TEST(ProgramDataFolder, AStartRightAfterTheSignalRunsByItself) {
    constexpr int kRuns = 10;
    TempHome home;
    for (const bool stopped : {false, true}) {
        for (int run = 0; run < kRuns; ++run) {
            SCOPED_TRACE(std::string(stopped ? "stopped as the signal came, run " : "run ") + std::to_string(run));
            test_support::Served first = test_support::serve();
            ASSERT_NE(first.port, 0);
            if (stopped) ASSERT_EQ(::kill(first.process.pid(), SIGSTOP), 0);
            ASSERT_EQ(::kill(first.process.pid(), SIGTERM), 0);
            auto starting = test_support::serve_start(test_support::built_program(), {}, {}, platform::Stdio::pipe);
            if (stopped) {
                ASSERT_EQ(test_support::first_line(starting.stderr_fd().get()), kWaiting);
                ASSERT_EQ(::kill(first.process.pid(), SIGCONT), 0);
            }
            test_support::Served second = test_support::served_at(std::move(starting));
            EXPECT_NE(second.port, 0) << "the start was taken and dropped";
            EXPECT_TRUE(ended_cleanly(first.process)) << "the first program";
            ::kill(second.process.pid(), SIGTERM);
            EXPECT_TRUE(ended_cleanly(second.process)) << "the second program";
        }
    }
}

// A start beside a program that was stopped (by a debugger, or on a machine
// deep in swap) says at once that it waits, and writes nothing while it
// waits; once the program runs again, the start hands over to it.
TEST(ProgramDataFolder, AStartBesideAStoppedProgramSaysItWaitsAndWritesNothing) {
    TempHome home;
    test_support::Served first = test_support::serve();
    ASSERT_NE(first.port, 0);
    ASSERT_EQ(::kill(first.process.pid(), SIGSTOP), 0);
    ASSERT_TRUE(test_support::wait_until([&] { return stopped(first.process.pid()); }));
    const auto before = files_under(home.data());

    auto second = test_support::serve_start(test_support::built_program(), {}, {}, platform::Stdio::pipe);
    EXPECT_EQ(test_support::first_line(second.stderr_fd().get()), kWaiting);
    EXPECT_EQ(files_under(home.data()), before);
    EXPECT_FALSE(second.try_wait());

    ASSERT_EQ(::kill(first.process.pid(), SIGCONT), 0);
    EXPECT_EQ(test_support::first_line(second.stderr_fd().get()), "O Kestrova já está em execução.");
    EXPECT_TRUE(ended_cleanly(second)) << "the second start";
    ASSERT_EQ(::kill(first.process.pid(), SIGTERM), 0);
    EXPECT_TRUE(ended_cleanly(first.process)) << "the first program";
}

// Without a runtime folder (a container, su, an SSH session without a user
// manager) the hand-over socket lies in the data folder: a home folder of
// 200 characters puts its path past a socket name's limit, and the program
// still starts and takes a later start over.
TEST(ProgramDataFolder, TheProgramStartsWhateverTheLengthOfHome) {
    TempHome home;
    home.unset("XDG_RUNTIME_DIR");
    home.unset("XDG_DATA_HOME");
    const std::string root = home.root().string();
    const fs::path long_home = home.root() / std::string(100, 'h') / std::string(200 - root.size() - 102, 'h');
    ASSERT_EQ(long_home.string().size(), 200u);
    fs::create_directories(long_home);
    home.set("HOME", long_home.string());

    test_support::Served first = test_support::serve();
    ASSERT_NE(first.port, 0) << "the program did not start";
    auto second = test_support::serve_start(test_support::built_program(), {}, {}, platform::Stdio::pipe);
    EXPECT_EQ(test_support::first_line(second.stderr_fd().get()), "O Kestrova já está em execução.");
    EXPECT_TRUE(ended_cleanly(second)) << "the second start";
    ASSERT_EQ(::kill(first.process.pid(), SIGTERM), 0);
    EXPECT_TRUE(ended_cleanly(first.process)) << "the first program";
}

// Folder B, where a card's token goes when no keyring runs, follows folder
// A's rule: the user's own, open to all, is made private and the token kept
// there; another user's, or a link to another user's folder, stops the start
// with why and how to mend it, and nothing of the program's is written there.
TEST(ProgramDataFolder, FolderBIsTheUsersOwnAndPrivateOrTheStartSaysWhy) {
    struct Row {
        const char* name;
        bool needs_root;
        std::function<void(const fs::path& b, const fs::path& theirs)> plant;
        bool refused;
    };
    const std::vector<Row> rows = {
        {"the user's own, open to all", false,
         [](const fs::path& b, const fs::path&) {
             fs::create_directories(b);
             fs::permissions(b, fs::perms::all);
         },
         false},
        {"another user's, open to all", true,
         [](const fs::path& b, const fs::path&) {
             fs::create_directories(b);
             fs::permissions(b, fs::perms::all);
             ASSERT_EQ(::chown(b.c_str(), 65534, 65534), 0);
         },
         true},
        {"a link to another user's folder open to all", true,
         [](const fs::path& b, const fs::path& theirs) { fs::create_directory_symlink(theirs, b); }, true},
    };
    const std::map<std::string, std::string> no_keyring{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.needs_root && ::geteuid() != 0) continue;  // another user's folder needs root to be made
        TempHome home;
        const fs::path b = home.data() / "Kestrova";
        const fs::path theirs = home.root() / "outra";
        fs::create_directories(theirs);
        fs::permissions(theirs, fs::perms::all);
        if (::geteuid() == 0) ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        row.plant(b, theirs);

        auto start = test_support::serve_start(test_support::built_program(), no_keyring, {}, platform::Stdio::pipe);
        if (row.refused) {
            EXPECT_EQ(refusal_of(start),
                      "Não foi possível iniciar o Kestrova: A pasta de dados " + b.string() +
                          (fs::is_symlink(b) ? " (um link para " + theirs.string() + ")" : "") +
                          " pertence a outro usuário (uid 65534), que pode mudar o que o Kestrova guarda nela; ela "
                          "não foi usada. Mova-a para outro lugar (ou passe-a para você com chown) e abra o "
                          "Kestrova de novo.");
            EXPECT_TRUE(fs::is_empty(b)) << "written in folder B";
            EXPECT_TRUE(fs::is_empty(theirs)) << "written through the link";
            continue;
        }
        test_support::Served served = test_support::served_at(std::move(start));
        ASSERT_NE(served.port, 0) << "the program did not start";
        EXPECT_EQ(fs::status(b).permissions(), fs::perms::owner_all);
        {
            PageClient page(served.port, served.token);
            page.send_ready();
            const json loaded = page.call("workspaces_load")["value"];
            json state = snapshot();
            state["workspaces"][0]["apis"] = {{{"id", "a1"},
                                               {"name", "Pedidos"},
                                               {"auth", {{"kind", "bearer"}, {"token", "tok-1"}, {"password", ""}}}}};
            const json saved =
                page.call("workspaces_save", {{"snapshot", state}, {"revision", loaded["revision"]}})["value"];
            EXPECT_TRUE(saved.contains("revision")) << saved;
        }
        ASSERT_TRUE(test_support::wait_until(
            [&] { return read_file(b / "secrets.json").value_or("").find("tok-1") != std::string::npos; }));
        EXPECT_EQ(fs::status(b / "secrets.json").permissions(), fs::perms::owner_read | fs::perms::owner_write);
        ASSERT_EQ(::kill(served.process.pid(), SIGTERM), 0);
        EXPECT_TRUE(ended_cleanly(served.process));
    }
}

// The data home is another user's folder open to all, or a link to one, and
// that user has put a workspace file of theirs where folder A would be: the
// start is refused with the folder and the mend, loads nothing of theirs and
// writes nothing there. Another user's folder needs root to be made.
TEST(ProgramDataFolder, ADataHomeOthersMayChangeStopsTheStart) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to be made";
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a link to it" : "the folder itself");
        TempHome home;
        const fs::path theirs = home.root() / "outra";
        fs::create_directories(theirs / "com.kestrova.workspace");
        storage::testing::write_file(theirs / "com.kestrova.workspace" / "workspaces.json", compact(snapshot(7, 1)));
        for (const auto& entry : fs::recursive_directory_iterator(theirs))
            ASSERT_EQ(::chown(entry.path().c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
        fs::permissions(theirs, fs::perms::all);
        const fs::path data_home = linked ? home.root() / "dados" : theirs;
        if (linked) fs::create_directory_symlink(theirs, data_home);
        home.set("XDG_DATA_HOME", data_home.string());
        const auto before = files_under(theirs);

        auto start = test_support::serve_start(test_support::built_program(), {}, {}, platform::Stdio::pipe);
        EXPECT_EQ(refusal_of(start),
                  "Não foi possível iniciar o Kestrova: A pasta de dados " +
                      (data_home / "com.kestrova.workspace").string() + " não foi usada: no caminho até ela, a pasta " +
                      theirs.string() +
                      " pertence a outro usuário (uid 65534), e quem pode alterá-la pode trocar o que o Kestrova "
                      "guarda ali. Para usá-la, use uma pasta fora dela ou passe-a para você ou para root (chown) e "
                      "abra o Kestrova de novo.");
        EXPECT_EQ(files_under(theirs), before);
        EXPECT_EQ(storage::testing::names_in(theirs), (std::set<std::string>{"com.kestrova.workspace"}));
    }
}

}  // namespace
}  // namespace kestrova::wiring

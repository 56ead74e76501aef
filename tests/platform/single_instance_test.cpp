#include "platform/single_instance.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "temp_home.hpp"
#include "tests/support/served_program.hpp"
#include "tests/support/test_paths.hpp"
#include "tests/support/wait_until.hpp"

namespace kp = kestrova::platform;
using kestrova::test_support::first_line;
using kestrova::test_support::kWaitBound;

namespace {

constexpr const char* kId = "com.kestrova.workspace";

kp::StartDeadline start_deadline() { return std::chrono::steady_clock::now() + kp::kPreviousProgramWait; }

// The peer program with `args`, its standard output read by the test.
kp::ChildProcess start_peer(const std::filesystem::path& cwd,
                            std::vector<std::string> args = {"--abrir", "pasta com espaço"}) {
    kp::ProcessSpec launch;
    launch.argv = {kestrova::test_support::single_instance_peer().string()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.cwd = cwd;
    launch.stdin_mode = kp::Stdio::pipe;
    launch.stdout_mode = kp::Stdio::pipe;
    return kp::spawn_process(launch);
}

int exit_code(kp::ChildProcess& peer) {
    const auto status = peer.wait_for(kWaitBound);
    return status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1;
}

int run_peer(const std::filesystem::path& cwd) {
    auto peer = start_peer(cwd);
    return exit_code(peer);
}

}  // namespace

// In the runtime folder, and without one in a data folder whose path is
// longer than a socket's name may be.
TEST(SingleInstance, SecondStartHandsOverAndEnds) {
    for (const bool long_data_folder : {false, true}) {
        SCOPED_TRACE(long_data_folder ? "a long data folder" : "the runtime folder");
        TempHome home;
        std::filesystem::path place = home.runtime();
        if (long_data_folder) {
            home.unset("XDG_RUNTIME_DIR");
            home.set("XDG_DATA_HOME", (home.root() / std::string(100, 'a') / std::string(100, 'b')).string());
            place = kp::app_data_dir();
            ASSERT_GT((place / "com.kestrova.workspace.sock").string().size(), sizeof(sockaddr_un::sun_path));
        }
        std::promise<kp::SecondStart> received;
        auto primary = kp::SingleInstance::acquire(kp::single_instance_dir(), kId, {}, start_deadline(), {});
        ASSERT_TRUE(primary);
        primary->listen([&](kp::SecondStart start) {
            received.set_value(start);
            return true;
        });
        EXPECT_EQ(kp::single_instance_dir(), place);

        EXPECT_EQ(run_peer(home.root()), 0);
        auto future = received.get_future();
        ASSERT_EQ(future.wait_for(kWaitBound), std::future_status::ready);
        auto start = future.get();
        EXPECT_EQ(start.cwd, home.root().string());
        EXPECT_EQ(start.args, (std::vector<std::string>{kestrova::test_support::single_instance_peer().string(),
                                                        "--abrir", "pasta com espaço"}));
        primary.reset();
        EXPECT_FALSE(std::filesystem::exists(place / "com.kestrova.workspace.sock"));
    }
}

TEST(SingleInstance, NextStartAfterTheFirstEndedRunsAlone) {
    TempHome home;
    home.unset("XDG_RUNTIME_DIR");  // falls back to the application data folder
    const auto dir = kp::single_instance_dir();
    EXPECT_EQ(dir, home.data() / "com.kestrova.workspace");
    auto first = kp::SingleInstance::acquire(dir, kId, {}, start_deadline(), {});
    first->listen([](auto) { return true; });
    first.reset();
    EXPECT_EQ(run_peer(home.root()), 3);
}

// A start that meets the first one as it ends is not taken over, also when
// the first had begun to take it: once the first has let go, it runs by
// itself.
TEST(SingleInstance, AStartMetWhileTheFirstEndsRunsByItself) {
    TempHome home;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto primary = kp::SingleInstance::acquire(kp::single_instance_dir(), kId, {}, start_deadline(), {});
    ASSERT_TRUE(primary);
    primary->listen([&](kp::SecondStart) {
        entered.set_value();
        released.wait();
        return true;
    });
    auto peer = std::async(std::launch::async, [&] { return run_peer(home.root()); });
    ASSERT_EQ(entered.get_future().wait_for(kWaitBound), std::future_status::ready);

    std::thread ending([&] { primary.reset(); });
    // The first has begun to end once its socket takes no more connections.
    const std::string socket_path = (home.runtime() / "com.kestrova.workspace.sock").string();
    EXPECT_TRUE(kestrova::test_support::wait_until([&] {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        ::close(fd);
        return refused;
    }));
    release.set_value();
    ending.join();
    EXPECT_EQ(peer.get(), 3);
}

// The lock is held and nobody listens (the holder is between its socket and
// its lock as it ends, or waits for the program before it as it starts): a
// later start waits for the lock instead of failing, and runs by itself.
TEST(SingleInstance, AStartThatFindsNoSocketWaitsForTheLock) {
    TempHome home;
    kp::Fd lock(::open((home.runtime() / "com.kestrova.workspace.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    auto peer = start_peer(home.root());
    EXPECT_EQ(first_line(peer.stdout_fd().get()), "waiting");
    lock.reset();  // lets go, as the holder's end does
    EXPECT_EQ(exit_code(peer), 3);
}

// SIGTERM marks the program ending in the signal itself, before its own
// handler (which ends the program later) has run: a start made from then on
// is not taken, though the program still holds the lock and listens, and it
// runs by itself once the program has let go.
TEST(SingleInstance, ASignalMarksTheProgramEndingAndAStartMeanwhileRunsByItself) {
    TempHome home;
    auto first = start_peer(home.root(), {"--first-until-signal"});
    ASSERT_EQ(first_line(first.stdout_fd().get()), "listening");
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    ASSERT_EQ(first_line(first.stdout_fd().get()), "ending");

    auto later = start_peer(home.root());
    EXPECT_EQ(first_line(later.stdout_fd().get()), "waiting");
    EXPECT_FALSE(later.try_wait());
    first.stdin_fd().reset();  // the first one lets go
    EXPECT_EQ(exit_code(first), 0);
    EXPECT_EQ(exit_code(later), 3);
}

// A program stopped (by a debugger, or a machine deep in swap) takes the
// later start's message but never answers: the later start says at once that
// it waits, gives up at its deadline, and hands over once the program runs
// again before it.
TEST(SingleInstance, AStartBesideAStoppedProgramSaysItWaitsAndGivesUpAtItsDeadline) {
    TempHome home;
    auto first = start_peer(home.root(), {"--first-until-signal"});
    ASSERT_EQ(first_line(first.stdout_fd().get()), "listening");
    ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);

    auto patient =
        start_peer(home.root(), {"--within-ms", std::to_string(std::chrono::milliseconds(kWaitBound).count())});
    EXPECT_EQ(first_line(patient.stdout_fd().get()), "waiting");
    auto hurried = start_peer(home.root(), {"--within-ms", "0"});
    EXPECT_EQ(first_line(hurried.stdout_fd().get()), "waiting");
    EXPECT_EQ(exit_code(hurried), 4);

    ASSERT_EQ(::kill(first.pid(), SIGCONT), 0);
    EXPECT_EQ(exit_code(patient), 0);
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    EXPECT_EQ(first_line(first.stdout_fd().get()), "ending");
    first.stdin_fd().reset();
    EXPECT_EQ(exit_code(first), 0);
}

// SIGTERM that comes before the front end's stop exists marks the program
// ending all the same: the stop runs as soon as it is given, and a start
// made then is not taken and runs by itself once the program has let go.
TEST(SingleInstance, ASignalBeforeTheStopExistsMarksTheProgramEndingAndTheStopRunsWhenGiven) {
    TempHome home;
    auto first = start_peer(home.root(), {"--first-until-signal", "--stop-later"});
    ASSERT_EQ(first_line(first.stdout_fd().get()), "listening");
    ASSERT_EQ(::kill(first.pid(), SIGTERM), 0);
    // Comes after the signal: the peer's main thread, which reads it, takes
    // the signal first.
    const char stop_now = 's';
    ASSERT_EQ(::write(first.stdin_fd().get(), &stop_now, 1), 1);
    ASSERT_EQ(first_line(first.stdout_fd().get()), "ending");

    auto later = start_peer(home.root());
    EXPECT_EQ(first_line(later.stdout_fd().get()), "waiting");
    EXPECT_FALSE(later.try_wait());
    first.stdin_fd().reset();  // the first lets go
    EXPECT_EQ(exit_code(first), 0);
    EXPECT_EQ(exit_code(later), 3);
}

// The runtime folder holds the socket (and the serve address) only when it
// is the user's own and nobody else may write in it; else the data folder
// does, as when there is no runtime folder.
TEST(SingleInstance, TheRuntimeFolderIsTakenOnlyWhenItIsTheUsersOwnAndNobodyElseMayWriteIt) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path& runtime, const fs::path& root)> make;
        bool taken;
    };
    std::vector<Case> cases = {
        {"the user's own, 0700", [](const auto& runtime, const auto&) { fs::permissions(runtime, fs::perms(0700)); },
         true},
        {"readable by others, 0755",
         [](const auto& runtime, const auto&) { fs::permissions(runtime, fs::perms(0755)); }, true},
        {"shared, 1777", [](const auto& runtime, const auto&) { fs::permissions(runtime, fs::perms(01777)); }, false},
        {"writable by its group, 0770",
         [](const auto& runtime, const auto&) { fs::permissions(runtime, fs::perms(0770)); }, false},
        {"a link to a private folder",
         [](const auto& runtime, const auto& root) {
             fs::create_directory(root / "elsewhere");
             fs::permissions(root / "elsewhere", fs::perms(0700));
             fs::remove(runtime);
             fs::create_directory_symlink(root / "elsewhere", runtime);
         },
         false},
        {"a file",
         [](const auto& runtime, const auto&) {
             fs::remove(runtime);
             std::ofstream(runtime) << "";
         },
         false},
        {"missing", [](const auto& runtime, const auto&) { fs::remove(runtime); }, false},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's",
                         [](const auto& runtime, const auto&) {
                             fs::permissions(runtime, fs::perms(0700));
                             ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
                         },
                         false});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        c.make(home.runtime(), home.root());
        EXPECT_EQ(kp::single_instance_dir(), c.taken ? home.runtime() : home.data() / "com.kestrova.workspace");
    }
}

// What someone else leaves under the lock's or the socket's name is reported
// with its path, never followed: a link's target is not made.
TEST(SingleInstance, WhatLiesUnderTheLockOrSocketNameThatIsNotOursIsReportedByItsPath) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        const char* file;  // lock or sock
        std::function<void(const fs::path& at, const fs::path& root)> plant;
        const char* what;
    };
    std::vector<Case> cases = {
        {"a link at the lock", "lock", [](const auto& at, const auto& root) { fs::create_symlink(root / "alvo", at); },
         "um link"},
        {"a folder at the lock", "lock", [](const auto& at, const auto&) { fs::create_directory(at); }, "uma pasta"},
        {"a folder at the socket", "sock", [](const auto& at, const auto&) { fs::create_directory(at); }, "uma pasta"},
        {"a link at the socket", "sock",
         [](const auto& at, const auto& root) { fs::create_symlink(root / "alvo", at); }, "um link"},
        {"a file at the socket", "sock", [](const auto& at, const auto&) { std::ofstream(at) << "x"; },
         "um arquivo comum"},
    };
    if (::geteuid() == 0)
        cases.push_back({"another user's file at the lock", "lock",
                         [](const auto& at, const auto&) {
                             std::ofstream(at) << "";
                             ASSERT_EQ(::chown(at.c_str(), 65534, 65534), 0);
                         },
                         "um arquivo de outro usuário (uid 65534)"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        const fs::path at = home.runtime() / (std::string(kId) + "." + c.file);
        c.plant(at, home.root());
        try {
            kp::SingleInstance::acquire(kp::single_instance_dir(), kId, {}, start_deadline(), {});
            ADD_FAILURE() << "started beside " << c.name;
        } catch (const kp::DataFolderError& e) {
            EXPECT_EQ(std::string(e.what()), "O Kestrova não usa " + at.string() + ": ali há " + c.what +
                                                 ", não um arquivo dele. Apague o que está ali e abra o Kestrova de "
                                                 "novo.");
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(home.root() / "alvo")));
    }
}

// The data folder holds the lock and the socket when there is no runtime
// folder: one others may write is made private; another user's is not used.
TEST(SingleInstance, ADataFolderOthersMayWriteIsMadePrivateAndAnotherUsersIsRefused) {
    namespace fs = std::filesystem;
    TempHome home;
    home.unset("XDG_RUNTIME_DIR");
    const auto dir = home.data() / kId;
    fs::create_directory(dir);
    fs::permissions(dir, fs::perms(0777));
    EXPECT_EQ(kp::single_instance_dir(), dir);
    EXPECT_EQ(fs::status(dir).permissions(), fs::perms(0700));
    if (::geteuid() != 0) GTEST_SKIP() << "another user's folder needs root to be made";
    ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
    try {
        kp::single_instance_dir();
        ADD_FAILURE() << "another user's folder was used";
    } catch (const kp::DataFolderError& e) {
        EXPECT_EQ(std::string(e.what()), "A pasta de dados " + dir.string() +
                                             " pertence a outro usuário (uid 65534), que pode mudar o que o Kestrova "
                                             "guarda nela; ela não foi usada. Mova-a para outro lugar (ou passe-a "
                                             "para você com chown) e abra o Kestrova de novo.");
    }
}

// A socket another user listens on under our name (the lock held meanwhile)
// is told of by its path, and is sent nothing: neither the working folder
// nor the arguments.
TEST(SingleInstance, NothingIsSentToASocketAnotherUserListensOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "another user's listener needs root to be made";
    namespace fs = std::filesystem;
    TempHome home;
    const fs::path socket_path = home.runtime() / (std::string(kId) + ".sock");
    kp::Fd lock(::open((home.runtime() / (std::string(kId) + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
    // The other user binds in a folder of its own; the socket is then moved under our name.
    std::string shared_pattern = (fs::temp_directory_path() / "kestrova-other-XXXXXX").string();
    const fs::path shared = ::mkdtemp(shared_pattern.data());
    fs::permissions(shared, fs::perms(0777));
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, (shared / "s.sock").c_str(), sizeof address.sun_path - 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0 ||
            ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 1) != 0)
            ::_exit(1);
        (void)!::write(report[1], "r", 1);
        const int peer = ::accept(fd, nullptr, nullptr);
        char buffer[4096];
        std::uint32_t total = 0;
        for (ssize_t n; (n = ::read(peer, buffer, sizeof buffer)) > 0;) total += static_cast<std::uint32_t>(n);
        (void)!::write(report[1], &total, sizeof total);
        ::_exit(0);
    }
    ::close(report[1]);
    char ready = 0;
    ASSERT_EQ(::read(report[0], &ready, 1), 1);
    fs::rename(shared / "s.sock", socket_path);

    auto later = start_peer(home.root(), {"--within-ms", "0"});
    EXPECT_EQ(first_line(later.stdout_fd().get()),
              "Quem atende em " + socket_path.string() +
                  " é outro usuário (uid 65534), não um Kestrova seu; nada foi enviado a ele. Apague esse arquivo e "
                  "abra o Kestrova de novo.");
    EXPECT_EQ(exit_code(later), 5);
    std::uint32_t received = 1;
    EXPECT_EQ(::read(report[0], &received, sizeof received), static_cast<ssize_t>(sizeof received));
    EXPECT_EQ(received, 0u) << "bytes sent to the other user";
    ::close(report[0]);
    int status = 0;
    ::waitpid(other, &status, 0);
    fs::remove_all(shared);
}

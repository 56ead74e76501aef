// A start of the program, as far as the single-instance rule sees it.
//
// A later start (the default): exits 0 after handing over, 3 when it found no
// running instance, 4 when it gave up waiting at its deadline (30 s, or
// "--within-ms N"), 5 when it refused the place (its message on its standard
// output); says "waiting" on its standard output when it has to wait.
//
// "--first-until-signal": the running program. Takes the ending signals as
// the program does, with a stop of its own as the front end's, beside a
// thread that holds every signal back (as the workers of Mesa and GLib do in
// the program); takes the lock and listens; says "listening", then, once
// SIGTERM came and its stop ran, "ending" when the program was marked ending
// by then; lets go when its standard input closes. With "--stop-later" it
// gives its stop only once a byte comes on its standard input, as a front end
// made after a signal came.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "platform/data_folders.hpp"
#include "platform/single_instance.hpp"

namespace kp = kestrova::platform;

namespace {

constexpr const char* kId = "com.kestrova.workspace";
int signalled[2];

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

kp::StartDeadline within(std::chrono::milliseconds wait) { return std::chrono::steady_clock::now() + wait; }

int first_until_signal(bool stop_later) {
    kp::program_ending_on_signals();
    std::thread([] {
        sigset_t every;
        sigfillset(&every);
        ::pthread_sigmask(SIG_SETMASK, &every, nullptr);
        for (;;) ::pause();
    }).detach();
    if (::pipe(signalled) != 0) return 1;
    const auto stop = [] {
        const char c = 's';
        (void)!::write(signalled[1], &c, 1);
    };
    if (!stop_later) kp::program_ending_action(stop);
    auto primary =
        kp::SingleInstance::acquire(kp::single_instance_dir(), kId, {}, within(kp::kPreviousProgramWait), {});
    if (!primary) return 1;
    primary->listen([](kp::SecondStart) { return true; });
    say("listening");
    char c = 0;
    if (stop_later) {
        if (::read(STDIN_FILENO, &c, 1) != 1) return 1;
        kp::program_ending_action(stop);
    }
    while (::read(signalled[0], &c, 1) != 1) {
    }
    say(kp::program_ending() ? "ending" : "running");
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (first == "--first-until-signal")
        return first_until_signal(argc > 2 && std::string_view(argv[2]) == "--stop-later");
    std::chrono::milliseconds wait = kp::kPreviousProgramWait;
    if (first == "--within-ms" && argc > 2) wait = std::chrono::milliseconds(std::stoi(argv[2]));
    kp::SecondStart self{{argv, argv + argc}, std::filesystem::current_path().string()};
    try {
        auto primary =
            kp::SingleInstance::acquire(kp::single_instance_dir(), kId, self, within(wait), [] { say("waiting"); });
        return primary ? 3 : 0;
    } catch (const kp::PreviousProgramBusy&) {
        return 4;
    } catch (const kp::DataFolderError& e) {
        say(e.what());
        return 5;
    }
}

// A start of the program, as far as the single-instance rule sees it.
//
// A later start (the default): exits 0 after handing over, 3 when it found no
// running instance; says "waiting" on its standard output when it has to wait.
//
// "--first-until-signal": the running program. Takes the lock and listens,
// with a SIGTERM handler of its own in place before the ending mark's; says
// "listening", then, once SIGTERM came and its own handler ran, "ending" when
// the program was marked ending by then; lets go when its standard input
// closes.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/single_instance.hpp"

namespace kp = kestrova::platform;

namespace {

constexpr const char* kId = "com.kestrova.workspace";
int signalled[2];

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

kp::StartDeadline far() { return std::chrono::steady_clock::now() + kp::kPreviousProgramWait; }

int first_until_signal() {
    if (::pipe(signalled) != 0) return 1;
    struct sigaction own {};
    own.sa_handler = [](int) {
        const char c = 's';
        (void)!::write(signalled[1], &c, 1);
    };
    ::sigaction(SIGTERM, &own, nullptr);
    auto primary = kp::SingleInstance::acquire(kp::single_instance_dir(), kId, {}, far(), {});
    if (!primary) return 1;
    primary->listen([](kp::SecondStart) { return true; });
    kp::program_ending_on_signals();
    say("listening");
    char c = 0;
    while (::read(signalled[0], &c, 1) != 1) {
    }
    say(kp::program_ending() ? "ending" : "running");
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "--first-until-signal") return first_until_signal();
    kp::SecondStart self{{argv, argv + argc}, std::filesystem::current_path().string()};
    auto primary = kp::SingleInstance::acquire(kp::single_instance_dir(), kId, self, far(), [] { say("waiting"); });
    return primary ? 3 : 0;
}

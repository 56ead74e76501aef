// Log cards: `seq 1 5000000` through a command card against `seq | wc -l`,
// a file card catching up 200 MB against `cat`, and the resident memory of
// 20 cards holding their full 5,000 lines of 4,000 characters.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "project_cards/log_cards.hpp"
#include "project_cards/log_event_pump.hpp"
#include "project_cards/log_followers.hpp"

namespace {

namespace fs = std::filesystem;
namespace pc = kestrova::project_cards;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double shell_seconds(const std::string& command) {
    const auto start = Clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "falhou: %s\n", command.c_str());
    return seconds_since(start);
}

// Waits until the card has taken `lines` lines; the pump drains `pending` as the program's does.
void wait_lines(pc::LogCards& cards, const std::string& id, std::uint64_t lines) {
    for (;;) {
        pc::log_event_round(cards, [](std::string) {});
        auto card = cards.lookup(id);
        if (card && pc::log_card_next_seq(*card) >= lines) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

long rss_kib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("kestrova-log-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    pc::LogCards cards;

    // Memory first, while no other card's freed buffers can hide the growth.
    const long before = rss_kib();
    const std::string wide(4000, 'w');
    for (int c = 0; c < 20; ++c) {
        auto card = cards.entry("full-" + std::to_string(c));
        for (int i = 0; i < 5000; ++i) pc::log_card_append(*card, wide);
        pc::log_event_round(cards, [](std::string) {});
    }
    std::printf("20 cards cheios: %.1f MiB a mais de memória residente\n", (rss_kib() - before) / 1024.0);

    constexpr std::uint64_t kSeq = 5'000'000;
    const double floor_seq = shell_seconds("seq 1 5000000 | wc -l > /dev/null");
    kestrova::records::LogLink command;
    command.id = "seq";
    command.source = "command";
    command.command = "seq 1 5000000";
    auto start = Clock::now();
    pc::log_card_start(cards, command);
    wait_lines(cards, "seq", kSeq + 2);  // with the start and exit marks
    const double card_seq = seconds_since(start);
    std::printf("comando: %.2f s, seq | wc -l: %.2f s, razão %.2f\n", card_seq, floor_seq, card_seq / floor_seq);

    const fs::path big = dir / "big.log";
    {
        std::ofstream out(big.string() + ".tmp", std::ios::binary);
        const std::string line = std::string(99, 'x') + "\n";
        for (int i = 0; i < 2'000'000; ++i) out << line;  // 200 MB
    }
    const double floor_cat = shell_seconds("cat '" + big.string() + ".tmp' > /dev/null");
    kestrova::records::LogLink file;
    file.id = "file";
    file.source = "file";
    file.path = big.string();
    pc::log_card_start(cards, file);
    wait_lines(cards, "file", 2);  // the follow and waiting marks
    start = Clock::now();
    fs::rename(big.string() + ".tmp", big);
    wait_lines(cards, "file", 2'000'002);
    const double card_file = seconds_since(start);
    std::printf("arquivo de 200 MB: %.2f s, cat: %.2f s, razão %.2f\n", card_file, floor_cat, card_file / floor_cat);
    pc::log_cards_stop_all(cards);

    fs::remove_all(dir);
    return 0;
}

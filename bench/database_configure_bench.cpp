// Time of agent_configure for 50 instances with 4 database cards each (one
// per engine), which rewrites every instance's session and terminal client
// files and prunes the rest, as a ratio to writing the same files' bytes
// bare (folders made, each file written whole, nothing else).
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>

#include "bench/timing.hpp"
#include "orchestrator/agent_configure.hpp"
#include "orchestrator/coordinator/coordinator.hpp"
#include "platform/data_folders.hpp"
#include "wiring/launch_services.hpp"

namespace {

namespace fs = std::filesystem;
using kestrova::records::DatabaseLink;
using kestrova::records::Engine;

constexpr int kInstances = 50;
constexpr int kRuns = 40;

// Builds the same 50 instances on each call, 200 database cards in all. It is called inside the
// timed lambda, so building the graph is part of the agent_configure figure.
kestrova::records::Graph graph() {
    kestrova::records::Graph graph;
    for (int i = 0; i < kInstances; ++i) {
        kestrova::records::AgentConfig agent;
        agent.id = "inst-" + std::to_string(i);
        agent.name = agent.id;
        agent.tool = "claude";
        // Makes the card ids unique across instances: instance 7 gets pg7, my7, lite7 and cache7.
        // The aliases repeat from one instance to the next and differ only within it.
        const std::string n = std::to_string(i);
        // Each engine sets just the fields it needs, and the rest keep their defaults. The sqlite
        // card has a file path as its database and no host, port or user; only mysql is marked as
        // production and only redis is given write.
        agent.databases = {
            {.id = "pg" + n,
             .engine = Engine::postgres,
             .alias = "vendas",
             .host = "db",
             .port = 5432,
             .database = "app",
             .user = "leitor",
             .password = "senha-pg"},
            {.id = "my" + n,
             .engine = Engine::mysql,
             .alias = "loja",
             .host = "db",
             .port = 3306,
             .database = "loja",
             .user = "root",
             .password = "senha \"my\"",
             .production = true},
            {.id = "lite" + n, .engine = Engine::sqlite, .alias = "local", .database = "/srv/app.db"},
            {.id = "cache" + n,
             .engine = Engine::redis,
             .alias = "cache",
             .host = "db",
             .port = 6379,
             .password = "senha-redis",
             .write = true},
        };
        graph.agents.push_back(std::move(agent));
    }
    return graph;
}

// Every file under `root`, with its bytes.
std::map<fs::path, std::string> files_under(const fs::path& root) {
    // Keys are relative to root, so main can rebuild the same tree under another folder by putting
    // a new parent in front.
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) {
            // Binary mode on both sides keeps the bytes exact, so the bare writes put down as much
            // as the configuration did.
            std::ifstream in(entry.path(), std::ios::binary);
            files[fs::relative(entry.path(), root)] = std::string(std::istreambuf_iterator<char>(in), {});
        }
    return files;
}

}  // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "kestrova-db-bench-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string, so pattern must be writable and holds
    // the real folder name only after the call.
    const fs::path root = ::mkdtemp(pattern.data());
    // Must come before the services and the coordinator are made and before local_data_dir is
    // asked for, so that the files land in the temporary folder and not in the user's own.
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) ::setenv(name, root.c_str(), 1);

    kestrova::orchestrator::CoordinatorEnv env;
    // Events are dropped, so the figure does not include delivering them to a page.
    env.sink = [](const kestrova::records::AgentEvent&) {};
    env.services = kestrova::wiring::launch_services();
    const auto coordinator = std::make_shared<kestrova::orchestrator::Coordinator>(std::move(env));
    // The first run meets an empty folder and the other 39 meet the files of the run before, so
    // the median stands for configuring again, not for the first time. An error is printed, but
    // its run still counts.
    const auto configured = kestrova::bench::median_ms(kRuns, [&] {
        if (auto error = kestrova::orchestrator::agent_configure(*coordinator, graph())) std::puts(error->c_str());
    });

    const fs::path pg = kestrova::platform::local_data_dir() / "pg";
    // Read after the timed runs and kept in memory, so the floor writes the set of files a
    // configuration leaves behind and spends no time reading them.
    const auto files = files_under(pg);
    std::size_t bytes = 0;
    for (const auto& [path, text] : files) bytes += text.size();
    const fs::path bare = root / "bare";
    const auto written = kestrova::bench::median_ms(kRuns, [&] {
        // The folder check is repeated for each file and is part of the floor. Only the first run
        // creates the folders; later runs find them and overwrite the files.
        for (const auto& [path, text] : files) {
            fs::create_directories((bare / path).parent_path());
            std::ofstream(bare / path, std::ios::binary) << text;
        }
    });

    std::printf("%zu files, %zu bytes per configuration\n", files.size(), bytes);
    std::printf("agent_configure: %.2f ms; bare writes: %.2f ms; ratio %.1f\n", configured, written,
                configured / written);
    fs::remove_all(root);
}

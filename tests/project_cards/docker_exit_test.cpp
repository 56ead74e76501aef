// What the program's exit does to Docker work still under way, with a
// stand-in docker that never ends on PATH.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "project_cards/docker_push.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/wait_until.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

bool has_event(app::testing::RecordingFrontend& frontend, const json& wanted) {
    for (const auto& [name, payload] : frontend.events()) {
        if (name != "kestrova-docker") continue;
        const json event = json::parse(payload);
        bool all = true;
        for (const auto& [key, value] : wanted.items()) all = all && event.value(key, json()) == value;
        if (all) return true;
    }
    return false;
}

// A push in the background ends and tells the page, and an agent's request
// still waiting for the user is refused, before the exit's Docker step
// returns. The step is for good, so this runs in a process of its own.
TEST(DockerExit, APushAndARequestStillWaitingEndWithTheExit) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TempHome home;
    home.set("TMPDIR", home.root().string());
    const fs::path bin = home.root() / "bin";
    fs::create_directories(bin);
    std::ofstream(bin / "docker") << "#!/bin/sh\nexec sleep 1000\n";
    fs::permissions(bin / "docker", fs::perms::owner_all);
    home.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    fs::create_directories(home.root() / "app");
    const records::DockerLink card{.id = "d1", .name = "App", .cwd = (home.root() / "app").string()};
    const std::vector<records::DockerPushTarget> targets{{"app:1", "registro.exemplo"}};

    EXPECT_EXIT(
        {
            app::testing::RecordingFrontend frontend;
            docker_app_handle(app::AppHandle(frontend));
            docker_push_in_background(card, targets);
            std::optional<std::string> answer;
            std::thread asking([&] { answer = docker_confirm_request(card, "Agente", DockerAction::push, targets); });
            const bool asked = test_support::wait_until([&] { return has_event(frontend, {{"kind", "confirm"}}); });
            const bool ended = docker_stop_all(std::chrono::seconds(60));
            asking.join();
            const bool pushed = has_event(frontend, {{"kind", "push"}, {"card", "d1"}, {"ok", false}});
            const bool refused = answer == "O Kestrova está encerrando: nada foi feito no Docker.";
            std::cerr << "asked=" << asked << " ended=" << ended << " pushed=" << pushed << " refused=" << refused
                      << "\n";
            std::exit(asked && ended && pushed && refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "asked=1 ended=1 pushed=1 refused=1");
}

}  // namespace
}  // namespace kestrova::project_cards

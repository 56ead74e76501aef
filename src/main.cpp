#include <algorithm>
#include <cstdio>
#include <iostream>
#include <span>
#include <thread>

#include "app/app_handle.hpp"
#include "app/commands/dispatcher.hpp"
#include "shell/common/launch_options.hpp"
#include "shell/serve/serve_checks.hpp"
#include "shell/serve/serve_frontend.hpp"

namespace {

using namespace kestrova;

// Task commands mostly wait on child programs and sockets, so a few more
// workers than cores keep short tasks from queueing behind long ones.
std::size_t task_threads() { return std::max(4u, std::thread::hardware_concurrency()); }

int run_serve(const shell::LaunchOptions& options) {
    shell::ServeFrontend frontend(options.port, shell::make_serve_token());
    app::AppHandle app(frontend);
    app::Dispatcher dispatcher(app::command_table(), app, task_threads());
    frontend.set_dispatcher(dispatcher);
    std::cout << frontend.url() << std::endl;
    frontend.run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = shell::parse_launch_options(std::span<char* const>(argv + 1, argc - 1), error);
    if (!options) {
        std::cerr << error << "\nUso: kestrova [--serve [--port N]]\n";
        return 2;
    }
    try {
        return run_serve(*options);
    } catch (const std::exception& e) {
        std::cerr << "Não foi possível iniciar o Kestrova: " << e.what() << "\n";
        return 1;
    }
}

#pragma once

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/process.hpp"

// The loopback stand-in of a user's API (tests/fixtures/api-standin.mjs),
// plain or over TLS with a certificate of a CA made for the test.
namespace kestrova::data_cards::testing {

namespace fs = std::filesystem;

inline fs::path fixtures_dir() { return fs::path(KESTROVA_TESTS_DIR) / "fixtures"; }

// Runs a command to its end; its exit status.
inline int run(std::vector<std::string> argv) {
    platform::ProcessSpec command;
    command.argv = std::move(argv);
    command.stdout_mode = platform::Stdio::null;
    command.stderr_mode = platform::Stdio::null;
    return platform::spawn_process(command).wait();
}

// A CA, and a server certificate for 127.0.0.1 signed by it, in `dir`.
inline void make_test_ca(const fs::path& dir) {
    fs::create_directories(dir);
    const auto at = [&](const char* name) { return (dir / name).string(); };
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=kestrova-test-ca"});
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1"});
    run({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
         "-CAcreateserial", "-copy_extensions", "copy", "-out", at("server.pem"), "-days", "2"});
}

class ApiStandin {
public:
    explicit ApiStandin(const std::string& host = "127.0.0.1", const std::optional<fs::path>& tls = std::nullopt) {
        platform::ProcessSpec launch;
        launch.argv = {"node", (fixtures_dir() / "api-standin.mjs").string(), host};
        if (tls) launch.argv.push_back(tls->string());
        launch.stdin_mode = platform::Stdio::pipe;
        launch.stdout_mode = platform::Stdio::pipe;
        server_.emplace(platform::spawn_process(launch));
        char c;
        while (::read(server_->stdout_fd().get(), &c, 1) == 1 && c != '\n') url_ += c;
    }
    ~ApiStandin() {
        server_->stdin_fd().reset();
        server_->wait();
    }
    ApiStandin(const ApiStandin&) = delete;
    ApiStandin& operator=(const ApiStandin&) = delete;

    const std::string& url() const { return url_; }

private:
    std::optional<platform::ChildProcess> server_;
    std::string url_;
};

}  // namespace kestrova::data_cards::testing

#pragma once

// Real database servers on loopback for the tests, each in a throwaway folder
// with its socket inside; a server that cannot start skips the suite.
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/exe_lookup.hpp"
#include "platform/process.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::data_cards::test {

namespace fs = std::filesystem;

// How long a server may take to come up on a loaded machine.
inline constexpr auto kServerStartBound = std::chrono::seconds(120);

// A port the system had free a moment ago.
inline std::uint16_t free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

struct Ran {
    bool ok = false;
    std::string out;
};

inline Ran run(std::vector<std::string> argv, std::map<std::string, std::string> env = {}) {
    platform::ProcessSpec launch;
    launch.argv = std::move(argv);
    launch.env_set = std::move(env);
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    try {
        auto captured = platform::run_captured(launch, std::chrono::minutes(2));
        return {platform::exited_zero(captured.status), captured.out + captured.err};
    } catch (const std::exception& e) {
        return {false, e.what()};
    }
}

// Polls `ready` until it holds or the bound passes.
template <typename Ready>
bool wait_ready(Ready ready) {
    const auto until = std::chrono::steady_clock::now() + kServerStartBound;
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A folder under /tmp that the server's own user may use.
class ServerFolder {
public:
    ServerFolder() {
        std::string pattern = "/tmp/kestrova-db-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
    }
    ~ServerFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A server run in the foreground as a child; stopped with its signal of a
// fast clean shutdown, then its whole group ends with the child object.
class ServerProcess {
public:
    void start(std::vector<std::string> argv) {
        platform::ProcessSpec launch;
        launch.argv = std::move(argv);
        child_ = std::make_unique<platform::ChildProcess>(platform::spawn_process(launch));
    }
    void stop(int sig) {
        if (!child_) return;
        child_->signal(sig);
        child_->wait_for(std::chrono::seconds(30));
        child_.reset();
    }
    bool running() { return child_ && !child_->try_wait(); }
    pid_t pid() const { return child_ ? child_->pid() : -1; }

private:
    std::unique_ptr<platform::ChildProcess> child_;
};

// PostgreSQL 15 as the package's postgres user: superuser "postgres" over the
// socket, password login on 127.0.0.1.
class PostgresServer {
public:
    static constexpr const char* kBin = "/usr/lib/postgresql/15/bin";

    std::optional<std::string> start() {
        if (::geteuid() != 0 || !::getpwnam("postgres") || !fs::exists(fs::path(kBin) / "postgres"))
            return "PostgreSQL 15 e root são necessários";
        port = free_port();
        const std::string data = (folder.path() / "data").string();
        run({"chown", "postgres:postgres", folder.path().string()});
        auto init = run({"runuser", "-u", "postgres", "--", std::string(kBin) + "/initdb", "-D", data, "-U", "postgres",
                         "--auth-local=trust", "--auth-host=scram-sha-256", "--no-sync"});
        if (!init.ok) return init.out;
        server.start({"runuser", "-u", "postgres", "--", std::string(kBin) + "/postgres", "-D", data, "-p",
                      std::to_string(port), "-k", folder.path().string(), "-c", "listen_addresses=127.0.0.1", "-c",
                      "fsync=off"});
        if (!wait_ready([&] { return admin("select 1").ok; })) return "o PostgreSQL não subiu";
        return std::nullopt;
    }
    // runuser passes SIGTERM on (a smart shutdown), but not SIGINT.
    ~PostgresServer() { server.stop(SIGTERM); }

    // SQL as the superuser over the socket.
    Ran admin(const std::string& sql, const std::string& database = "postgres") {
        return run({"/usr/bin/psql", "-X", "-At", "-h", folder.path().string(), "-p", std::to_string(port), "-U",
                    "postgres", "-d", database, "-v", "ON_ERROR_STOP=1", "-c", sql});
    }

    ServerFolder folder;
    ServerProcess server;
    std::uint16_t port = 0;
};

// MariaDB 10.11 as root over its socket; users log in on 127.0.0.1. Each
// server has a temporary folder of its own: servers that share one (the
// system's) collide on their temporary tables' names when set up together.
class MariadbServer {
public:
    std::optional<std::string> start() {
        const auto server_program = platform::find_exe_in_path("mariadbd");
        const auto sbin = fs::path("/usr/sbin/mariadbd");
        if (::geteuid() != 0 || (!server_program && !fs::exists(sbin))) return "MariaDB e root são necessários";
        port = free_port();
        socket = (folder.path() / "mysqld.sock").string();
        const std::string data = (folder.path() / "data").string();
        const std::string temporary = (folder.path() / "tmp").string();
        fs::create_directories(temporary);
        auto init = run({"mariadb-install-db", "--no-defaults", "--datadir=" + data, "--tmpdir=" + temporary,
                         "--user=root", "--skip-test-db", "--auth-root-authentication-method=socket"});
        if (!init.ok) return init.out;
        server.start({server_program ? server_program->string() : sbin.string(), "--no-defaults", "--datadir=" + data,
                      "--tmpdir=" + temporary, "--socket=" + socket, "--port=" + std::to_string(port),
                      "--bind-address=127.0.0.1", "--user=root", "--skip-log-bin",
                      "--pid-file=" + (folder.path() / "mysqld.pid").string(),
                      "--log-error=" + (folder.path() / "error.log").string()});
        if (!wait_ready([&] { return admin("select 1").ok; })) return "o MariaDB não subiu";
        return std::nullopt;
    }
    ~MariadbServer() { server.stop(SIGTERM); }

    Ran admin(const std::string& sql) {
        return run({"mariadb", "--no-defaults", "--socket=" + socket, "-uroot", "-N", "-B", "-e", sql});
    }

    ServerFolder folder;
    ServerProcess server;
    std::string socket;
    std::uint16_t port = 0;
};

// Redis 7.0 without persistence, the default user behind a password.
class RedisServer {
public:
    static constexpr const char* kPassword = "senha-redis";

    std::optional<std::string> start() {
        const auto program = platform::find_exe_in_path("redis-server");
        if (!program) return "redis-server é necessário";
        port = free_port();
        server.start({program->string(), "--port", std::to_string(port), "--bind", "127.0.0.1", "--save", "",
                      "--appendonly", "no", "--dir", folder.path().string(), "--requirepass", kPassword});
        if (!wait_ready([&] { return admin({"PING"}).out.find("PONG") != std::string::npos; }))
            return "o Redis não subiu";
        return std::nullopt;
    }
    ~RedisServer() { server.stop(SIGTERM); }

    Ran admin(std::vector<std::string> words) {
        std::vector<std::string> argv{"redis-cli", "-h", "127.0.0.1", "-p", std::to_string(port), "--no-auth-warning"};
        argv.insert(argv.end(), words.begin(), words.end());
        return run(argv, {{"REDISCLI_AUTH", kPassword}});
    }

    // Many commands at once, sent by redis-cli --pipe in the server's protocol
    // (no argument size limit, no process per command).
    Ran pipe(const std::vector<std::vector<std::string>>& commands) {
        const fs::path file = folder.path() / "comandos.resp";
        {
            std::ofstream out(file, std::ios::binary);
            for (const auto& words : commands) {
                out << '*' << words.size() << "\r\n";
                for (const auto& word : words) out << '$' << word.size() << "\r\n" << word << "\r\n";
            }
        }
        auto piped =
            run({"/bin/sh", "-c",
                 "redis-cli -h 127.0.0.1 -p " + std::to_string(port) + " --no-auth-warning --pipe < " + file.string()},
                {{"REDISCLI_AUTH", kPassword}});
        fs::remove(file);
        piped.ok = piped.ok && piped.out.find("errors: 0,") != std::string::npos;
        return piped;
    }

    ServerFolder folder;
    ServerProcess server;
    std::uint16_t port = 0;
};

// Another client of a Redis server of the tests, on one connection logged in
// with the server's password: what a PING meets, without a process per
// command.
class RedisClient {
public:
    explicit RedisClient(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            problem_ = "(sem conexão)";
        else if (auto logged = command({"AUTH", RedisServer::kPassword}); logged != "+OK")
            problem_ = logged;
    }
    ~RedisClient() { ::close(fd_); }
    RedisClient(const RedisClient&) = delete;
    RedisClient& operator=(const RedisClient&) = delete;

    // The first line of the reply, without its line end: "+PONG", "-BUSY ...".
    std::string command(const std::vector<std::string>& words) {
        std::string request = "*" + std::to_string(words.size()) + "\r\n";
        for (const auto& word : words) request += "$" + std::to_string(word.size()) + "\r\n" + word + "\r\n";
        if (::send(fd_, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            return "(falha no envio)";
        std::string line;
        char c = 0;
        while (::recv(fd_, &c, 1, 0) == 1) {
            if (c == '\n') return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
            line += c;
        }
        return "(conexão encerrada)";
    }
    // Why the connection could not be made, or empty.
    const std::string& problem() const { return problem_; }

private:
    int fd_ = -1;
    std::string problem_;
};

}  // namespace kestrova::data_cards::test

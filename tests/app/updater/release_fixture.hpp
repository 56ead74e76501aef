#pragma once

#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "tests/support/test_paths.hpp"

// What the updater tests publish: signing keys, program archives and a local
// HTTPS server whose self-signed certificate only the test trusts.
namespace kestrova::app::testing {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

inline std::string base64(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating NUL
    return out;
}
inline std::string base64(std::string_view text) {
    return base64(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline void write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}
inline void write_file(const fs::path& path, std::string_view text) {
    write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SignOptions {
    bool prehashed = true;
    std::string trusted_comment = "timestamp:1700000000\tfile:latest.json";
    // The comment the file shows, when it differs from the one signed.
    std::optional<std::string> shown_comment;
};

// An Ed25519 key pair made for one test, written in minisign's formats.
class SigningKey {
public:
    // A random key id unless one is given.
    explicit SigningKey(std::optional<std::array<std::uint8_t, 8>> id = std::nullopt) {
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        crypto_sign_keypair(public_.data(), secret_.data());
        if (id)
            id_ = *id;
        else
            randombytes_buf(id_.data(), id_.size());
    }

    // Base64 of the public key file, as the build setting holds it.
    std::string public_key() const {
        Bytes blob{'E', 'd'};
        blob.insert(blob.end(), id_.begin(), id_.end());
        blob.insert(blob.end(), public_.begin(), public_.end());
        return base64("untrusted comment: minisign public key\n" + base64(blob) + "\n");
    }

    // Base64 of the signature file, as the manifest carries it.
    std::string sign(std::span<const std::uint8_t> data, const SignOptions& options = {}) const {
        return base64(signature_file(data, options));
    }
    std::string sign(std::string_view text, const SignOptions& options = {}) const {
        return sign(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), options);
    }

    // The signature file's own text, as the manifest's is published.
    std::string signature_file(std::span<const std::uint8_t> data, const SignOptions& options = {}) const {
        std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
        if (options.prehashed) {
            crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
            data = digest;
        }
        std::array<std::uint8_t, crypto_sign_BYTES> signature{};
        crypto_sign_detached(signature.data(), nullptr, data.data(), data.size(), secret_.data());
        Bytes blob{'E', static_cast<std::uint8_t>(options.prehashed ? 'D' : 'd')};
        blob.insert(blob.end(), id_.begin(), id_.end());
        blob.insert(blob.end(), signature.begin(), signature.end());

        Bytes bound(signature.begin(), signature.end());
        bound.insert(bound.end(), options.trusted_comment.begin(), options.trusted_comment.end());
        std::array<std::uint8_t, crypto_sign_BYTES> global{};
        crypto_sign_detached(global.data(), nullptr, bound.data(), bound.size(), secret_.data());

        return "untrusted comment: signature from a test key\n" + base64(blob) +
               "\ntrusted comment: " + options.shown_comment.value_or(options.trusted_comment) + "\n" + base64(global) +
               "\n";
    }

private:
    std::array<std::uint8_t, 8> id_{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
};

inline int run(std::vector<std::string> argv) {
    platform::ProcessSpec launch;
    launch.argv = std::move(argv);
    launch.stderr_mode = platform::Stdio::inherit;
    auto child = platform::spawn_process(launch);
    const int status = child.wait();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The trusted comment that signs the archive of `version`.
inline std::string signed_as(const std::string& version) { return "kestrova " + version + " linux-x86_64"; }

// Writes the list of the files below `folder`, as an install does.
inline void list_installed_files(const fs::path& folder) {
    const auto list = folder / "share" / "kestrova" / "installed-files";
    std::string text = "share/kestrova/installed-files\n";
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (!entry.is_directory()) text += entry.path().lexically_relative(folder).string() + "\n";
    write_file(list, text);
}

// A program folder of `version`, laid down by an install: bin/kestrova writes
// "<version> <args>" to the file named by $KESTROVA_TEST_MARKER, beside a
// payload large enough to arrive in many chunks, and the list of its files.
inline fs::path program_folder(const fs::path& at, const std::string& version) {
    const std::string script = "#!/bin/sh\necho \"" + version + " $*\" > \"$KESTROVA_TEST_MARKER\"\n";
    write_file(at / "bin" / "kestrova", script);
    fs::permissions(at / "bin" / "kestrova", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    write_file(at / "share" / "kestrova" / "version", version);
    Bytes payload(300 * 1024);
    randombytes_buf(payload.data(), payload.size());  // incompressible
    write_file(at / "share" / "kestrova" / "runtime" / "scripts" / "node_modules" / "tool" / "payload", payload);
    list_installed_files(at);
    return at;
}

// A gzip-compressed tar of the folder's contents, as releases ship it.
inline Bytes tar_of(const fs::path& folder, const fs::path& out) {
    if (run({"tar", "-czf", out.string(), "-C", folder.string(), "."}) != 0) throw std::runtime_error("tar failed");
    const std::string text = read_text(out);
    return Bytes(text.begin(), text.end());
}

// The release server, running until the object goes.
class ReleaseServer {
public:
    explicit ReleaseServer(fs::path folder) : folder_(std::move(folder)), process_(start(folder_)) {
        write_routes();
        std::string line;
        char c;
        while (::read(process_.stdout_fd().get(), &c, 1) == 1 && c != '\n') line += c;
        if (line.empty()) throw std::runtime_error("the HTTPS test server did not start");
        port_ = std::stoi(line);
    }

    std::string base_url() const { return "https://127.0.0.1:" + std::to_string(port_); }
    fs::path certificate() const { return folder_ / "cert.pem"; }

    // Serves `body` at `path` with `status`.
    void route(const std::string& path, int status, std::optional<Bytes> body = std::nullopt, bool chunked = false) {
        nlohmann::json entry{{"status", status}, {"chunked", chunked}};
        if (body) {
            const std::string name = "body-" + std::to_string(++bodies_);
            write_file(folder_ / name, *body);
            entry["file"] = name;
        }
        routes_[path] = entry;
        write_routes();
    }
    void route_text(const std::string& path, int status, std::string_view text) {
        route(path, status, Bytes(text.begin(), text.end()));
    }

private:
    static platform::ChildProcess start(const fs::path& folder) {
        platform::ProcessSpec launch;
        launch.argv = {"python3", (test_support::tests_dir() / "app" / "updater" / "https_server.py").string(),
                       folder.string()};
        launch.stdin_mode = platform::Stdio::pipe;  // the server ends when it closes
        launch.stdout_mode = platform::Stdio::pipe;
        launch.stderr_mode = platform::Stdio::inherit;
        return platform::spawn_process(launch);
    }
    void write_routes() { write_file(folder_ / "routes.json", routes_.dump()); }

    fs::path folder_;
    platform::ChildProcess process_;
    nlohmann::json routes_ = nlohmann::json::object();
    int port_ = 0;
    int bodies_ = 0;
};

// The release manifest offering `version` for linux-x86_64.
inline std::string manifest(const std::string& version, const std::string& url, const std::string& signature,
                            const nlohmann::json& notes = "Correções e melhorias.",
                            const nlohmann::json& pub_date = "2025-01-31T12:00:00Z") {
    return nlohmann::json{{"version", version},
                          {"notes", notes},
                          {"pub_date", pub_date},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}}
        .dump();
}

}  // namespace kestrova::app::testing

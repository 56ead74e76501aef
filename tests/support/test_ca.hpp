/*
 * Runs the openssl program three times to build, in the given folder, a throwaway elliptic-curve
 * authority and a server certificate that chains to it, so a test can speak TLS on the loopback
 * address.
 */
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kestrova::testing {

// A certificate authority of this test only (ca.pem) and the server
// certificate it signed for 127.0.0.1 (server.pem, server.key), in `dir`.
inline void make_test_ca(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const auto at = [&](const char* name) { return (dir / name).string(); };
    const auto run = [](std::vector<std::string> argv) {
        platform::ProcessSpec command;
        command.argv = std::move(argv);
        command.stdout_mode = platform::Stdio::null;
        command.stderr_mode = platform::Stdio::null;
        // The wait keeps the commands in order, since the signing step reads files that both
        // earlier ones write.
        platform::spawn_process(command).wait();
    };
    run({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("ca.key"), "-out", at("ca.pem"), "-days", "2", "-subj", "/CN=kestrova-test-ca"});
    // The address goes in as an IP entry of subjectAltName, where TLS clients look when they
    // connect to an address.
    run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         at("server.key"), "-out", at("server.csr"), "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1"});
    // Without copy_extensions the signed certificate would lose the request's subjectAltName.
    run({"openssl", "x509", "-req", "-in", at("server.csr"), "-CA", at("ca.pem"), "-CAkey", at("ca.key"),
         "-CAcreateserial", "-copy_extensions", "copy", "-out", at("server.pem"), "-days", "2"});
}

}  // namespace kestrova::testing

#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/node_standin.hpp"

// The loopback stand-in of a user's API (tests/fixtures/api-standin.mjs),
// plain or over TLS with a certificate of tests/support/test_ca.hpp.
namespace kestrova::data_cards::testing {

namespace fs = std::filesystem;

class ApiStandin {
public:
    explicit ApiStandin(const std::string& host = "127.0.0.1", const std::optional<fs::path>& tls = std::nullopt)
        : server_("api-standin.mjs", tls ? std::vector<std::string>{host, tls->string()} : std::vector{host}) {}

    const std::string& url() const { return server_.first_line(); }

private:
    kestrova::testing::NodeStandin server_;
};

}  // namespace kestrova::data_cards::testing

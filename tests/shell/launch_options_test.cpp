/*
 * Checks how command-line arguments become launch options or a refusal in Portuguese. Each row of
 * a table holds the arguments and either the options expected or the error text, and one
 * parameterized test runs the parser on every row. The arguments are given without a program name
 * in front.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/common/launch_options.hpp"

namespace kestrova::shell {
namespace {

using Ask = LaunchOptions::Ask;

// `name` becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores.
struct LaunchRow {
    std::string name;
    std::vector<std::string> args;
    // The options read, or the refusal's text.
    std::optional<LaunchOptions> options;
    std::string error;
};

class LaunchOptionsRows : public ::testing::TestWithParam<LaunchRow> {};

TEST_P(LaunchOptionsRows, ReadAsTheRowSays) {
    const auto& row = GetParam();
    std::vector<char*> argv;
    // The pointers lead into the row's own strings, which outlive the call.
    for (const auto& arg : row.args) argv.push_back(const_cast<char*>(arg.c_str()));
    std::string error;
    const auto read = parse_launch_options(argv, error);
    // Stops the test on a mismatch, so the row's options are not dereferenced below when it has
    // none.
    ASSERT_EQ(read.has_value(), row.options.has_value()) << error;
    // Compared for accepted rows too: their error must stay empty.
    EXPECT_EQ(error, row.error);
    if (!read) return;
    EXPECT_EQ(read->ask, row.options->ask);
    EXPECT_EQ(read->serve, row.options->serve);
    EXPECT_EQ(read->port, row.options->port);
}

const LaunchOptions window{};
const LaunchOptions help{.ask = Ask::help};
const LaunchOptions version{.ask = Ask::version};

// Arguments are judged from left to right: `--help --nada` gives help, `--nada --help` a refusal.
// Help also drops a `--serve` read before it. An explicit port 0 equals the default, and 65536 is
// one past the largest port.
INSTANTIATE_TEST_SUITE_P(
    Rows, LaunchOptionsRows,
    ::testing::Values(
        LaunchRow{"Nothing", {}, window, ""}, LaunchRow{"Serve", {"--serve"}, LaunchOptions{.serve = true}, ""},
        LaunchRow{"ServeOnPort", {"--serve", "--port", "8123"}, LaunchOptions{.serve = true, .port = 8123}, ""},
        LaunchRow{"PortBeforeServe", {"--port", "0", "--serve"}, LaunchOptions{.serve = true}, ""},
        LaunchRow{"Help", {"--help"}, help, ""}, LaunchRow{"ShortHelp", {"-h"}, help, ""},
        LaunchRow{"Version", {"--version"}, version, ""}, LaunchRow{"HelpAfterServe", {"--serve", "--help"}, help, ""},
        LaunchRow{"HelpBeforeAnUnknownOne", {"--help", "--nada"}, help, ""},
        LaunchRow{"VersionBeforeHelp", {"--version", "--help"}, version, ""},
        LaunchRow{"UnknownBeforeHelp", {"--nada", "--help"}, std::nullopt, "Argumento desconhecido: --nada"},
        LaunchRow{"HelpWithOneDash", {"-help"}, std::nullopt, "Argumento desconhecido: -help"},
        LaunchRow{"ShortVersionUnknown", {"-v"}, std::nullopt, "Argumento desconhecido: -v"},
        LaunchRow{"PortWithoutServe", {"--port", "80"}, std::nullopt, "--port só vale com --serve."},
        LaunchRow{"PortWithoutValue", {"--serve", "--port"}, std::nullopt, "Argumento desconhecido: --port"},
        LaunchRow{"PortNotANumber", {"--serve", "--port", "80a"}, std::nullopt, "Porta inválida: 80a"},
        LaunchRow{"PortTooLarge", {"--serve", "--port", "65536"}, std::nullopt, "Porta inválida: 65536"},
        LaunchRow{"PortEmpty", {"--serve", "--port", ""}, std::nullopt, "Porta inválida: "}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace kestrova::shell

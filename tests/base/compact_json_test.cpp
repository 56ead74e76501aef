#include "base/compact_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

namespace kestrova {
namespace {

using nlohmann::json;

std::string library(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// Pieces that exercise every branch of the library's string writer: escapes,
// bytes it passes through, and ill-formed UTF-8 it repairs in its own way.
const std::string kPieces[] = {
    "plain text",
    "\"quoted\" and \\back\\slash/",
    "\b\f\n\r\t",
    std::string("\0\x01\x1f\x7f", 4),
    "olá, ação, 日本語, 𝄞",
    "\xC3",                                              // truncated two-byte character
    "\xC0\xAF",                                          // overlong
    "\xED\xA0\x80",                                      // surrogate half
    "\xF4\x90\x80\x80",                                  // above U+10FFFF
    "\xF5\xFF",                                          // bytes never in UTF-8
    "\x80 stray",                                        // continuation without a lead
    "\xE2\x82",                                          // truncated euro
    "\xE2\x82\xAC\xE2(\xA1",                             // a good euro, then a bad three-byte start
    "\xC2\x80\xED\x9F\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF",  // the edges that are still well-formed
    "\xC1\xBF",                                          // a lead byte that is always overlong
    "\xE0\x80\x80",                                      // overlong three-byte form
    "\xF0\x80\x80\x80",                                  // overlong four-byte form
    "a long run of plain text, with no escape at all",
};

TEST(CompactJson, WritesTheLibrarysBytesForEveryKindOfValue) {
    json values = json::array({nullptr,
                               true,
                               false,
                               0,
                               -1,
                               std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max(),
                               std::numeric_limits<std::uint64_t>::max(),
                               0.0,
                               -0.0,
                               1.5,
                               10.0,
                               1e300,
                               1e-7,
                               -123456.789,
                               std::nan(""),
                               std::numeric_limits<double>::infinity(),
                               json::array(),
                               json::object(),
                               json::array({json::array({json::object()})})});
    for (const std::string& piece : kPieces) {
        values.push_back(piece);
        values.push_back(json{{piece, piece}});
    }
    for (const json& value : values) {
        SCOPED_TRACE(library(value));
        EXPECT_EQ(compact_json(value), library(value));
    }
    EXPECT_EQ(compact_json(values), library(values));
}

// A large snapshot shaped like the workspace file, its texts drawn from the
// pieces above in random order: any difference moves a byte of the file.
json varied_snapshot(std::mt19937& random) {
    const auto text = [&] {
        std::string out;
        for (int n = std::uniform_int_distribution(0, 6)(random); n > 0; --n)
            out += kPieces[std::uniform_int_distribution<std::size_t>(0, std::size(kPieces) - 1)(random)];
        return out;
    };
    json workspaces = json::array();
    for (int w = 0; w < 200; ++w) {
        json nodes = json::array();
        for (int n = 0; n < 30; ++n)
            nodes.push_back({{"id", text()},
                             {"position", {{"x", std::uniform_real_distribution(-1e4, 1e4)(random)}, {"y", n}}},
                             {"data", {{text(), text()}, {"instructions", text()}, {"open", n % 2 == 0}}},
                             {"selected", nullptr}});
        workspaces.push_back({{"id", "w" + std::to_string(w)}, {"name", text()}, {"nodes", std::move(nodes)}});
    }
    return {{"version", 1}, {"workspaces", std::move(workspaces)}};
}

TEST(CompactJson, ALargeVariedSnapshotComesOutIdentical) {
    std::mt19937 random(20261214);
    const json snapshot = varied_snapshot(random);
    const std::string expected = library(snapshot);
    ASSERT_GT(expected.size(), 1'000'000u);
    EXPECT_TRUE(compact_json(snapshot) == expected);
}

}  // namespace
}  // namespace kestrova

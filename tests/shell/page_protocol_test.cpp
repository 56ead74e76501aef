#include "shell/common/page_protocol.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrova::shell {
namespace {

// A call message whose argument `value` is `levels` arrays deep.
std::string call_with_depth(std::size_t levels) {
    return R"({"type":"call","id":7,"cmd":"workspaces_save","args":{"snapshot":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}}";
}

// Every argument value keeps within the 127 levels the program can store and
// read back; a deeper one is answered, not dispatched, whatever its depth.
TEST(PageProtocol, ArgumentsNestedDeeperThanTheLimitAreRefused) {
    for (const auto parse : {parse_page_message, parse_desktop_message}) {
        const auto deepest = std::get<PageCall>(parse(call_with_depth(127)));
        EXPECT_FALSE(deepest.refusal);
        const auto& args = std::get<nlohmann::json>(deepest.payload);
        EXPECT_EQ(args.at("snapshot").dump().size(), 254u);

        for (std::size_t levels : {128u, 60'000u}) {
            SCOPED_TRACE(levels);
            const auto refused = std::get<PageCall>(parse(call_with_depth(levels)));
            EXPECT_EQ(refused.id, 7u);
            EXPECT_EQ(refused.cmd, "workspaces_save");
            EXPECT_EQ(refused.refusal, "Os dados enviados têm mais de 127 níveis de aninhamento e foram recusados.");
        }
    }
}

TEST(PageProtocol, ADeepFrameHeaderIsMalformed) {
    const std::string header = R"({"type":"call","id":1,"cmd":"attachment_save","headers":)" + std::string(200, '[') +
                               std::string(200, ']') + "}";
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((header.size() >> (8 * i)) & 0xff);
    frame += header + "bytes";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
    EXPECT_THROW(parse_page_frame(bytes), std::invalid_argument);
}

// An acknowledgement names the channel and how many more of its bytes the
// page took in, as counts; anything else about it breaks the protocol.
TEST(PageProtocol, AnAcknowledgementCarriesTwoCounts) {
    for (const auto parse : {parse_page_message, parse_desktop_message}) {
        const auto ack = std::get<PageAck>(parse(R"({"type":"ack","channel":3,"bytes":65536})"));
        EXPECT_EQ(ack.channel, 3u);
        EXPECT_EQ(ack.bytes, 65536u);
        for (const char* malformed :
             {R"({"type":"ack","channel":3})", R"({"type":"ack","channel":3,"bytes":-1})",
              R"({"type":"ack","channel":"3","bytes":1})", R"({"type":"ack","channel":3,"bytes":1.5})"}) {
            SCOPED_TRACE(malformed);
            EXPECT_THROW(parse(malformed), std::invalid_argument);
        }
    }
}

}  // namespace
}  // namespace kestrova::shell

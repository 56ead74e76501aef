// The size of a message line is counted without writing it: it must be the
// length of the line that is then written, whatever the text holds.
#include "orchestrator/adapters/adapter_commands.hpp"

#include <gtest/gtest.h>

#include "orchestrator/adapters/command_channel.hpp"

namespace kestrova::orchestrator {
namespace {

// Each row is counted, sent and read back, and the two sizes are compared. The rows cover the
// cases where the line grows beyond the raw text: escaped quotes and backslashes, control
// characters, multi-byte characters and attached images.
TEST(AdapterCommands, ACountedMessageIsAsLongAsTheLineWritten) {
    std::string controls;
    for (char c = 0; c < 0x20; ++c) controls += c;
    const records::ImageAttachment image{"foto \"1\".png", "image/png", "iVBORw0KGgo="};
    struct Row {
        std::string name;
        std::string text;
        std::vector<records::ImageAttachment> images;
    } rows[] = {
        {"empty", "", {}},
        {"plain", "Implemente a busca.", {}},
        {"quotes and backslashes", "\"a\\b\" \\\\", {}},
        {"every control character", controls, {}},
        {"delete and accents", "\x7f ação — 🙂", {}},
        {"one image", "veja", {image}},
        {"two images", "veja", {image, image}},
    };
    for (const auto& row : rows) {
        auto [sender, receiver] = command_channel();
        ASSERT_EQ(adapter_send_message(sender, "send", row.text, row.images), std::nullopt) << row.name;
        const std::optional<std::string> line = receiver.next();
        ASSERT_TRUE(line) << row.name;
        EXPECT_EQ(adapter_message_size("send", row.text, row.images), line->size()) << row.name << ": " << *line;
    }
}

TEST(AdapterCommands, TextTheSerializerRefusesIsNotCounted) {
    // 0xff cannot occur in UTF-8. Here nullopt means that there is no size, on the next line that
    // there is no complaint about length; the send itself reports the failure.
    EXPECT_EQ(adapter_message_size("send", "\xff\xfe", {}), std::nullopt);
    EXPECT_EQ(adapter_message_too_long("\xff\xfe", {}), std::nullopt);
    auto [sender, receiver] = command_channel();
    EXPECT_NE(adapter_send_message(sender, "send", "\xff\xfe", {}), std::nullopt);
}

TEST(AdapterCommands, AMessagePastTheLineLimitIsRefusedWithItsSize) {
    // The 40 spare bytes hold the JSON around the text, so the first check passes. The 100 passed
    // next uses up more than that room.
    const std::string text(kAdapterLineLimit - 40, 'a');
    EXPECT_EQ(adapter_message_too_long(text, {}), std::nullopt);
    EXPECT_EQ(adapter_message_too_long(text, {}, 100),
              "A mensagem para o agente tem 2,0 MB com as imagens, acima do limite de 2 MB que ele recebe de uma vez. "
              "Anexe menos imagens, imagens menores ou encurte o texto.");
}

}  // namespace
}  // namespace kestrova::orchestrator

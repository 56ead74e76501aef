/*
 * Checks the limits on what a task may bring: chat images, thumbnails, and the model and effort
 * chosen for a tool. Each test runs a table of cases through one validator, where std::nullopt
 * means accepted and a string is the exact refusal shown to the user. The image rows build their
 * data with two small helpers, so that a row shows little more than the property that decides it.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "orchestrator/tasks/task_input_checks.hpp"
#include "terminals/model_effort.hpp"

namespace kestrova::orchestrator {
namespace {

const std::string kTooLarge = "Imagem grande demais.";
const std::string kInvalid = "Imagem inválida.";
const std::string kFormat = "Formato de imagem inválido. Use PNG, JPEG, GIF ou WebP até 5 MB.";
const std::string kThumbnail = "Miniatura de imagem inválida.";

// `size` bytes that begin with `head`, as Base64.
std::string image_data(std::string_view head, std::size_t size) {
    // `size` must be at least the length of `head`, because the copy below does not check the room
    // it has. The rest stays zero, which is enough here since the accepted cases differ from the
    // refused ones by their first bytes, type or size.
    std::vector<std::uint8_t> bytes(size, 0);
    std::copy(head.begin(), head.end(), bytes.begin());
    return base64_encode(bytes);
}

records::ImageAttachment image(std::string media_type, std::string data, std::string name = "a.png") {
    return {std::move(name), std::move(media_type), std::move(data)};
}

const std::string_view kPng("\x89PNG\r\n\x1A\n", 8);

TEST(TaskInputChecks, ChatImages) {
    struct Case {
        const char* name;
        records::ImageAttachment attachment;
        std::optional<std::string> expected;
    };
    // Both size cases encode to 6,990,508 characters (1,747,627 groups of 4), under the 7,000,000
    // limit on the text, so it is the decoded size that separates 5,242,880 from 5,242,881 bytes.
    // The WebP head is given with its length of 12 because a plain literal would end at its first
    // zero byte. Types are compared exactly: image/PNG and image/jpg are refused even with
    // matching content.
    const std::vector<Case> cases{
        {"PNG of exactly 5 MiB", image("image/png", image_data(kPng, 5'242'880)), std::nullopt},
        {"one byte more", image("image/png", image_data(kPng, 5'242'881)), kFormat},
        {"data over 7,000,000 bytes before decoding", image("image/png", std::string(7'000'001, 'A')), kTooLarge},
        {"name of 256 bytes", image("image/png", image_data(kPng, 16), std::string(256, 'n')), kTooLarge},
        {"line break in the data", image("image/png", image_data(kPng, 16).insert(8, "\n")), kInvalid},
        {"JPEG", image("image/jpeg", image_data("\xFF\xD8\xFF", 16)), std::nullopt},
        {"GIF87a", image("image/gif", image_data("GIF87a", 16)), std::nullopt},
        {"WebP", image("image/webp", image_data(std::string_view("RIFF\0\0\0\0WEBP", 12), 16)), std::nullopt},
        {"WebP shorter than 12 bytes", image("image/webp", image_data("RIFF", 8)), kFormat},
        {"PNG declared as JPEG", image("image/jpeg", image_data(kPng, 16)), kFormat},
        {"upper-case type", image("image/PNG", image_data(kPng, 16)), kFormat},
        {"short jpg spelling", image("image/jpg", image_data("\xFF\xD8\xFF", 16)), kFormat},
        {"SVG", image("image/svg+xml", image_data("<svg", 16)), kFormat},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_chat_image({c.attachment}), c.expected) << c.name;
    // A task without images is valid.
    EXPECT_EQ(validate_chat_image({}), std::nullopt);
    // The first bad image decides.
    EXPECT_EQ(validate_chat_image({image("image/png", image_data(kPng, 16)), image("image/png", "@@"),
                                   image("image/gif", std::string(7'000'001, 'A'))}),
              kInvalid);
}

TEST(TaskInputChecks, Thumbnails) {
    struct Case {
        const char* name;
        records::ImageAttachment attachment;
        std::optional<std::string> expected;
    };
    // The thumbnail limit is on the length of the Base64 text, and the text is not decoded: the
    // first case passes although it is not Base64. Whichever rule is broken, the refusal is the
    // same.
    const std::vector<Case> cases{
        {"not Base64 at all, within limits", image("image/webp", "não é base64"), std::nullopt},
        {"400,000 bytes", image("image/jpeg", std::string(400'000, 'A')), std::nullopt},
        {"400,001 bytes", image("image/jpeg", std::string(400'001, 'A')), kThumbnail},
        {"name of 256 bytes", image("image/png", "AA==", std::string(256, 'n')), kThumbnail},
        {"other type", image("image/bmp", "AA=="), kThumbnail},
    };
    for (const auto& c : cases) EXPECT_EQ(validate_image_thumbnail({c.attachment}), c.expected) << c.name;
}

TEST(TaskInputChecks, ModelAndEffortPerTool) {
    const std::string model_error = "Identificador de modelo inválido.";
    const std::string effort_error = "Esforço de raciocínio inválido para esta ferramenta.";
    struct Case {
        const char* tool;
        std::string model;
        const char* effort;
        std::optional<std::string> expected;
    };
    // The model is checked before the effort: "gpt\tx" with "bogus" gives the model error. An
    // empty effort passes, while the accepted names differ per tool, so "ultra" is fine for codex
    // and refused for claude. For opencode the effort is free text limited in length and
    // characters. A model may have 200 bytes, not 201.
    const std::vector<Case> cases{
        {"cursor", "", "low", effort_error},
        {"cursor", "", "", std::nullopt},
        {"claude", "", "ultra", effort_error},
        {"claude", "", "none", effort_error},
        {"claude", "", "High", effort_error},
        {"claude", "", "xhigh", std::nullopt},
        {"codex", "", "ultra", std::nullopt},
        {"gemini", "", "minimal", std::nullopt},
        {"opencode", "", "Alto-2_x", std::nullopt},
        {"opencode", "", "aaaaaaaaaaaaaaaaaaaaaaaaa", effort_error},
        {"opencode", "", "a b", effort_error},
        {"opencode", "", "é", effort_error},
        {"claude", "gpt\tx", "bogus", model_error},
        {"claude", std::string(201, 'm'), "", model_error},
        {"claude", std::string(200, 'm'), "", std::nullopt},
    };
    // The model is cut to 8 bytes in the failure text, since two of the cases hold 200 or more.
    for (const auto& c : cases)
        EXPECT_EQ(terminals::validate_model_effort(c.tool, c.model, c.effort), c.expected)
            << c.tool << " " << c.model.substr(0, 8) << " " << c.effort;
}

}  // namespace
}  // namespace kestrova::orchestrator

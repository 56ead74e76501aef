/*
 * Checks how image attachments are read from JSON and how image and saved attachments are written
 * back. A table row pairs an input with the text expected, so the same test body covers both a
 * list that reads and one that is refused with a message. The write tests start from records built
 * in place and compare the compact text with the JSON value form.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/record/record_io.hpp"
#include "records/attachments.hpp"

namespace kestrova::records {
namespace {

using Json = nlohmann::json;
using Images = std::vector<ImageAttachment>;

struct ImagesRow {
    const char* name;
    const char* input;
    const char* expected;  // the images as compact text, or the reader's message
};

// GoogleTest finds this by argument-dependent lookup; without it a row would print as raw bytes in
// failure output.
void PrintTo(const ImagesRow& row, std::ostream* os) { *os << row.name; }

class ImagesRead : public testing::TestWithParam<ImagesRow> {};

TEST_P(ImagesRead, GiveImagesOrMessage) {
    std::string got;
    try {
        // Reading finishes before write_json is entered, so a ReadError leaves got empty and the
        // handler alone fills it.
        write_json(got, from_value_ref<Images>(Json::parse(GetParam().input)));
    } catch (const ReadError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, GetParam().expected) << GetParam().input;
}

// An array gives name, media type and data by position and has no defaults: two texts fail with
// length 2, four with length 4. An unknown key such as width is dropped.
INSTANTIATE_TEST_SUITE_P(
    Attachments, ImagesRead,
    testing::Values(
        ImagesRow{"empty_list", "[]", "[]"},
        ImagesRow{"object_with_extra_key", R"([{"name":"a.png","mediaType":"image/png","data":"AA==","width":10}])",
                  R"([{"name":"a.png","mediaType":"image/png","data":"AA=="}])"},
        ImagesRow{"three_texts", R"([["a.png","image/png","AA=="]])",
                  R"([{"name":"a.png","mediaType":"image/png","data":"AA=="}])"},
        ImagesRow{"without_data", R"([{"name":"a.png","mediaType":"image/png"}])", "missing field `data`"},
        ImagesRow{"nothing", R"([{}])", "missing field `name`"},
        ImagesRow{"media_type_null", R"([{"name":"a.png","mediaType":null,"data":""}])",
                  "invalid type: null, expected a string"},
        ImagesRow{"two_texts", R"([["a.png","image/png"]])",
                  "invalid length 2, expected struct ImageAttachment with 3 elements"},
        ImagesRow{"four_texts", R"([["a.png","image/png","AA==","x"]])",
                  "invalid length 4, expected fewer elements in array"},
        ImagesRow{"text_element", R"(["a.png"])", R"(invalid type: string "a.png", expected struct ImageAttachment)"},
        ImagesRow{"first_bad_element_wins", R"([{"name":"a"},{"data":1}])", "missing field `mediaType`"},
        ImagesRow{"list_as_object", R"({"name":"a.png","mediaType":"image/png","data":"AA=="})",
                  "invalid type: map, expected a sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageAttachmentWrite, ValueFormListsKeysInByteOrder) {
    const Images images{{"a.png", "image/png", "AA=="}};
    // A Json object keeps its keys sorted, so data comes first here, while write_json below starts
    // with name.
    EXPECT_EQ(to_value(images).dump(), R"([{"data":"AA==","mediaType":"image/png","name":"a.png"}])");
    std::string text;
    write_json(text, images.front());
    EXPECT_EQ(text, R"({"name":"a.png","mediaType":"image/png","data":"AA=="})");
}

TEST(SavedAttachmentWrite, NameFirstSizeLastInDecimal) {
    std::string text;
    // 1048576 must come out as bare digits, with no quotes, separators or exponent.
    write_json(text, SavedAttachment{"nota.pdf", "/dados/anexos/nota.pdf", 1048576});
    EXPECT_EQ(text, R"({"name":"nota.pdf","path":"/dados/anexos/nota.pdf","size":1048576})");
}

}  // namespace
}  // namespace kestrova::records

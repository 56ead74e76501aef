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

struct Row {
    const char* name;
    const char* input;
    const char* expected;  // the images as compact text, or the reader's message
};

void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class ImagesRead : public testing::TestWithParam<Row> {};

TEST_P(ImagesRead, GiveImagesOrMessage) {
    std::string got;
    try {
        write_json(got, from_value_ref<Images>(Json::parse(GetParam().input)));
    } catch (const ReadError& e) {
        got = e.what();
    }
    EXPECT_EQ(got, GetParam().expected) << GetParam().input;
}

INSTANTIATE_TEST_SUITE_P(
    Attachments, ImagesRead,
    testing::Values(
        Row{"empty_list", "[]", "[]"},
        Row{"object_with_extra_key", R"([{"name":"a.png","mediaType":"image/png","data":"AA==","width":10}])",
            R"([{"name":"a.png","mediaType":"image/png","data":"AA=="}])"},
        Row{"three_texts", R"([["a.png","image/png","AA=="]])",
            R"([{"name":"a.png","mediaType":"image/png","data":"AA=="}])"},
        Row{"without_data", R"([{"name":"a.png","mediaType":"image/png"}])", "missing field `data`"},
        Row{"nothing", R"([{}])", "missing field `name`"},
        Row{"media_type_null", R"([{"name":"a.png","mediaType":null,"data":""}])",
            "invalid type: null, expected a string"},
        Row{"two_texts", R"([["a.png","image/png"]])",
            "invalid length 2, expected struct ImageAttachment with 3 elements"},
        Row{"four_texts", R"([["a.png","image/png","AA==","x"]])",
            "invalid length 4, expected fewer elements in array"},
        Row{"text_element", R"(["a.png"])", R"(invalid type: string "a.png", expected struct ImageAttachment)"},
        Row{"first_bad_element_wins", R"([{"name":"a"},{"data":1}])", "missing field `mediaType`"},
        Row{"list_as_object", R"({"name":"a.png","mediaType":"image/png","data":"AA=="})",
            "invalid type: map, expected a sequence"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageAttachmentWrite, ValueFormListsKeysInByteOrder) {
    const Images images{{"a.png", "image/png", "AA=="}};
    EXPECT_EQ(to_value(images).dump(), R"([{"data":"AA==","mediaType":"image/png","name":"a.png"}])");
    std::string text;
    write_json(text, images.front());
    EXPECT_EQ(text, R"({"name":"a.png","mediaType":"image/png","data":"AA=="})");
}

TEST(SavedAttachmentWrite, NameFirstSizeLastInDecimal) {
    std::string text;
    write_json(text, SavedAttachment{"nota.pdf", "/dados/anexos/nota.pdf", 1048576});
    EXPECT_EQ(text, R"({"name":"nota.pdf","path":"/dados/anexos/nota.pdf","size":1048576})");
}

}  // namespace
}  // namespace kestrova::records

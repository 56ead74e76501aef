#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/record/field.hpp"

// What the user attaches to an agent's task: pasted images, and files stored by
// attachment_save.
namespace kestrova::records {

// `data` is plain standard Base64, without a "data:" prefix.
struct ImageAttachment {
    std::string name;
    std::string media_type;
    std::string data;
};

template <>
struct RecordInfo<ImageAttachment> {
    static constexpr std::string_view name = "ImageAttachment";
    static constexpr auto fields =
        std::make_tuple(required("name", &ImageAttachment::name), required("mediaType", &ImageAttachment::media_type),
                        required("data", &ImageAttachment::data));
};

// Where attachment_save put a file, under its cleaned name.
struct SavedAttachment {
    std::string name;
    std::string path;
    std::uint64_t size = 0;
};

template <>
struct RecordInfo<SavedAttachment> {
    static constexpr std::string_view name = "SavedAttachment";
    static constexpr auto fields =
        std::make_tuple(field("name", &SavedAttachment::name), field("path", &SavedAttachment::path),
                        field("size", &SavedAttachment::size));
};

}  // namespace kestrova::records

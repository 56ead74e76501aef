/*
 * Checks images and thumbnails before they are attached to a task, stopping at the first bad one
 * with the sentence to show. Images are decoded and compared with their declared type, while
 * thumbnails are judged by their declared type and text sizes alone. An empty list passes both.
 */
#include "orchestrator/tasks/task_input_checks.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/base64.hpp"

namespace kestrova::orchestrator {

namespace {

// Leaves room for the largest image: 5,242,880 bytes make 6,990,508 Base64 characters, just under
// this limit.
constexpr std::size_t kMaxImageDataBytes = 7'000'000;
constexpr std::size_t kMaxImageBytes = 5'242'880;
constexpr std::size_t kMaxNameBytes = 255;
constexpr std::size_t kMaxThumbnailDataBytes = 400'000;

constexpr std::array<std::string_view, 4> kMediaTypes{"image/png", "image/jpeg", "image/gif", "image/webp"};

bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix, std::size_t at = 0) {
    // The length test comes first so that a short file fails instead of being read past its end.
    // The cast matters because char may be signed, and 0x89 would then compare as a negative
    // number.
    return bytes.size() >= at + prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// False for any type but the four accepted ones.
bool signature_matches(std::string_view media_type, std::span<const std::uint8_t> bytes) {
    using namespace std::string_view_literals;
    if (media_type == "image/png") return starts_with(bytes, "\x89PNG\r\n\x1A\n"sv);
    if (media_type == "image/jpeg") return starts_with(bytes, "\xFF\xD8\xFF"sv);
    if (media_type == "image/gif") return starts_with(bytes, "GIF87a") || starts_with(bytes, "GIF89a");
    // Bytes 4 to 7 lie between the two marks and hold the RIFF size, which differs from file to
    // file.
    if (media_type == "image/webp") return starts_with(bytes, "RIFF") && starts_with(bytes, "WEBP", 8);
    return false;
}

bool accepted_type(std::string_view media_type) {
    return std::ranges::find(kMediaTypes, media_type) != kMediaTypes.end();
}

}  // namespace

std::optional<std::string> validate_chat_image(const std::vector<records::ImageAttachment>& images) {
    for (const auto& image : images) {
        // Tested before decoding, so an oversized text costs no decoding work.
        if (image.data.size() > kMaxImageDataBytes || image.name.size() > kMaxNameBytes) return "Imagem grande demais.";
        const auto bytes = base64_decode_canonical(image.data);
        if (!bytes) return "Imagem inválida.";
        if (!signature_matches(image.media_type, *bytes) || bytes->size() > kMaxImageBytes)
            return "Formato de imagem inválido. Use PNG, JPEG, GIF ou WebP até 5 MB.";
    }
    return std::nullopt;
}

std::optional<std::string> validate_image_thumbnail(const std::vector<records::ImageAttachment>& thumbnails) {
    for (const auto& thumbnail : thumbnails)
        if (!accepted_type(thumbnail.media_type) || thumbnail.data.size() > kMaxThumbnailDataBytes ||
            thumbnail.name.size() > kMaxNameBytes)
            return "Miniatura de imagem inválida.";
    return std::nullopt;
}

}  // namespace kestrova::orchestrator

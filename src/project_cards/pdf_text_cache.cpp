#include "project_cards/pdf_text_cache.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/data_folders.hpp"

namespace kestrova::project_cards {

namespace {

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = kFnvOffset;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

}  // namespace

std::filesystem::path pdf_text_cache_dir(std::string_view folder) {
    std::string key(folder);
    while (!key.empty() && (key.back() == '/' || key.back() == '\\')) key.pop_back();
    std::replace(key.begin(), key.end(), '/', '\\');
    std::string lower;
    icu::UnicodeString::fromUTF8(key).toLower(icu::Locale::getRoot()).toUTF8String(lower);
    return platform::local_data_dir() / "pdf-text" / fmt::format("{:016x}", fnv1a64(lower));
}

}  // namespace kestrova::project_cards

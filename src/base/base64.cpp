/*
 * Converts between bytes and Base64 text through OpenSSL's block functions, with the decoder
 * calling the encoder to check its own result.
 */
#include "base/base64.hpp"

#include <climits>

#include <openssl/evp.h>

namespace kestrova {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    // The extra byte holds the NUL that EVP_EncodeBlock writes: 4 bytes need 9, and the returned
    // length 8 trims it off.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<std::vector<std::uint8_t>> base64_decode_canonical(std::string_view text) {
    if (text.size() % 4 != 0 || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    // EVP_DecodeBlock forgives white space at the ends and ignores trailing
    // bits; encoding the result again and comparing refuses both.
    const int length =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (length < 0) return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes: "QUJDRA==" gives 6, less 2 for the padding, so
    // 4 bytes remain.
    std::size_t padding = 0;
    if (text.ends_with("=="))
        padding = 2;
    else if (text.ends_with("="))
        padding = 1;
    out.resize(static_cast<std::size_t>(length) - padding);
    if (base64_encode(out) != text) return std::nullopt;
    return out;
}

}  // namespace kestrova

#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Minisign signatures over Ed25519: the key and signature files as base64
// text, both the legacy form (the bytes signed) and the prehashed form (their
// BLAKE2b-512 hash signed), each with the global signature that binds the
// trusted comment.
namespace kestrova::app {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads the base64 text of a public key file; throws UpdateError.
MinisignPublicKey minisign_public_key(std::string_view base64_key_file);

// Checks the base64 text of a signature file over `data` and returns its
// trusted comment, which the signature binds; throws UpdateError.
std::string minisign_verify(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                            std::string_view base64_signature_file);

// The trusted comment of the base64 text of a signature file, once the key
// and the global signature that binds it to the signature verify; the data
// itself is not checked. Throws UpdateError.
std::string minisign_trusted_comment(const MinisignPublicKey& key, std::string_view base64_signature_file);

// The same as minisign_verify for the signature file's own text.
std::string minisign_verify_text(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                                 std::string_view signature_file);

}  // namespace kestrova::app

/*
 * Reads minisign public keys and signature files and verifies them with libsodium, returning the
 * trusted comment. Each file is split into lines, and the base64 lines are decoded and checked for
 * size before bytes are copied out. A full check verifies the signature over the data or its hash,
 * then the global signature over that signature and the comment. The comment can also be checked
 * alone, which says nothing about the data. Failures to read or verify end in UpdateError.
 */
#include "app/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Four characters carry three bytes, and the extra three leave room for an incomplete last
    // group: 100 characters get 78 bytes, enough for the 74 of a signature blob.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // No characters are set to be ignored and no end pointer is given, so a stray space or newline
    // makes the whole text fail instead of cutting it short.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    out.resize(length);
    return out;
}

// The lines of a minisign file; a trailing carriage return is dropped from each.
std::vector<std::string> text_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::string line;
    for (char byte : text) {
        if (byte != '\n') {
            line += byte;
            continue;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        line.clear();
    }
    // A last line without a newline still counts; a final newline adds no empty line.
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

// The same for a file kept in base64 (as the manifest and the build settings
// carry it).
std::optional<std::vector<std::string>> file_lines(std::string_view base64_file) {
    auto bytes = decode_base64(base64_file);
    if (!bytes) return std::nullopt;
    return text_lines(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// libsodium takes the signature and key without lengths, so `signature` must hold the full 64
// bytes, as the arrays of SignatureFile do.
bool verify(std::span<const std::uint8_t> signature, std::span<const std::uint8_t> message,
            const MinisignPublicKey& key) {
    return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.key.data()) == 0;
}

void ensure_sodium() {
    // Calling this again is harmless: sodium_init returns 1 once the library is ready, and only a
    // negative result is a failure.
    if (sodium_init() < 0) throw UpdateError("A biblioteca de assinaturas não pôde ser iniciada.");
}

// A signature file read and matched to the key, nothing verified yet.
struct SignatureFile {
    // Made over the data, or over its hash when `prehashed` is set.
    std::array<std::uint8_t, kSignatureSize> signature{};
    // Made over `signature` followed by `comment`.
    std::array<std::uint8_t, kSignatureSize> global{};
    bool prehashed = false;
    std::string comment;
};

SignatureFile read_signature(const MinisignPublicKey& key, const std::vector<std::string>& lines) {
    ensure_sodium();
    const UpdateError unreadable("A assinatura da atualização está ilegível.");
    // Four lines are needed: untrusted comment, signature blob, trusted comment, global signature.
    // Lines after them are ignored.
    if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) throw unreadable;
    auto blob = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // The blob is 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all; the fixed
    // offsets below depend on this check.
    if (!blob || blob->size() != 2 + 8 + kSignatureSize || !global || global->size() != kSignatureSize)
        throw unreadable;
    const bool prehashed = (*blob)[0] == 'E' && (*blob)[1] == 'D';
    const bool legacy = (*blob)[0] == 'E' && (*blob)[1] == 'd';
    if (!prehashed && !legacy) throw UpdateError("A assinatura da atualização usa um algoritmo desconhecido.");
    // The id only tells which key was meant, so a wrong key gets its own message; the proof is
    // left to the signature checks.
    if (!std::equal(key.key_id.begin(), key.key_id.end(), blob->begin() + 2))
        throw UpdateError("A atualização foi assinada com uma chave diferente da desta versão.");
    SignatureFile file;
    std::copy_n(blob->begin() + 10, kSignatureSize, file.signature.begin());
    std::copy_n(global->begin(), kSignatureSize, file.global.begin());
    file.prehashed = prehashed;
    // The prefix is cut off because the global signature covers only the text after it.
    file.comment = lines[2].substr(kTrusted.size());
    return file;
}

// The global signature covers the signature and the trusted comment, not the
// data: it can be checked before the data is at hand.
void verify_comment(const MinisignPublicKey& key, const SignatureFile& file) {
    std::vector<std::uint8_t> bound(file.signature.begin(), file.signature.end());
    bound.insert(bound.end(), file.comment.begin(), file.comment.end());
    if (!verify(file.global, bound, key)) throw UpdateError("O comentário confiável da assinatura não confere.");
}

// Checks the lines of a signature file over `data`; returns the trusted comment.
std::string verify_lines(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                         const std::vector<std::string>& lines) {
    const SignatureFile file = read_signature(key, lines);
    // 64 bytes, the full BLAKE2b-512 length; a shorter digest would not match what was signed.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    std::span<const std::uint8_t> signed_bytes = data;
    if (file.prehashed) {
        crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
        signed_bytes = digest;
    }
    // The comment is returned only after both signatures hold, so a caller never gets one from a
    // failed check.
    if (!verify(file.signature, signed_bytes, key)) throw UpdateError("A assinatura da atualização não confere.");
    verify_comment(key, file);
    return file.comment;
}

}  // namespace

MinisignPublicKey minisign_public_key(std::string_view base64_key_file) {
    ensure_sodium();
    const UpdateError invalid("A chave pública de atualização desta versão é inválida.");
    auto lines = file_lines(base64_key_file);
    if (!lines || lines->size() < 2 || !(*lines)[0].starts_with(kUntrusted)) throw invalid;
    auto blob = decode_base64((*lines)[1]);
    // 2 bytes of algorithm, 8 of key id and 32 of key make 42. Keys are marked "Ed" whichever form
    // the signatures take; "ED" appears only in signatures.
    if (!blob || blob->size() != 2 + 8 + 32 || (*blob)[0] != 'E' || (*blob)[1] != 'd') throw invalid;
    MinisignPublicKey key;
    std::copy_n(blob->begin() + 2, 8, key.key_id.begin());
    std::copy_n(blob->begin() + 10, 32, key.key.begin());
    return key;
}

std::string minisign_verify(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                            std::string_view base64_signature_file) {
    auto lines = file_lines(base64_signature_file);
    if (!lines) throw UpdateError("A assinatura da atualização está ilegível.");
    return verify_lines(key, data, *lines);
}

std::string minisign_trusted_comment(const MinisignPublicKey& key, std::string_view base64_signature_file) {
    auto lines = file_lines(base64_signature_file);
    if (!lines) throw UpdateError("A assinatura da atualização está ilegível.");
    // Reading also matches the key id, so a signature by another key is refused here before the
    // comment is verified.
    const SignatureFile file = read_signature(key, *lines);
    verify_comment(key, file);
    return file.comment;
}

std::string minisign_verify_text(const MinisignPublicKey& key, std::span<const std::uint8_t> data,
                                 std::string_view signature_file) {
    return verify_lines(key, data, text_lines(signature_file));
}

}  // namespace kestrova::app

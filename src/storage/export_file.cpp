/*
 * Seals a payload into a JSON text under a key derived from the installation secret, and opens
 * such a text again. Encrypting draws a salt and a nonce, derives the key, seals the payload and
 * stores everything but the secret and the key in the envelope. Decrypting has two stages:
 * export_envelope_read checks the structure without the secret, then export_envelope_open compares
 * the kid, derives the same key from the stored salt and checks the tag. The OpenSSL helpers
 * report failure as false or nullopt, and their callers turn that into a StorageError with a
 * message for the user.
 */
#include "storage/export_file.hpp"

#include <algorithm>
#include <climits>
#include <memory>

#include <fmt/format.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/sha.h>
#include <nlohmann/json.hpp>

#include "base/base64.hpp"
#include "base/record/read_error.hpp"
#include "base/secure_random.hpp"
#include "storage/export_secret.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_file.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;

// The HKDF info text: fixed, 28 ASCII characters, the same in every installation.
constexpr std::string_view kHkdfInfo = "kestrova workspace export v1";
// The text is an input of the key, so changing it makes existing files fail their tag check. This
// assertion notices a change of length only.
static_assert(kHkdfInfo.size() == 28);

constexpr const char* kNotAnExport = "Este arquivo não é uma exportação de workspaces do Kestrova.";
constexpr const char* kNewerVersion =
    "Este arquivo foi gerado por uma versão mais nova do Kestrova. Atualize o app para importá-lo.";
constexpr const char* kAltered = "O arquivo está corrompido ou foi alterado.";
constexpr const char* kEncryptFailed = "Falha ao criptografar o arquivo.";

// Lets seal and open_sealed return at any failed call without freeing the context by hand.
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter>;

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// Fills the key with 32 bytes of HKDF output, or returns false so that each caller can pick its
// own message. The secret is used exactly as given; callers trim it first.
bool derive(std::string_view secret, std::span<const std::uint8_t> salt, std::array<std::uint8_t, 32>& key) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (!kdf) return false;
    EVP_KDF_CTX* ctx = EVP_KDF_CTX_new(kdf);
    // The context holds its own reference to the algorithm, so this one can go at once, on the
    // failure path too.
    EVP_KDF_free(kdf);
    if (!ctx) return false;
    // An empty octet string still needs a valid pointer.
    static const std::uint8_t empty = 0;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(secret.empty() ? "" : secret.data()),
                                          secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          const_cast<std::uint8_t*>(salt.empty() ? &empty : salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(kHkdfInfo.data()), kHkdfInfo.size()),
        OSSL_PARAM_construct_end(),
    };
    const bool ok = EVP_KDF_derive(ctx, key.data(), key.size(), params) == 1;
    EVP_KDF_CTX_free(ctx);
    return ok;
}

// Ciphertext followed by the tag; nullopt on any failure.
std::optional<std::vector<std::uint8_t>> seal(const std::array<std::uint8_t, 32>& key,
                                              std::span<const std::uint8_t> nonce, std::string_view aad,
                                              std::string_view plain) {
    // OpenSSL takes lengths as int. The limit leaves room for the tag, so the sealed size also
    // stays within what open_sealed accepts.
    if (plain.size() > static_cast<std::size_t>(INT_MAX) - EXPORT_TAG_BYTES) return std::nullopt;
    Cipher ctx(EVP_CIPHER_CTX_new());
    int length = 0;
    std::vector<std::uint8_t> out(plain.size() + EXPORT_TAG_BYTES);
    // The order matters: the cipher is chosen first, then the nonce length is set, and only then
    // are key and nonce loaded. The update with a null output feeds the associated data, which is
    // authenticated but not encrypted, and has to come before the plaintext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_EncryptUpdate(ctx.get(), out.data(), &length, bytes_of(plain), static_cast<int>(plain.size())) != 1)
        return std::nullopt;
    int tail = 0;
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + length, &tail) != 1) return std::nullopt;
    // GCM adds no padding, so the ciphertext is as long as the plaintext and the tag starts right
    // at plain.size().
    if (static_cast<std::size_t>(length + tail) != plain.size()) return std::nullopt;
    // The tag exists only once EVP_EncryptFinal_ex has run.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, EXPORT_TAG_BYTES, out.data() + plain.size()) != 1)
        return std::nullopt;
    return out;
}

// The plaintext, or nullopt when the tag does not check out.
std::optional<std::string> open_sealed(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> nonce,
                                       std::string_view aad, std::span<const std::uint8_t> sealed) {
    // Input shorter than a tag would make the subtraction below wrap around. With 20 bytes, 4 are
    // ciphertext and the last 16 the tag.
    if (sealed.size() < EXPORT_TAG_BYTES || sealed.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const std::size_t cipher_size = sealed.size() - EXPORT_TAG_BYTES;
    Cipher ctx(EVP_CIPHER_CTX_new());
    std::string plain(cipher_size, '\0');
    int length = 0;
    std::array<std::uint8_t, EXPORT_TAG_BYTES> tag{};
    std::copy(sealed.end() - EXPORT_TAG_BYTES, sealed.end(), tag.begin());
    // Mirrors the calls in seal. The expected tag must be set before EVP_DecryptFinal_ex, which
    // does the comparison.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, bytes_of(aad), static_cast<int>(aad.size())) != 1 ||
        EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &length, sealed.data(),
                          static_cast<int>(cipher_size)) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, EXPORT_TAG_BYTES, tag.data()) != 1)
        return std::nullopt;
    int tail = 0;
    // The buffer already holds decrypted bytes here, but they are unverified until this call
    // succeeds, so a mismatch discards them.
    if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + length, &tail) != 1)
        return std::nullopt;
    return plain;
}

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    try {
        secure_random(bytes);
    } catch (const RandomSourceError&) {
        throw StorageError(kRandomFailed);
    }
    return bytes;
}

// A missing member, one that is not a string and one that fails to decode all give the same
// message.
std::vector<std::uint8_t> base64_member(const json& envelope, const char* key) {
    auto it = envelope.find(key);
    if (it == envelope.end() || !it->is_string()) throw StorageError(kNotAnExport);
    auto bytes = base64_decode_canonical(it->get_ref<const std::string&>());
    if (!bytes) throw StorageError(kNotAnExport);
    return std::move(*bytes);
}

}  // namespace

// The kid comes from the file, so its text enters the message only when it has the form of a kid;
// otherwise the plain account name is shown. The message also mentions alteration because a
// changed kid looks just like one from another installation.
std::string foreign_export_file(std::string_view kid) {
    return fmt::format(
        "Este arquivo foi exportado por outra instalação do Kestrova, ou foi alterado. Para importá-lo neste "
        "computador, guarde no cofre de credenciais daqui a chave de exportação do computador de origem (serviço "
        "“Kestrova”, conta “{}”) e tente de novo.",
        export_kid_valid(kid) ? export_secret_account(kid) : std::string(EXPORT_SECRET_ACCOUNT));
}

// Returns a view into the argument, valid only as long as the caller's text. For " ab\n" first is
// 1 and the last kept index 2, giving length 2.
std::string_view export_secret_trim(std::string_view secret) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const auto first = secret.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return secret.substr(first, secret.find_last_not_of(space) - first + 1);
}

std::string export_kid(std::string_view secret) {
    secret = export_secret_trim(secret);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes_of(secret), secret.size(), digest);
    std::string kid;
    // Eight bytes at two lower-case digits each give the 16 characters export_kid_valid expects;
    // the zero padding keeps a byte such as 0x0a at "0a".
    for (int i = 0; i < 8; ++i) kid += fmt::format("{:02x}", digest[i]);
    return kid;
}

bool export_kid_valid(std::string_view kid) {
    return kid.size() == 16 &&
           std::all_of(kid.begin(), kid.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::array<std::uint8_t, 32> workspace_export_key(std::string_view secret, std::span<const std::uint8_t> salt) {
    std::array<std::uint8_t, 32> key{};
    if (!derive(export_secret_trim(secret), salt, key)) throw StorageError(kEncryptFailed);
    return key;
}

// Sealing and opening must build the same bytes, or the tag check fails. This ties the ciphertext
// to the format name and the kid.
std::string export_associated_data(std::string_view kid) { return fmt::format("{}:1:{}", EXPORT_FORMAT, kid); }

std::string workspace_export_encrypt(std::string_view secret, std::string_view payload) {
    const auto salt = random_bytes(EXPORT_SALT_BYTES);
    const std::string kid = export_kid(secret);
    const auto key = workspace_export_key(secret, salt);
    // A new salt and nonce for each call mean that exporting the same payload twice gives
    // different files, and that a nonce is not deliberately reused under one key.
    const auto nonce = random_bytes(EXPORT_NONCE_BYTES);
    const auto sealed = seal(key, nonce, export_associated_data(kid), payload);
    if (!sealed) throw StorageError(kEncryptFailed);
    const json envelope{
        {"data", base64_encode(*sealed)}, {"format", std::string(EXPORT_FORMAT)}, {"kid", kid},
        {"nonce", base64_encode(nonce)},  {"salt", base64_encode(salt)},          {"version", 1},
    };
    return envelope.dump(2);
}

ExportEnvelope export_envelope_read(std::string_view text) {
    json envelope;
    try {
        envelope = parse_json_value(text);
    } catch (const records::ReadError&) {
        throw StorageError(kNotAnExport);
    }
    if (!envelope.is_object()) throw StorageError(kNotAnExport);
    auto format = envelope.find("format");
    if (format == envelope.end() || !format->is_string() || format->get_ref<const std::string&>() != EXPORT_FORMAT)
        throw StorageError(kNotAnExport);
    // The version is checked before the remaining members, so a file with another layout gets the
    // update message and not the one for a foreign format.
    auto version = envelope.find("version");
    if (version == envelope.end() || !version->is_number_integer() || *version != 1) throw StorageError(kNewerVersion);
    ExportEnvelope out;
    out.salt = base64_member(envelope, "salt");
    out.nonce = base64_member(envelope, "nonce");
    out.data = base64_member(envelope, "data");
    auto kid = envelope.find("kid");
    if (kid == envelope.end() || !kid->is_string()) throw StorageError(kNotAnExport);
    out.kid = kid->get<std::string>();
    // The nonce length is passed on to the cipher as it stands, so it is fixed here. A data member
    // too short for a tag is left to open_sealed.
    if (out.nonce.size() != EXPORT_NONCE_BYTES) throw StorageError(kNotAnExport);
    return out;
}

std::string export_envelope_open(std::string_view secret, const ExportEnvelope& envelope) {
    // The kid names the secret that made the file: another one cannot open it,
    // and the user is told how to bring that secret over.
    if (envelope.kid != export_kid(secret)) throw StorageError(foreign_export_file(envelope.kid));
    std::array<std::uint8_t, 32> key{};
    // Calls derive directly and not workspace_export_key, whose error speaks of encrypting.
    if (!derive(export_secret_trim(secret), envelope.salt, key)) throw StorageError(kAltered);
    auto plain = open_sealed(key, envelope.nonce, export_associated_data(envelope.kid), envelope.data);
    if (!plain) throw StorageError(kAltered);
    return std::move(*plain);
}

// The envelope is read first, so a malformed file is rejected before the secret is used.
std::string workspace_export_decrypt(std::string_view secret, std::string_view text) {
    return export_envelope_open(secret, export_envelope_read(text));
}

}  // namespace kestrova::storage

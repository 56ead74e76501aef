#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The workspace export file: a JSON envelope {data, format, kid, nonce, salt,
// version} around an AES-256-GCM ciphertext whose key comes from HKDF-SHA-256
// over the installation secret and a random salt. Every function that takes
// the secret trims the white space around it first.
namespace kestrova::storage {

inline constexpr std::string_view EXPORT_FORMAT = "kestrova-workspaces";
inline constexpr std::size_t EXPORT_SALT_BYTES = 16;
inline constexpr std::size_t EXPORT_NONCE_BYTES = 12;
inline constexpr std::size_t EXPORT_TAG_BYTES = 16;

std::string_view export_secret_trim(std::string_view secret);

// A short one-way identifier of the secret (16 hexadecimal digits of its SHA-256).
std::string export_kid(std::string_view secret);
// Whether `kid` has the form export_kid gives.
bool export_kid_valid(std::string_view kid);

std::array<std::uint8_t, 32> workspace_export_key(std::string_view secret, std::span<const std::uint8_t> salt);

// "kestrova-workspaces:1:<kid>".
std::string export_associated_data(std::string_view kid);

// The file text for `payload`. Throws StorageError ("Falha ao gerar dados
// aleatórios.", "Falha ao criptografar o arquivo.").
std::string workspace_export_encrypt(std::string_view secret, std::string_view payload);

// A file's envelope, checked but not opened.
struct ExportEnvelope {
    std::string kid;
    std::vector<std::uint8_t> salt;
    std::vector<std::uint8_t> nonce;
    std::vector<std::uint8_t> data;  // ciphertext followed by the tag
};

// Checks the file text up to the point where the secret is needed. Throws
// StorageError: not an export file, or made by a newer version.
ExportEnvelope export_envelope_read(std::string_view text);

// Opens a checked envelope. Throws StorageError: a file made with another
// installation's secret, or one that was altered.
std::string export_envelope_open(std::string_view secret, const ExportEnvelope& envelope);

// export_envelope_read, then export_envelope_open.
std::string workspace_export_decrypt(std::string_view secret, std::string_view text);

// The message for a file made with a secret this installation does not hold;
// it names the vault entry where the secret for `kid` is looked for.
std::string foreign_export_file(std::string_view kid);

}  // namespace kestrova::storage

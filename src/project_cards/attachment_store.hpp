#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "records/attachments.hpp"

// Files the user attaches to a message: each upload gets a folder of its own
// inside the instance's folder under "attachments" in the local data folder.
namespace kestrova::project_cards {

inline constexpr std::size_t kMaxAttachmentBytes = 52'428'800;
inline constexpr std::size_t kMaxAttachmentNameChars = 120;
// The longest extension a shortened name keeps.
inline constexpr std::size_t kMaxKeptExtensionChars = 10;

// 1 to 128 ASCII letters, digits, '-' or '_': safe as a folder name.
bool attachment_session_id_valid(std::string_view id);

// The instance's attachment folder; nothing for an invalid id or without a data
// folder. Creates nothing.
std::optional<std::filesystem::path> attachment_session_dir(const std::string& id);

// The name the file is stored under: no folders, no characters that some file
// systems refuse, no leading or trailing dots or blanks, at most 120 characters
// with a short extension kept; "arquivo" when nothing is left.
std::string attachment_file_name(std::string_view given);

// Where the extracted text of an attached PDF lies: beside it, its name and ".txt".
std::filesystem::path pdf_text_beside(const std::filesystem::path& file);

// Stores the bytes in a fresh upload folder of the session, a PDF with its
// text beside it. Fails with the user's sentence; nothing is left behind then.
std::variant<records::SavedAttachment, std::string> attachment_store(std::string_view session, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes);

}  // namespace kestrova::project_cards

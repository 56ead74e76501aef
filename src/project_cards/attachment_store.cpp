/*
 * Saves an uploaded file under its session's folder and answers with its record, or with a message
 * for the user when it is refused or cannot be written. The bytes and the session id are checked
 * before the disk is touched, then the given name is reduced to a plain file name. Each upload
 * gets a new private folder, removed again if the write fails. A PDF also gets its extracted text
 * in a file beside it, once its own bytes are stored.
 */
#include "project_cards/attachment_store.hpp"

#include <fcntl.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "base/unix_time.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"
#include "project_cards/pdf_extract.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

// Slashes are not listed: attachment_file_name has already cut the name after the last one, of
// either kind.
constexpr std::u32string_view kRefusedCharacters = U"\"*:<>?|";

bool is_removed(char32_t c) {
    return c < 32 || (c >= 127 && c <= 159) || kRefusedCharacters.find(c) != std::u32string_view::npos;
}

// Strips both ends only; matching characters inside the text stay.
void trim(std::u32string& text, bool (*strip)(char32_t)) {
    const auto first = std::ranges::find_if_not(text, strip);
    text.erase(text.begin(), first);
    while (!text.empty() && strip(text.back())) text.pop_back();
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }
bool is_full_stop(char32_t c) { return c == U'.'; }

// Names are handled as whole code points, so that shortening one never splits a character.
// Malformed UTF-8 becomes U+FFFD instead of failing.
std::u32string code_points(std::string_view utf8) {
    const auto text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
    std::u32string out(static_cast<std::size_t>(text.countChar32()), U'\0');
    UErrorCode status = U_ZERO_ERROR;
    text.toUTF32(reinterpret_cast<UChar32*>(out.data()), static_cast<std::int32_t>(out.size()), status);
    return out;
}

std::string utf8(const std::u32string& text) {
    std::string out;
    icu::UnicodeString::fromUTF32(reinterpret_cast<const UChar32*>(text.data()), static_cast<std::int32_t>(text.size()))
        .toUTF8String(out);
    return out;
}

// The name ends in ".pdf", in any ASCII case.
bool names_a_pdf(const std::string& name) {
    const auto dot = name.rfind('.');
    // Four counts the dot: in "a.pdf" the size is 5 and the dot is at 1.
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension == "pdf";
}

std::string save_failure(const std::string& reason) { return "Não foi possível salvar o anexo: " + reason; }

// Writes the whole file, created new and readable by the user only.
void write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
    // O_EXCL makes an existing file or link under this name an error instead of writing through
    // it. The mode is given at creation, so there is no moment when others can read the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    std::size_t written = 0;
    // write() may take fewer bytes than asked, so each round goes on from where the last one
    // stopped.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close(), which may change errno.
            const int error = errno;
            ::close(fd);
            throw std::system_error(error, std::generic_category());
        }
        written += static_cast<std::size_t>(n);
    }
    // A delayed write error may show up only at close, so the file counts as stored only when this
    // succeeds.
    if (::close(fd) != 0) throw std::system_error(errno, std::generic_category());
}

}  // namespace

// The id becomes one folder name. With neither dots nor slashes allowed, ".." and "a/b" are
// refused and the folder stays directly below "attachments".
bool attachment_session_id_valid(std::string_view id) {
    return !id.empty() && id.size() <= 128 && std::ranges::all_of(id, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

// Only works out the path; the folder may not exist yet, as attachment_store creates it with the
// first upload.
std::optional<fs::path> attachment_session_dir(const std::string& id) {
    if (!attachment_session_id_valid(id)) return std::nullopt;
    try {
        return platform::local_data_dir() / "attachments" / id;
    } catch (const platform::DataFolderError&) {
        return std::nullopt;
    }
}

std::string attachment_file_name(std::string_view given) {
    if (const auto slash = given.find_last_of("/\\"); slash != std::string_view::npos) given.remove_prefix(slash + 1);
    std::u32string name = code_points(given);
    std::erase_if(name, is_removed);
    // White space is trimmed again after the full stops because removing them can expose more: "
    // .. nota . " becomes ".. nota .", then " nota ", then "nota". A name of dots alone ends up
    // empty and takes the fallback below.
    trim(name, is_white_space);
    trim(name, is_full_stop);
    trim(name, is_white_space);
    if (name.empty()) return "arquivo";
    if (name.size() > kMaxAttachmentNameChars) {
        const auto dot = name.rfind(U'.');
        // A short extension survives the cut: with ".pdf" the stem keeps the limit less 4
        // characters, so the whole is exactly at the limit. A longer one is cut like any other
        // text.
        if (dot != std::u32string::npos && dot > 0 && name.size() - dot - 1 <= kMaxKeptExtensionChars) {
            const std::u32string extension = name.substr(dot);
            name = name.substr(0, kMaxAttachmentNameChars - extension.size()) + extension;
        } else {
            name.resize(kMaxAttachmentNameChars);
        }
    }
    return utf8(name);
}

// Appends to the full name, so "nota.pdf" gives "nota.pdf.txt".
fs::path pdf_text_beside(const fs::path& file) { return file.parent_path() / (file.filename().string() + ".txt"); }

std::variant<records::SavedAttachment, std::string> attachment_store(std::string_view session, std::string_view name,
                                                                     std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::string("O arquivo está vazio.");
    if (bytes.size() > kMaxAttachmentBytes) return std::string("Cada arquivo pode ter até 50 MB.");
    if (!attachment_session_id_valid(session)) return std::string("Sessão inválida.");
    records::SavedAttachment saved{attachment_file_name(name), {}, bytes.size()};
    // Declared outside the try so the handler can tell how far it got: still empty means no folder
    // was named and there is nothing to remove.
    fs::path upload;
    try {
        // The UUID part keeps apart uploads made in the same millisecond, so two files of one name
        // do not meet.
        upload = platform::local_data_dir() / "attachments" / session /
                 (std::to_string(unix_time_ms()) + "-" + uuid_v4().substr(0, 8));
        platform::create_private_dir(upload);
        write_new_file(upload / saved.name, bytes);
    } catch (const std::exception& e) {
        std::error_code ec;
        // The error code overload does not throw on a failed removal, so the user still gets the
        // first reason.
        if (!upload.empty()) fs::remove_all(upload, ec);
        return save_failure(e.what());
    }
    const fs::path stored = upload / saved.name;
    if (names_a_pdf(saved.name)) {
        // The agent reads the text; without it, it still has the PDF.
        try {
            platform::private_file_write(pdf_text_beside(stored), pdf_extract_text(stored).text);
        } catch (const std::system_error&) {
            // Without its text the agent still has the PDF.
        }
    }
    // A path on Linux may hold bytes that are not UTF-8, while the record carries text.
    saved.path = utf8_lossy(stored.native());
    return saved;
}

}  // namespace kestrova::project_cards

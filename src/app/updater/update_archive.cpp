/*
 * Unpacks a tar archive held in memory, compressed or not, into an existing folder using
 * libarchive. Each entry's path, and the target of a hard link, is rewritten to lie under that
 * folder before the entry is written, and one that would leave it stops the unpacking. Errors
 * throw and leave what was already written, so the caller has to remove the folder.
 */
#include "app/updater/update_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<archive, decltype(&archive_write_free)>;

// The option that refuses absolute paths is left out, because the entries are given absolute paths
// under the root.
constexpr int kWriteFlags =
    ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_SYMLINKS;

UpdateError archive_failure(archive* a) {
    const char* reason = archive_error_string(a);
    return UpdateError(
        fmt::format("O pacote da atualização está corrompido: {}", reason ? reason : "erro desconhecido"));
}

// The entry's path below `dir`, or nullopt when it would leave `dir`.
std::optional<fs::path> inside(const fs::path& dir, const char* entry_path) {
    if (!entry_path) return std::nullopt;
    // Normalizing first exposes hidden climbs: "a/../../b" becomes "../b" and is refused, while
    // "./bin/x" becomes "bin/x".
    const fs::path relative = fs::path(entry_path).lexically_normal();
    if (relative.is_absolute() || relative.empty() || *relative.begin() == "..") return std::nullopt;
    return dir / relative;
}

void copy_data(archive* in, archive* out) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        const int status = archive_read_data_block(in, &block, &size, &offset);
        if (status == ARCHIVE_EOF) return;
        // libarchive's failure codes lie below ARCHIVE_WARN, so a warning passes and only a real
        // failure throws.
        if (status < ARCHIVE_WARN) throw archive_failure(in);
        // Blocks carry their own offset, so gaps in a sparse file keep their place.
        if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) throw archive_failure(out);
    }
}

}  // namespace

void unpack_update_archive(std::span<const std::uint8_t> bytes, const fs::path& dir) {
    // Links are refused along the whole written path, so it starts canonical.
    const fs::path root = fs::canonical(dir);
    // Both handles are freed on every way out, including a throw from the loop.
    Reader reader(archive_read_new(), archive_read_free);
    Writer writer(archive_write_disk_new(), archive_write_free);
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    archive_write_disk_set_options(writer.get(), kWriteFlags);
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        throw archive_failure(reader.get());

    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) throw archive_failure(reader.get());
        const auto target = inside(root, archive_entry_pathname(entry));
        if (!target)
            throw UpdateError(fmt::format("O pacote da atualização tem um caminho fora da pasta: {}",
                                          archive_entry_pathname(entry) ? archive_entry_pathname(entry) : ""));
        // Hard links name another entry of the archive: they move with it.
        if (const char* link = archive_entry_hardlink(entry)) {
            const auto link_target = inside(root, link);
            if (!link_target)
                throw UpdateError(fmt::format("O pacote da atualização tem um vínculo fora da pasta: {}", link));
            // The link is written as a path on disk, so it needs the same prefix as the entry it
            // names.
            archive_entry_set_hardlink(entry, link_target->c_str());
        }
        // `entry` belongs to the reader and is reused by the next header, so changing it here
        // affects this entry alone.
        archive_entry_set_pathname(entry, target->c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) throw archive_failure(writer.get());
        if (archive_entry_size(entry) > 0) copy_data(reader.get(), writer.get());
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) throw archive_failure(writer.get());
    }
    // Closing applies the folder modes and times that libarchive puts off until the contents are
    // written, so its result counts as well.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN) throw archive_failure(writer.get());
}

}  // namespace kestrova::app

/*
 * Regenerates the connection files of a folder from the current list of cards. Old MySQL and Redis
 * files are deleted first and then rebuilt, while pg_service.conf is replaced in one step. A
 * process-wide mutex covers deletion and rebuilding together. The two instance functions only
 * choose the folder and swallow its refusal.
 */
#include "data_cards/database_client_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include "base/uuid.hpp"
#include "data_cards/database_client_search.hpp"
#include "data_cards/database_client_texts.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/database_link_check.hpp"
#include "platform/data_folders.hpp"

namespace kestrova::data_cards {
namespace {

using records::DatabaseLink;
using records::Engine;

// Writers run on the callers' threads; one at a time keeps a folder from
// being emptied by one writer while another fills it.
std::mutex& writers_mutex() {
    // A single mutex serves all folders, so writers of different instances wait for each other
    // too.
    static std::mutex mutex;
    return mutex;
}

// The usable cards, without those repeating an earlier alias of their engine:
// libpq reads the first section of a name, so the first card must win everywhere.
std::vector<DatabaseLink> distinct_usable(const std::vector<DatabaseLink>& cards) {
    std::set<std::pair<Engine, std::string>> seen;
    std::vector<DatabaseLink> usable;
    for (const auto& card : cards) {
        // Validity is tested first, so an unusable card doesn't reserve its alias. The key
        // includes the engine: MySQL "sales" and Redis "sales" both stay, a second MySQL "sales"
        // is dropped.
        if (database_link_validate(card) && seen.emplace(card.engine, card.alias).second) usable.push_back(card);
    }
    return usable;
}

bool private_dir(const std::filesystem::path& dir) {
    try {
        platform::create_private_dir(dir);
    } catch (const std::system_error&) {
        return false;
    } catch (const platform::DataFolderError&) {
        return false;  // made so since it was looked at
    }
    // Sets the mode on a folder that already existed as well, and whatever the umask is.
    return ::chmod(dir.c_str(), 0700) == 0;
}

bool write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Zero counts as a failure, or the loop could spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    // The content must reach the disk before the rename makes it visible under the final name.
    return ::fsync(fd) == 0;
}

}  // namespace

void write_text_file(const std::filesystem::path& path, const std::string& text) {
    // The temporary file sits in the target's own folder because rename is atomic only within one
    // file system. A reader thus finds the old text or the new, not half of one.
    const auto temp = path.parent_path() / ("." + path.filename().string() + "-" + uuid_v4() + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    const bool written = write_all(fd, text);
    const bool closed = ::close(fd) == 0;
    // The order of the tests matters: rename runs only after a complete write and a clean close.
    // Otherwise the old file stays and the temporary one is deleted.
    if (!written || !closed || ::rename(temp.c_str(), path.c_str()) != 0) ::unlink(temp.c_str());
}

void database_client_files_write(const std::filesystem::path& folder, const std::vector<DatabaseLink>& cards,
                                 ClientFilesUse use) {
    // An instance id without a usable character names no folder of its own.
    if (!folder.has_filename()) return;
    platform::private_dir_check(folder);
    const std::scoped_lock lock(writers_mutex());
    std::error_code ec;
    // Clearing the whole folders removes the files of cards since deleted or renamed, which no
    // later write would overwrite.
    std::filesystem::remove_all(folder / "mysql", ec);
    std::filesystem::remove_all(folder / "redis", ec);
    if (cards.empty()) {
        std::filesystem::remove(folder / "pg_service.conf", ec);
        return;
    }
    if (!private_dir(folder)) return;
    const auto usable = distinct_usable(cards);
    // Written even if no card is PostgreSQL, so that sections of earlier cards disappear.
    write_text_file(folder / "pg_service.conf", pg_service_text(usable, use));
    for (const auto& card : usable) {
        std::filesystem::path path;
        std::string text;
        if (card.engine == Engine::mysql) {
            path = mysql_option_file_path(folder, card.alias);
            text = mysql_option_file_text(card, use);
        } else if (card.engine == Engine::redis) {
            path = redis_settings_path(folder, card.alias);
            // With no redis-cli installed the bare name is used, leaving the lookup to whoever
            // runs it.
            text =
                redis_settings_text(card, find_db_client("redis-cli", kRedisCliCandidates).value_or("redis-cli"), use);
        } else {
            // PostgreSQL cards are already in the shared service file, and SQLite ones get no
            // generated file.
            continue;
        }
        if (private_dir(path.parent_path())) write_text_file(path, text);
    }
}

void task_database_files_write(const std::string& instance_id, const std::vector<DatabaseLink>& cards) {
    try {
        // Only DataFolderError is swallowed; any other exception still reaches the caller.
        database_client_files_write(database_card_dir(instance_id), cards);
    } catch (const platform::DataFolderError&) {
    }
}

void pty_database_files_write(const std::string& instance_id, const std::vector<DatabaseLink>& cards) {
    try {
        database_client_files_write(pty_database_dir(instance_id), cards);
    } catch (const platform::DataFolderError&) {
    }
}

}  // namespace kestrova::data_cards

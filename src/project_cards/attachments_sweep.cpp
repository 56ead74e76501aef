#include "project_cards/attachments_sweep.hpp"

#include <filesystem>
#include <vector>

#include "platform/data_folders.hpp"

namespace kestrova::project_cards {

namespace fs = std::filesystem;

namespace {

// Only real folders: a link planted in the data folder is not followed.
bool is_folder(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.is_directory(ec) && !entry.is_symlink(ec);
}

}  // namespace

void attachments_sweep(const std::function<bool()>& stop_asked) noexcept {
    try {
        const auto now = fs::file_time_type::clock::now();
        // Collected first: a folder is not changed while it is being read.
        std::vector<fs::path> expired;
        const fs::path root = platform::local_data_dir() / "attachments";
        platform::private_dir_check(root);
        std::error_code ec;
        for (fs::directory_iterator session(root, ec), end; !ec && session != end; session.increment(ec)) {
            if (stop_asked()) return;
            if (!is_folder(*session)) continue;
            std::error_code session_ec;
            for (fs::directory_iterator upload(session->path(), session_ec); !session_ec && upload != end;
                 upload.increment(session_ec)) {
                if (!is_folder(*upload)) continue;
                std::error_code upload_ec;
                const auto changed = upload->last_write_time(upload_ec);
                if (!upload_ec && now - changed > kAttachmentKeep) expired.push_back(upload->path());
            }
        }
        for (const auto& upload : expired) {
            if (stop_asked()) return;
            fs::remove_all(upload, ec);
        }
    } catch (const std::exception&) {
        // No data folder, one someone else left, or no memory left: nothing is swept this time.
    }
}

}  // namespace kestrova::project_cards

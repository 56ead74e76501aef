/*
 * Describes what a path holds for its card and shows the path in the file manager. folder_summary
 * returns early when nothing exists there, then counts PDFs and their fresh text caches for files
 * and folders alike, and lists names and counts files only for folders. The path itself is
 * resolved through links, while the name list and the file count do not follow links inside the
 * folder.
 */
#include "project_cards/folder_summary.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "git/detached_launch.hpp"
#include "platform/data_folders.hpp"
#include "project_cards/pdf_text_cache.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

bool is_real_folder(const fs::directory_entry& entry) {
    // Asks about the entry itself, so a link to a folder is listed without the "/". A failed query
    // also reads as not a folder.
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::directory;
}

// The folder's own entries, sorted ignoring case, the first few kept.
std::vector<std::string> first_names(const fs::path& folder) {
    std::vector<std::pair<std::string, std::string>> named;  // (lower-case, name)
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = utf8_lossy(it->path().filename().native());
        if (is_real_folder(*it)) name += "/";
        named.emplace_back(unicode_lower(name), std::move(name));
    }
    // The whole list is sorted before the cut, because the system returns entries in no set order.
    // Names that differ only in case keep the order they were read in.
    std::ranges::stable_sort(named, {}, &std::pair<std::string, std::string>::first);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < named.size() && i < kSummaryNames; ++i) names.push_back(std::move(named[i].second));
    return names;
}

// Files below the folder, links neither counted nor followed, up to the cap.
void count_files(const fs::path& folder, std::uint64_t& count) {
    std::error_code ec;
    // count is shared by the whole recursion, so the cap holds for the tree: once a subfolder
    // brings it to 5,000, the loops of the levels above end at their next test.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && count < kMaxCountedFiles; it.increment(ec)) {
        std::error_code type_ec;
        const fs::file_type type = it->symlink_status(type_ec).type();
        if (type == fs::file_type::directory)
            count_files(it->path(), count);
        else if (type == fs::file_type::regular)
            ++count;
    }
}

}  // namespace

records::FolderSummary folder_summary(std::string_view text) {
    const fs::path path(text);
    records::FolderSummary summary;
    // A name with a NUL names nothing (the system would read only its start).
    if (text.find('\0') != std::string_view::npos) return summary;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    summary.exists = !ec && fs::exists(status);
    if (!summary.exists) return summary;
    summary.is_file = fs::is_regular_file(status);

    const std::vector<PdfEntry> pdfs = collect_pdfs(path);
    summary.pdfs = pdfs.size();
    try {
        const fs::path cache_dir = pdf_text_cache_dir(text);
        summary.indexed = static_cast<std::uint64_t>(std::ranges::count_if(pdfs, [&cache_dir](const PdfEntry& pdf) {
            return pdf_cache_fresh(pdf.path, pdf_cache_file(cache_dir, pdf.relative));
        }));
    } catch (const platform::DataFolderError&) {
        // no data folder, so nothing is indexed
    }

    if (summary.is_file) {
        summary.files = 1;
        return summary;
    }
    summary.names = first_names(path);
    count_files(path, summary.files);
    // Counting stops at the cap, so 5,000 means at least that many, while 4,999 was not cut short
    // by it.
    summary.truncated = summary.files >= kMaxCountedFiles;
    return summary;
}

std::optional<std::string> folder_reveal(std::string_view text, std::chrono::milliseconds watch) {
    const fs::path path(text);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::exists(status)) return "O caminho não existe mais.";
    // xdg-open would run a file with its default program: open its folder.
    fs::path folder = fs::is_directory(status) ? path : fs::absolute(path, ec).parent_path();
    // A bare "a.pdf" has an empty parent, so a file is made absolute before its parent is taken. A
    // relative folder is made absolute here, so it does not depend on where xdg-open runs.
    folder = fs::absolute(folder, ec);
    const auto failure = git::launch_watched({"xdg-open", folder.string()}, "/", watch);
    if (!failure) return std::nullopt;
    if (!failure->reason.empty()) return "Não foi possível abrir o gerenciador de arquivos: " + failure->reason;
    return "Nenhum gerenciador de arquivos abriu " + folder.string() +
           ". Abra a pasta por conta própria ou instale um gerenciador de arquivos (o xdg-open terminou com o código " +
           std::to_string(failure->exit_code) + ").";
}

}  // namespace kestrova::project_cards

/*
 * Keeps the extracted text of a folder's PDFs on disk, so the extractor runs again only for a PDF
 * whose text is missing, older than the PDF or a kept failure notice. folder_index_run drives it:
 * it walks the folder, derives the cache folder from a hash of the path text, extracts what is not
 * fresh and lastly prunes files that belong to no PDF found. The PDF's path below the start ties
 * the steps together, since it names the cache file for checking, writing and pruning alike. A
 * process-wide mutex admits one run at a time.
 */
#include "project_cards/pdf_text_cache.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <set>
#include <system_error>

#include "base/utf8.hpp"
#include "platform/data_folders.hpp"
#include "platform/private_file.hpp"
#include "project_cards/pdf_extract.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;

// FNV-1a: XOR first, then multiply, wrapping modulo 2^64. Bytes are read as unsigned because a
// negative char would also flip the upper bits of the hash. The result names folders on disk, so
// changing the steps or constants would orphan the texts already kept.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = kFnvOffset;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= kFnvPrime;
    }
    return hash;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because std::equal gets no end for b and would read past a shorter
// one.
bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

bool is_skipped_folder(const std::string& name) {
    constexpr std::array<std::string_view, 6> kSkipped{".git", ".svn", ".hg", ".venv", "__pycache__", "node_modules"};
    return std::ranges::any_of(kSkipped,
                               [&name](std::string_view skip) { return ascii_equal_ignoring_case(name, skip); });
}

// Only what follows the last dot counts: "a.b.PDF" matches, "a.pdf.txt" and a bare "pdf" do not.
bool has_pdf_extension(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    return dot != std::string::npos && ascii_equal_ignoring_case(std::string_view(name).substr(dot + 1), "pdf");
}

// Replaces the file whole, so a reader never sees half a text.
bool write_whole(const fs::path& file, const std::string& text) {
    try {
        platform::private_file_write(file, text);
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

// Works from the innermost folder outwards, so one emptied by the inner call can go on return;
// fs::remove refuses a non-empty folder and that error is ignored. symlink_status makes a link to
// a folder count as a file, so it is never entered. Paths are matched by spelling, so dir must
// begin with the same cache folder that keep was built from.
void prune_below(const fs::path& dir, const std::set<fs::path>& keep) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        const fs::path path = it->path();
        if (it->symlink_status(type_ec).type() == fs::file_type::directory) {
            prune_below(path, keep);
            fs::remove(path, type_ec);  // only an empty folder goes
        } else if (!keep.contains(path)) {
            fs::remove(path, type_ec);
        }
    }
}

std::mutex& index_lock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

fs::path pdf_text_cache_dir(std::string_view folder) {
    // On Linux "\" is a character of a name and letter case tells names apart,
    // so only the trailing separators go.
    while (!folder.empty() && folder.back() == '/') folder.remove_suffix(1);
    // "/docs///" and "/docs" share one key, padded to 16 digits.
    return platform::local_data_dir() / "pdf-text" / fmt::format("{:016x}", fnv1a64(folder));
}

std::vector<PdfEntry> collect_pdfs(const fs::path& start) {
    std::vector<PdfEntry> found;
    // The system would read such a name only up to its NUL: another folder,
    // whose entries would then seem to nest without end.
    if (start.native().find('\0') != std::string::npos) return found;
    std::error_code ec;
    if (fs::is_regular_file(start, ec)) {
        if (has_pdf_extension(start)) found.push_back({start, start.filename()});
        return found;
    }
    std::vector<std::pair<fs::path, fs::path>> folders{{start, {}}};  // (path, below the start)
    std::size_t looked_at = 0;
    while (!folders.empty()) {
        // Taken out before pop_back, since a reference into the vector would dangle there or when
        // sub-folders are added below.
        const auto [folder, below] = std::move(folders.back());
        folders.pop_back();
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            // Every entry counts towards the walk limit, links and other files too; entry 100,001
            // ends the walk with what was found so far.
            if (found.size() >= kMaxPdfs || ++looked_at > kMaxWalkEntries) return found;
            std::error_code type_ec;
            const fs::file_type type = it->symlink_status(type_ec).type();
            if (type_ec) continue;
            const fs::path& path = it->path();
            if (type == fs::file_type::directory) {
                if (!is_skipped_folder(path.filename().string())) folders.emplace_back(path, below / path.filename());
            } else if (type == fs::file_type::regular && has_pdf_extension(path)) {
                found.push_back({path, below / path.filename()});
            }
        }
        ec.clear();
    }
    return found;
}

// Adds ".txt" instead of replacing the extension, so "a.pdf" and "a.PDF" keep separate texts. An
// absolute relative would make the / operator drop cache_dir.
fs::path pdf_cache_file(const fs::path& cache_dir, const fs::path& relative) {
    return cache_dir / (relative.string() + ".txt");
}

bool pdf_cache_fresh(const fs::path& pdf, const fs::path& cache_file) {
    struct ::stat source {};
    struct ::stat cached {};
    if (::stat(pdf.c_str(), &source) != 0 || ::stat(cache_file.c_str(), &cached) != 0) return false;
    // In 128 bits, since seconds times 1,000,000,000 can overflow 64 bits for far-off dates. Equal
    // times count as fresh.
    const auto ns = [](const timespec& t) { return static_cast<__int128>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
    // A failure kept by an earlier version is no text: it is tried again.
    return ns(cached.st_mtim) >= ns(source.st_mtim) && !pdf_text_is_failure(pdf, cache_file);
}

void pdf_cache_prune(const fs::path& cache_dir, const std::vector<PdfEntry>& entries) {
    std::set<fs::path> keep;
    for (const auto& entry : entries) keep.insert(pdf_cache_file(cache_dir, entry.relative));
    prune_below(cache_dir, keep);
}

records::FolderIndex folder_index_run(std::string_view folder) {
    std::lock_guard lock(index_lock());
    const std::vector<PdfEntry> entries = collect_pdfs(fs::path(folder));
    records::FolderIndex result;
    result.pdfs = entries.size();
    fs::path cache_dir;
    try {
        cache_dir = pdf_text_cache_dir(folder);
    } catch (const platform::DataFolderError&) {
        return result;  // nowhere to keep texts
    }
    try {
        platform::private_dir_check(cache_dir);
    } catch (const platform::DataFolderError& e) {
        result.problem = e.what();  // nothing is kept or pruned where someone else left a folder
        return result;
    }
    // Each PDF that failed, and why.
    std::vector<std::pair<std::string, std::string>> failures;
    // A text that cannot be stored counts as neither indexed nor failed, so the two may add up to
    // less than pdfs.
    for (const auto& entry : entries) {
        const fs::path cache = pdf_cache_file(cache_dir, entry.relative);
        if (pdf_cache_fresh(entry.path, cache)) {
            ++result.indexed;
            continue;
        }
        const PdfExtraction text = pdf_extract_text(entry.path);
        if (!text.failure.empty()) {
            // No text of an older version stays to be read as this one's.
            std::error_code ec;
            // The prune below would keep this file, as its PDF is still among the entries.
            fs::remove(cache, ec);
            ++result.failed;
            failures.emplace_back(utf8_lossy(entry.relative.native()), text.failure);
            continue;
        }
        try {
            platform::create_private_dir(cache.parent_path());
        } catch (const std::system_error&) {
            continue;
        } catch (const platform::DataFolderError& e) {
            result.problem = e.what();  // no more texts where someone else left a folder
            return result;
        }
        if (write_whole(cache, text.text)) ++result.indexed;
    }
    if (failures.size() == 1) {
        result.problem = "Não foi possível extrair o texto de " + failures[0].first + ": " + failures[0].second + ".";
    } else if (failures.size() > 1) {
        std::vector<std::string> each;
        for (const auto& [pdf, why] : failures) each.push_back(pdf + " (" + why + ")");
        result.problem =
            fmt::format("Não foi possível extrair o texto de {} PDFs: {}.", failures.size(), fmt::join(each, "; "));
    }
    // Reached only after the loop has gone through all entries; the early returns leave the cache
    // unpruned.
    pdf_cache_prune(cache_dir, entries);
    return result;
}

}  // namespace kestrova::project_cards

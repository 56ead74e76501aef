/*
 * Turns a PDF into page-marked text by running a separate extractor program on it.
 * pdf_extract_text opens the PDF, passes the descriptor to the child, and checks timeout, exit
 * status and output framing in that order before building the text. A failure becomes a one-line
 * notice under the usual header, with a reason beside it for the caller. pdf_text_is_failure
 * rebuilds such notices to recognise them in a text file. The extractor's settings are
 * process-wide, behind a mutex.
 */
#include "project_cards/pdf_extract.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "platform/process.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::project_cards {

namespace {

namespace fs = std::filesystem;

constexpr const char* kTooLarge = "[PDF grande demais para extrair o texto; abra o arquivo original.]";
// This text and kExtractorFailed are compared byte for byte by pdf_text_is_failure; after a
// rewording, files holding the old text are no longer recognised.
constexpr const char* kUnreadable = "[Não foi possível ler o PDF.]";
constexpr const char* kExtractorFailed = "[Não foi possível extrair o texto deste PDF. Abra o arquivo original.]";
constexpr const char* kNoText =
    "[Sem texto extraível: provavelmente um PDF digitalizado (imagem). Abra o arquivo original.]";
// The extractor's exit statuses for a file it could not read, and for a
// document that asks for a password.
constexpr int kExitUnreadable = 3;
constexpr int kExitPasswordNeeded = 4;
// Why an extraction failed, after "Não foi possível extrair o texto de <PDF>: ".
constexpr const char* kReadFailure = "o arquivo não pôde ser lido";
constexpr const char* kStartFailure =
    "o extrator de PDF do Kestrova (kestrova-pdf-text) não pôde ser iniciado; reinstale o Kestrova";
constexpr const char* kTimeFailure = "a extração passou do tempo limite";
constexpr const char* kExtractorFailure = "o extrator não conseguiu ler este PDF";
constexpr const char* kPasswordFailure = "o PDF é protegido por senha";

struct ExtractorCell {
    std::mutex mutex;
    PdfExtractor extractor;
};

ExtractorCell& cell() {
    static ExtractorCell instance;
    return instance;
}

PdfExtractor current_extractor() {
    std::lock_guard lock(cell().mutex);
    // Works on a copy, so the lock is released before the extractor runs, and the default path is
    // worked out on each call rather than stored.
    PdfExtractor extractor = cell().extractor;
    if (extractor.program.empty()) {
        std::error_code ec;
        extractor.program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "kestrova-pdf-text";
    }
    return extractor;
}

// The pages of the extractor's output; nothing when it is not well framed.
std::optional<std::vector<std::string_view>> pages_of(std::string_view out) {
    // Each page is a decimal byte count, a line feed, then that many bytes: "5\nhello0\n" gives
    // "hello" and an empty page. The views point into out's bytes, which must outlive them.
    std::vector<std::string_view> pages;
    while (!out.empty()) {
        const auto end = out.find('\n');
        std::size_t length = 0;
        const auto [stop, error] = std::from_chars(out.data(), out.data() + (end == out.npos ? 0 : end), length);
        // The digits must run right up to the line feed. The length is compared with what remains,
        // since adding it to an offset could overflow. The npos test comes first so that end is
        // not used as an offset.
        if (end == out.npos || error != std::errc() || stop != out.data() + end || length > out.size() - end - 1)
            return std::nullopt;
        pages.push_back(out.substr(end + 1, length));
        out.remove_prefix(end + 1 + length);
    }
    return pages;
}

// Shared by extraction and pdf_text_is_failure, whose comparison works only while both build the
// same header.
std::string header_of(const fs::path& pdf) {
    return "Texto extraído pelo Kestrova de: " + utf8_lossy(pdf.native()) + "\n";
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void pdf_extractor_set(PdfExtractor extractor) {
    std::lock_guard lock(cell().mutex);
    cell().extractor = std::move(extractor);
}

PdfExtraction pdf_extract_text(const fs::path& pdf) {
    const std::string header = header_of(pdf);
    const auto notice = [&header](const char* line, const char* failure = "") {
        return PdfExtraction{header + line + "\n", failure};
    };
    struct ::stat info {};
    // A failed stat is not reported here; the open below settles whether the file can be read.
    if (::stat(pdf.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_size) > kPdfMaxBytes)
        return notice(kTooLarge);
    const Fd file{::open(pdf.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return notice(kUnreadable, kReadFailure);

    const PdfExtractor extractor = current_extractor();
    platform::ProcessSpec launch;
    launch.argv = {extractor.program.string(), std::to_string(extractor.address_space)};
    launch.stdout_mode = platform::Stdio::pipe;
    launch.inherited_fds = {file.fd};
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, extractor.time_limit);
    } catch (const std::system_error&) {
        return notice(kExtractorFailed, kStartFailure);
    }
    if (run.timed_out) return notice(kExtractorFailed, kTimeFailure);
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == kExitUnreadable) return notice(kUnreadable, kReadFailure);
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == kExitPasswordNeeded)
        return notice(kExtractorFailed, kPasswordFailure);
    const auto pages = platform::exited_zero(run.status) ? pages_of(run.out) : std::nullopt;
    if (!pages) return notice(kExtractorFailed, kExtractorFailure);

    std::string blocks;
    bool any_text = false;
    for (std::size_t i = 0; i < pages->size(); ++i) {
        // page is a view into lossy, so lossy needs a name of its own to stay alive.
        const std::string lossy = utf8_lossy((*pages)[i]);
        const std::string_view page = unicode_trim(lossy);
        // Blank pages keep their heading, so later page numbers do not shift; if all are blank, or
        // there are none, the no-text notice replaces the blocks.
        any_text = any_text || !page.empty();
        blocks += "\n=== Página " + std::to_string(i + 1) + " ===\n" + std::string(page) + "\n";
    }
    return any_text ? PdfExtraction{header + blocks, ""} : notice(kNoText);
}

bool pdf_text_is_failure(const fs::path& pdf, const fs::path& text_file) {
    const std::string header = header_of(pdf);
    std::error_code ec;
    const auto size = fs::file_size(text_file, ec);
    // Only these two notices count as failures; the too-large and no-text ones do not. Their
    // lengths differ, so at most one passes the size test, and a file of another size is rejected
    // without being read.
    for (const char* line : {kUnreadable, kExtractorFailed}) {
        const std::string failure = header + line + "\n";
        if (ec || size != failure.size()) continue;
        std::ifstream in(text_file, std::ios::binary);
        std::string text(failure.size(), '\0');
        return in.read(text.data(), static_cast<std::streamsize>(text.size())) && text == failure;
    }
    return false;
}

}  // namespace kestrova::project_cards

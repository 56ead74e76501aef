#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// The text of one PDF in the layout agents read: a header naming the PDF, then
// one block per page or one notice. The extraction runs in a child process
// (kestrova-pdf-text) under a time and an address-space limit, so a document
// that crashes, hangs or floods the extractor only gets the extractor notice.
// Such a failure is told apart from the document's own answer (its pages, no
// text, too large): it says nothing lasting about the PDF.
namespace kestrova::project_cards {

inline constexpr std::uint64_t kPdfMaxBytes = 209'715'200;

struct PdfExtractor {
    std::filesystem::path program;  // empty: kestrova-pdf-text beside the running program
    std::chrono::milliseconds time_limit = std::chrono::seconds(120);
    std::uint64_t address_space = 2ULL << 30;
};

// The extractor every later extraction uses (tests point it elsewhere).
void pdf_extractor_set(PdfExtractor extractor);

struct PdfExtraction {
    std::string text;     // never empty: a failure is a notice after the header
    std::string failure;  // why the extraction failed, in Portuguese; empty when it did not
};

PdfExtraction pdf_extract_text(const std::filesystem::path& pdf);

// The file holds only the notice of a failed extraction of this PDF, as
// earlier versions kept it in the cache.
bool pdf_text_is_failure(const std::filesystem::path& pdf, const std::filesystem::path& text_file);

}  // namespace kestrova::project_cards

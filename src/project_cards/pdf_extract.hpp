#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// The text of one PDF in the layout agents read: a header naming the PDF, then
// one block per page or one notice. The extraction runs in a child process
// (kestrova-pdf-text) under a time and an address-space limit, so a document
// that crashes, hangs or floods the extractor only gets the extractor notice.
namespace kestrova::project_cards {

inline constexpr std::uint64_t kPdfMaxBytes = 209'715'200;

struct PdfExtractor {
    std::filesystem::path program;  // empty: kestrova-pdf-text beside the running program
    std::chrono::milliseconds time_limit = std::chrono::seconds(120);
    std::uint64_t address_space = 2ULL << 30;
};

// The extractor every later extraction uses (tests point it elsewhere).
void pdf_extractor_set(PdfExtractor extractor);

// Never fails: every failure becomes a notice after the header.
std::string pdf_extract_text(const std::filesystem::path& pdf);

}  // namespace kestrova::project_cards

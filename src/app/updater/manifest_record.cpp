/*
 * Keeps a release manifest from being accepted when its publication date is older than one
 * accepted before. Accepting reads the recorded date, compares it as text and writes the new one
 * only if it is later, all under one lock. The comparison relies on the fixed date form, which the
 * caller must have checked in `pub_date`.
 */
#include "app/updater/manifest_record.hpp"

#include <fmt/format.h>

#include <mutex>
#include <regex>
#include <system_error>

#include "app/updater/update_error.hpp"
#include "base/unicode_trim.hpp"
#include "platform/private_file.hpp"

namespace kestrova::app {

namespace {

// The record holds one date.
constexpr std::size_t kRecordMaxBytes = 4096;

// Two checks at once would each read the record before the other wrote it.
std::mutex record_mutex;

std::string recorded_date(const std::filesystem::path& record) {
    std::optional<std::string> text;
    try {
        text = platform::private_file_read(record, kRecordMaxBytes);
    } catch (const std::system_error& e) {
        throw UpdateError(fmt::format("Não foi possível ler {}, a data da última atualização aceita: {}.",
                                      record.string(), e.code().message()));
    }
    const std::string date = text ? unicode_trimmed(*text) : "";
    // Text of another form counts as no date; the empty string sorts before every valid date, so
    // the next manifest is accepted and rewrites the record.
    return manifest_date_valid(date) ? date : "";
}

}  // namespace

bool manifest_date_valid(const std::string& pub_date) {
    // Only the form is checked, not the ranges: a month of 13 would match.
    static const std::regex form(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");
    return std::regex_match(pub_date, form);
}

void manifest_record_accept(const std::filesystem::path& record, const std::string& pub_date) {
    std::lock_guard lock(record_mutex);
    const std::string newest = recorded_date(record);
    // "2025-01-31T12:00:00Z" is less than "2025-02-01T00:00:00Z": the texts first differ at the
    // month's last digit.
    if (pub_date < newest)
        throw UpdateError(fmt::format(
            "O manifesto de atualização é de {}, mais antigo que o de {} que este Kestrova já aceitou: o servidor pode "
            "estar entregando uma publicação antiga.",
            pub_date, newest));
    if (pub_date == newest) return;
    try {
        platform::private_file_write(record, pub_date + "\n");
    } catch (const std::system_error& e) {
        throw UpdateError(fmt::format("Não foi possível guardar em {} a data do manifesto de atualização: {}.",
                                      record.string(), e.code().message()));
    }
}

}  // namespace kestrova::app

#pragma once

#include <filesystem>
#include <string>

// The publication date of the newest release manifest this install has
// accepted, kept in a file of the user's data: a manifest signed long ago
// and served again (which would hide every release after it) is refused.
namespace kestrova::app {

// Whether `pub_date` has the manifest's form, "2025-01-31T12:00:00Z" (UTC),
// whose texts sort as their dates do.
bool manifest_date_valid(const std::string& pub_date);

// Throws UpdateError when `pub_date` is older than the date `record` holds;
// else records it when it is newer. A record that is missing or not a date
// holds none. Thread-safe.
void manifest_record_accept(const std::filesystem::path& record, const std::string& pub_date);

}  // namespace kestrova::app

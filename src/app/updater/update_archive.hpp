#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace kestrova::app {

// Unpacks an archive held in memory (tar, optionally compressed) into the
// existing folder `dir`. Entries keep their permission bits but not their
// owners; an entry whose path is absolute, climbs out with "..", or passes
// through a link is refused. Throws UpdateError.
void unpack_update_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dir);

}  // namespace kestrova::app

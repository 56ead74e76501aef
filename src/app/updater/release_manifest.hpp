#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The release manifest at <endpoint>/download/latest.json, signed by the
// minisign file beside it (latest.json.minisig); each archive's signature
// carries the trusted comment "kestrova <version> <platform>":
//   {"version": "0.2.0", "notes": "...", "pub_date": "2025-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<base64 of the .minisig file>"}}}
namespace kestrova::app {

struct ReleaseArtifact {
    std::string url;
    std::string signature;
};

struct ReleaseManifest {
    std::string version;
    std::optional<std::string> notes;
    std::string pub_date;  // "2025-01-31T12:00:00Z"
    std::map<std::string, ReleaseArtifact, std::less<>> platforms;
};

// Throws UpdateError naming what is missing or of the wrong kind.
ReleaseManifest parse_release_manifest(std::string_view text);

}  // namespace kestrova::app

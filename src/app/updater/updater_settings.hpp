#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace kestrova::app {

// Replaces the running program by the one at `program`; returns only by
// throwing UpdateError.
using Relaunch = std::function<void(const std::filesystem::path& program)>;

// Where updates come from, what verifies them and where they go.
struct UpdaterSettings {
    std::string endpoint;  // the release manifest is <endpoint>/download/latest.json
    std::string pubkey;    // base64 of a minisign public key file
    std::string current_version;
    std::string target;  // the manifest's platform key
    // Trust only this certificate file instead of the system's store.
    std::optional<std::filesystem::path> ca_file;
    // The installed program folder: <prefix> of <prefix>/bin/kestrova.
    std::filesystem::path install_dir;
    Relaunch relaunch;
    // Keeps the date of the newest manifest accepted (see manifest_record.hpp).
    std::filesystem::path manifest_record;
};

// The settings this build was made with; the install folder is the one the
// running program lies in.
UpdaterSettings updater_settings();

}  // namespace kestrova::app

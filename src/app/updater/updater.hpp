#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/updater/https_get.hpp"
#include "app/updater/minisign.hpp"
#include "app/updater/release_manifest.hpp"
#include "app/updater/updater_settings.hpp"

// The updater: finds a newer release in the signed manifest, downloads and
// verifies it, installs it and starts it.
namespace kestrova::app {

// One found release. Immutable: copies share it.
class Update {
public:
    Update(std::shared_ptr<const UpdaterSettings> settings, MinisignPublicKey key, ReleaseManifest manifest,
           ReleaseArtifact artifact);

    const std::string& version() const { return manifest_.version; }
    const std::optional<std::string>& notes() const { return manifest_.notes; }

    // Throws UpdateError when this install cannot take the update (a package
    // of the system, a folder shared with other programs), saying how it can.
    void check_installable() const;
    // The archive's bytes, once their signature verifies and names this
    // version; a signature that names another is refused before the
    // download. Throws UpdateError; an exception of `progress` passes through.
    std::vector<std::uint8_t> download(const ChunkProgress& progress) const;
    // Runs `before_exit` and replaces this program by the new one; returns
    // only by throwing UpdateError.
    void install(const std::vector<std::uint8_t>& archive, const std::function<void()>& before_exit) const;

private:
    // Throws UpdateError unless `comment` signs this version for this platform.
    void check_signed_version(const std::string& comment) const;

    std::shared_ptr<const UpdaterSettings> settings_;
    MinisignPublicKey key_;
    ReleaseManifest manifest_;
    ReleaseArtifact artifact_;
};

class Updater {
public:
    // Throws UpdateError for settings that cannot work (a bad key or address).
    explicit Updater(UpdaterSettings settings);

    // The release the endpoint's signed manifest offers when it is newer than
    // this program, else null. Throws UpdateError.
    std::shared_ptr<const Update> check() const;

private:
    std::shared_ptr<const UpdaterSettings> settings_;
    MinisignPublicKey key_;
};

}  // namespace kestrova::app

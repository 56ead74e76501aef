#include "app/updater/updater.hpp"

#include <fmt/format.h>

#include "app/updater/https_get.hpp"
#include "app/updater/install_folder.hpp"
#include "app/updater/manifest_record.hpp"
#include "app/updater/release_version.hpp"
#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

// A manifest is a few hundred bytes; anything near this is not one.
constexpr std::size_t kMaxManifestBytes = 1 << 20;
// The archive is held in memory to be verified before any byte reaches disk;
// the build sets the limit, which `make release` checks too.
constexpr std::size_t kMaxArchiveBytes = std::size_t{KESTROVA_UPDATE_MAX_ARCHIVE_MIB} << 20;

std::string_view as_text(const std::vector<std::uint8_t>& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string refused(const HttpsResponse& response, const std::string& url) {
    return fmt::format("O servidor de atualizações respondeu {} para {}.", http_status_text(response.status), url);
}

}  // namespace

Update::Update(std::shared_ptr<const UpdaterSettings> settings, MinisignPublicKey key, ReleaseManifest manifest,
               ReleaseArtifact artifact)
    : settings_(std::move(settings)), key_(key), manifest_(std::move(manifest)), artifact_(std::move(artifact)) {}

// The signature names the version it was made for: an older archive
// replayed under a newer manifest is refused.
void Update::check_signed_version(const std::string& comment) const {
    const std::string expected = fmt::format("kestrova {} {}", manifest_.version, settings_->target);
    if (comment != expected)
        throw UpdateError(
            fmt::format("O pacote foi assinado como \"{}\", e não como \"{}\", a versão que o manifesto anuncia.",
                        comment, expected));
}

std::vector<std::uint8_t> Update::download(const ChunkProgress& progress) const {
    // The comment and its signature travel in the manifest: an archive signed
    // for another version is refused before a byte of it is fetched.
    check_signed_version(minisign_trusted_comment(key_, artifact_.signature));
    auto response =
        https_get({artifact_.url, "application/octet-stream", kMaxArchiveBytes, settings_->ca_file}, progress);
    if (response.status < 200 || response.status > 299)
        throw UpdateError(fmt::format("`Download request failed with status: {}`", http_status_text(response.status)));
    check_signed_version(minisign_verify(key_, response.body, artifact_.signature));
    return std::move(response.body);
}

void Update::check_installable() const { check_install_folder(settings_->install_dir); }

void Update::install(const std::vector<std::uint8_t>& archive, const std::function<void()>& before_exit) const {
    install_folder_update(archive, settings_->install_dir, before_exit, settings_->relaunch);
}

Updater::Updater(UpdaterSettings settings)
    : settings_(std::make_shared<const UpdaterSettings>(std::move(settings))),
      key_(minisign_public_key(settings_->pubkey)) {
    if (!settings_->endpoint.starts_with("https://"))
        throw UpdateError(fmt::format("O endereço de atualização {} não usa HTTPS.", settings_->endpoint));
}

std::shared_ptr<const Update> Updater::check() const {
    std::string_view base = settings_->endpoint;
    while (base.ends_with('/')) base.remove_suffix(1);
    const auto url = fmt::format("{}/download/latest.json", base);
    const auto response = https_get({url, "application/json", kMaxManifestBytes, settings_->ca_file});
    if (response.status == 204) return nullptr;
    if (response.status != 200) throw UpdateError(refused(response, url));
    // The manifest is signed too, so its version, notes and addresses are the
    // publisher's.
    const auto signature_url = url + ".minisig";
    const auto signature = https_get({signature_url, "text/plain", kMaxManifestBytes, settings_->ca_file});
    if (signature.status != 200) throw UpdateError(refused(signature, signature_url));
    minisign_verify_text(key_, response.body, as_text(signature.body));
    auto manifest = parse_release_manifest(as_text(response.body));
    manifest_record_accept(settings_->manifest_record, manifest.pub_date);
    if (!version_is_newer(manifest.version, settings_->current_version)) return nullptr;
    const auto artifact = manifest.platforms.find(settings_->target);
    if (artifact == manifest.platforms.end())
        throw UpdateError(fmt::format("A versão {} não foi publicada para {}.", manifest.version, settings_->target));
    auto chosen = artifact->second;
    return std::make_shared<const Update>(settings_, key_, std::move(manifest), std::move(chosen));
}

}  // namespace kestrova::app

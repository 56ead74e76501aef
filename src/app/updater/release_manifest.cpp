/*
 * Turns the JSON text of a release manifest into a ReleaseManifest, or throws UpdateError naming
 * the part that is wrong. Required texts, the optional notes and each platform's entry are checked
 * for kind as they are read. Signatures are copied as text and not verified here, and the
 * version's form is not checked either.
 */
#include "app/updater/release_manifest.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "app/updater/manifest_record.hpp"
#include "app/updater/update_error.hpp"

namespace kestrova::app {

namespace {

using nlohmann::json;

UpdateError malformed(std::string_view what) {
    return UpdateError(fmt::format("O manifesto de atualização é inválido: {}.", what));
}

std::string required_text(const json& object, const char* key, std::string_view where) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) throw malformed(fmt::format("{} sem o texto \"{}\"", where, key));
    return found->get<std::string>();
}

std::optional<std::string> optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    // An absent key and an explicit null both mean no text; a number or a list is an error.
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw malformed(fmt::format("\"{}\" não é um texto", key));
    return found->get<std::string>();
}

}  // namespace

ReleaseManifest parse_release_manifest(std::string_view text) {
    // With exceptions turned off, broken JSON gives a discarded value, which is no object and so
    // fails the next check.
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object()) throw malformed("não é um objeto JSON");
    ReleaseManifest manifest{required_text(root, "version", "manifesto"),
                             optional_text(root, "notes"),
                             required_text(root, "pub_date", "manifesto"),
                             {}};
    // The date is compared with the newest one accepted before.
    if (!manifest_date_valid(manifest.pub_date))
        throw malformed(
            fmt::format("\"pub_date\" não é uma data como 2025-01-31T12:00:00Z: \"{}\"", manifest.pub_date));
    const auto platforms = root.find("platforms");
    // A manifest without platforms is valid and leaves the map empty, but a null here is refused
    // below.
    if (platforms == root.end()) return manifest;
    if (!platforms->is_object()) throw malformed("\"platforms\" não é um objeto");
    for (const auto& [name, entry] : platforms->items()) {
        if (!entry.is_object()) throw malformed(fmt::format("a plataforma \"{}\" não é um objeto", name));
        // Names the platform in the error, so a missing "url" can be traced to its entry.
        const auto where = fmt::format("plataforma \"{}\"", name);
        manifest.platforms.emplace(
            name, ReleaseArtifact{required_text(entry, "url", where), required_text(entry, "signature", where)});
    }
    return manifest;
}

}  // namespace kestrova::app

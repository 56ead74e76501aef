#pragma once

#include <span>
#include <string>
#include <string_view>

// The built page, compressed into the executable at build time.
namespace kestrova::shell {

struct EmbeddedAsset {
    std::string_view path;  // "/index.html", "/assets/index-<hash>.js"
    std::string_view content_type;
    std::span<const unsigned char> gzip;
};

std::span<const EmbeddedAsset> embedded_assets();
// 'sha256-<base64>' of each embedded script, for the page's script-src.
std::span<const std::string_view> embedded_script_hashes();

// The asset for a request path; "/" is the page. nullptr when there is none.
const EmbeddedAsset* find_asset(std::string_view path);

// The asset's bytes, uncompressed.
std::string inflate_asset(const EmbeddedAsset& asset);

// The page's content security policy; `connect_extra` adds connect-src sources
// beside 'self' and loopback WebSockets.
std::string page_policy(std::string_view connect_extra = {});

}  // namespace kestrova::shell

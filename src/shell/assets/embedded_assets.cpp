/*
 * Finds a file of the built page by its request path, unpacks it from gzip, and composes the
 * content security policy sent with it.
 */
#include "shell/assets/embedded_assets.hpp"

#include <stdexcept>

#include <zlib.h>

namespace kestrova::shell {

const EmbeddedAsset* find_asset(std::string_view path) {
    if (path == "/") path = "/index.html";
    for (const auto& asset : embedded_assets())
        if (asset.path == path) return &asset;
    return nullptr;
}

std::string inflate_asset(const EmbeddedAsset& asset) {
    z_stream stream{};
    // 15 is the largest window zlib allows, and adding 16 makes it expect a gzip wrapper instead
    // of a zlib one.
    if (inflateInit2(&stream, 16 + 15) != Z_OK) throw std::runtime_error("inflateInit2");
    stream.next_in = const_cast<Bytef*>(asset.gzip.data());
    stream.avail_in = static_cast<uInt>(asset.gzip.size());
    std::string out;
    char buffer[64 * 1024];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        // avail_out is the room left over, so only the bytes written in this round are appended.
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    // Data cut short also ends here: inflate can make no more progress, returns another status
    // than Z_OK and the loop stops.
    if (status != Z_STREAM_END) throw std::runtime_error("corrupt embedded asset");
    return out;
}

std::string page_policy(std::string_view connect_extra) {
    std::string script_src = "'self'";
    for (auto hash : embedded_script_hashes()) script_src.append(" '").append(hash).append("'");
    std::string connect_src = "'self' ws://127.0.0.1:*";
    if (!connect_extra.empty()) connect_src.append(" ").append(connect_extra);
    return "default-src 'self'; script-src " + script_src +
           "; style-src 'self' 'unsafe-inline'; font-src 'self'; img-src 'self' data: blob:; connect-src " +
           connect_src;
}

}  // namespace kestrova::shell

/*
 * Asks a Redis server for its keys, or for one key's kind, time to live and preview, by running
 * redis-cli through redis_cli_run and reading its raw text. Each public read makes several calls
 * in order, and a later call depends on an earlier answer: a SCAN cursor feeds the next SCAN, and
 * the TYPE reply picks the preview command. The first call that fails ends the read with its
 * error, and what was gathered before it is dropped. Nothing is kept between reads.
 */
#include "data_cards/redis_browse.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/unicode_trim.hpp"
#include "data_cards/database_link_check.hpp"

namespace kestrova::data_cards {

namespace {

constexpr int kScanCalls = 50;
constexpr std::size_t kKeysShown = 200;

// The cast matters: std::isspace is undefined for negative values, which bytes of UTF-8 text can
// be where char is signed.
std::string trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// std::from_chars takes no leading plus, so one is removed first. Text that is not wholly a number
// gives -1, which is also what TTL answers for a key without expiry.
std::int64_t ttl_number(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return -1;
    return value;
}

// GETRANGE and LRANGE ends are inclusive, so these ask for 4096 bytes and 50 elements. COUNT on
// SSCAN and HSCAN is a hint, and a batch can be larger. An empty result tells redis_key_read that
// the kind has no preview.
std::vector<std::string> preview_words(const std::string& kind, const std::string& key) {
    if (kind == "string") return {"GETRANGE", key, "0", "4095"};
    if (kind == "list") return {"LRANGE", key, "0", "49"};
    if (kind == "set") return {"SSCAN", key, "0", "COUNT", "100"};
    if (kind == "hash") return {"HSCAN", key, "0", "COUNT", "100"};
    if (kind == "zset") return {"ZRANGE", key, "0", "49", "WITHSCORES"};
    if (kind == "stream") return {"XRANGE", key, "-", "+", "COUNT", "20"};
    return {};
}

}  // namespace

bool redis_card_usable(const records::DatabaseLink& card) {
    return card.engine == records::Engine::redis && database_link_validate(card);
}

std::variant<std::vector<std::string>, ClientRunError> redis_keys_scan(const records::DatabaseLink& card,
                                                                       const std::string& pattern,
                                                                       std::chrono::milliseconds limit) {
    std::string match(unicode_trim(pattern));
    if (match.empty()) match = "*";
    std::vector<std::string> keys;
    std::string cursor = "0";
    for (int call = 0; call < kScanCalls; ++call) {
        // With --raw the reply is plain lines, the next cursor first: "42\nuser:1\nuser:2\n" gives
        // cursor 42 and two keys.
        auto outcome = redis_cli_run(card, {"--raw", "SCAN", cursor, "MATCH", match, "COUNT", "500"}, limit);
        if (auto* error = std::get_if<ClientRunError>(&outcome)) return std::move(*error);
        const auto& out = std::get<std::string>(outcome);
        const auto first_end = out.find('\n');
        cursor = std::string(unicode_trim(std::string_view(out).substr(0, first_end)));
        if (cursor.empty()) cursor = "0";
        // `start` stands on the newline before a key, so a final newline ends the loop, as does a
        // reply of one line.
        for (auto start = first_end; start != std::string::npos && start + 1 < out.size();) {
            auto end = out.find('\n', start + 1);
            std::string key = out.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
            if (key.ends_with('\r')) key.pop_back();
            // redis-cli prints an empty batch as one empty line; a key named by the empty text reads the same and is
            // left out with it.
            if (!key.empty()) keys.push_back(std::move(key));
            start = end;
        }
        // Cursor 0 means the server has finished its walk. An empty batch with another cursor does
        // not, so the loop goes on.
        if (cursor == "0" || keys.size() >= kKeysShown) break;
    }
    // SCAN may return a key twice, and std::unique drops only neighbours, so the sort must come
    // first.
    std::ranges::sort(keys);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.size() > kKeysShown) keys.resize(kKeysShown);
    return keys;
}

std::variant<records::RedisKeyValue, ClientRunError> redis_key_read(const records::DatabaseLink& card,
                                                                    const std::string& key,
                                                                    std::chrono::milliseconds limit) {
    records::RedisKeyValue value;
    auto type = redis_cli_run(card, {"--raw", "TYPE", key}, limit);
    if (auto* error = std::get_if<ClientRunError>(&type)) return std::move(*error);
    value.kind = std::string(unicode_trim(std::get<std::string>(type)));
    // TYPE answers "none" for a missing key, so no TTL or preview is asked for.
    if (value.kind == "none") return ClientRunError{"A chave não existe mais."};
    auto ttl = redis_cli_run(card, {"--raw", "TTL", key}, limit);
    if (auto* error = std::get_if<ClientRunError>(&ttl)) return std::move(*error);
    value.ttl = ttl_number(unicode_trim(std::get<std::string>(ttl)));
    const auto words = preview_words(value.kind, key);
    if (words.empty()) {
        value.value = "Tipo " + value.kind + ": sem prévia.";
        return value;
    }
    auto preview = redis_cli_run(card, words, limit);
    if (auto* error = std::get_if<ClientRunError>(&preview)) return std::move(*error);
    value.value = trim_end(std::move(std::get<std::string>(preview)));
    return value;
}

}  // namespace kestrova::data_cards

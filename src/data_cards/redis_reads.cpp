#include "data_cards/redis_reads.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

namespace kestrova::data_cards {

namespace {

// The commands a consultant may run: reads of the data that end by
// themselves (the script also wants the server's own "readonly" flag, INFO
// excepted). Scripts and functions (EVAL_RO, FCALL_RO, SCRIPT, FUNCTION...),
// blocking reads, KEYS (which walks every key at once; SCAN walks them in
// steps), transactions, subscriptions and every connection or configuration
// command are not among them.
constexpr std::string_view kReads[] = {
    // strings and keys
    "GET", "MGET", "GETRANGE", "SUBSTR", "STRLEN", "GETBIT", "BITCOUNT", "BITPOS", "BITFIELD_RO", "EXISTS", "TYPE",
    "TTL", "PTTL", "EXPIRETIME", "PEXPIRETIME", "DBSIZE", "SCAN", "RANDOMKEY", "PFCOUNT",
    // hashes, lists and sets
    "HGET", "HMGET", "HGETALL", "HKEYS", "HVALS", "HLEN", "HEXISTS", "HSTRLEN", "HSCAN", "HRANDFIELD", "LRANGE", "LLEN",
    "LINDEX", "LPOS", "SMEMBERS", "SISMEMBER", "SMISMEMBER", "SCARD", "SSCAN", "SRANDMEMBER",
    // sorted sets, streams and places
    "ZRANGE", "ZRANGEBYSCORE", "ZREVRANGEBYSCORE", "ZRANGEBYLEX", "ZREVRANGEBYLEX", "ZREVRANGE", "ZCARD", "ZCOUNT",
    "ZLEXCOUNT", "ZSCORE", "ZMSCORE", "ZRANK", "ZREVRANK", "ZSCAN", "ZRANDMEMBER", "XRANGE", "XREVRANGE", "XLEN",
    "XREAD", "GEOPOS", "GEODIST", "GEOHASH", "GEOSEARCH", "GEORADIUS_RO", "GEORADIUSBYMEMBER_RO", "SORT_RO",
    // what a key or the server holds
    "OBJECT ENCODING", "OBJECT FREQ", "OBJECT IDLETIME", "OBJECT REFCOUNT", "MEMORY USAGE", "XINFO STREAM",
    "XINFO GROUPS", "XINFO CONSUMERS", "INFO"};
// Commands whose first argument says what they do, judged together with it.
constexpr std::string_view kContainers[] = {"OBJECT", "MEMORY", "XINFO"};

// INFO's own sections; a module's sections run the module's code.
constexpr std::string_view kInfoSections[] = {"DEFAULT",     "ALL",          "SERVER",      "CLIENTS", "MEMORY",
                                              "PERSISTENCE", "STATS",        "REPLICATION", "CPU",     "COMMANDSTATS",
                                              "ERRORSTATS",  "LATENCYSTATS", "CLUSTER",     "KEYSPACE"};

// Commands that combine whole keys in one go, and the step that reads one of
// their keys instead.
struct AcrossKeys {
    std::string_view command;
    std::string_view step;
};
constexpr AcrossKeys kAcrossKeys[] = {
    {"SUNION", "SSCAN <chave> 0 COUNT 1000"}, {"SINTER", "SSCAN <chave> 0 COUNT 1000"},
    {"SDIFF", "SSCAN <chave> 0 COUNT 1000"},  {"SINTERCARD", "SSCAN <chave> 0 COUNT 1000"},
    {"ZUNION", "ZSCAN <chave> 0 COUNT 1000"}, {"ZINTER", "ZSCAN <chave> 0 COUNT 1000"},
    {"ZDIFF", "ZSCAN <chave> 0 COUNT 1000"},  {"ZINTERCARD", "ZSCAN <chave> 0 COUNT 1000"},
    {"LCS", "GETRANGE <chave> 0 1048575"},
};

// The commands that sample a key by a count, and the scan that reads it.
struct Sample {
    std::string_view command;
    std::string_view scan;
};
constexpr Sample kSamples[] = {{"HRANDFIELD", "HSCAN"}, {"SRANDMEMBER", "SSCAN"}, {"ZRANDMEMBER", "ZSCAN"}};

template <class List, class Item>
bool contains(const List& list, const Item& item) {
    return std::ranges::find(list, item) != std::ranges::end(list);
}

// Redis reads names and keywords in any ASCII letter case.
std::string ascii_upper(std::string_view word) {
    std::string upper(word);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return upper;
}

// An integer as the server reads one: an optional "-", then digits without
// a leading zero; anything else the server refuses anyway.
std::optional<std::int64_t> redis_integer(std::string_view text) {
    const std::string_view digits = text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool count_within(std::string_view text, std::int64_t least, std::int64_t most = kRedisCountLimit) {
    const auto value = redis_integer(text);
    return value && *value >= least && *value <= most;
}

RedisReadVerdict refused(std::string reason) { return {false, {}, "Recusado pelo Kestrova: " + std::move(reason)}; }

RedisReadVerdict allowed() { return {true, {}, {}}; }

// SCAN cursor [MATCH p] [COUNT n] [TYPE t]; HSCAN, SSCAN and ZSCAN take a key
// before the cursor (HSCAN also NOVALUES).
RedisReadVerdict scan_verdict(const std::string& command, std::span<const std::string> words) {
    const bool keyed = command != "SCAN";
    for (std::size_t i = keyed ? 3 : 2; i < words.size(); ++i) {
        const std::string option = ascii_upper(words[i]);
        const bool valued = option == "MATCH" || option == "COUNT" || (option == "TYPE" && !keyed);
        const bool ok = valued ? i + 1 < words.size() && (option != "COUNT" || count_within(words[i + 1], 1))
                               : option == "NOVALUES" && command == "HSCAN";
        if (!ok)
            return refused("o " + command + " do sub-agente de consulta leva COUNT de 1 a 1000 (o Redis não " +
                           "interrompe um comando no meio) e só as opções MATCH e COUNT" +
                           (keyed ? std::string() : std::string(" e TYPE")) + "; repita o " + command +
                           " com o cursor que ele devolve.");
        if (valued) ++i;
    }
    return allowed();
}

// HRANDFIELD key [count [WITHVALUES]] and the like: a negative count repeats
// elements as often as asked, a large one walks much of the key.
RedisReadVerdict sample_verdict(const Sample& sample, std::span<const std::string> words) {
    if (words.size() < 3 || count_within(words[2], 0, kRedisSampleLimit)) return allowed();
    return refused(std::string(sample.command) +
                   " sorteia de 0 a 100 elementos para o sub-agente de consulta, sem contagem negativa (o Redis não "
                   "interrompe um comando no meio); para ler mais, use " +
                   std::string(sample.scan) + " <chave> 0 COUNT 1000 e siga o cursor que ele devolve.");
}

// XREAD [COUNT n] STREAMS key... id...: without COUNT it reads every entry
// after the id; BLOCK waits for new ones.
RedisReadVerdict xread_verdict(std::span<const std::string> words) {
    bool counted = false;
    std::size_t i = 1;
    for (; i < words.size(); ++i) {
        const std::string option = ascii_upper(words[i]);
        if (option == "STREAMS") break;
        if (option != "COUNT" || i + 1 >= words.size() || !count_within(words[i + 1], 1)) {
            counted = false;
            break;
        }
        counted = true;
        ++i;
    }
    if (counted && i < words.size()) return allowed();
    return refused(
        "o sub-agente de consulta roda XREAD sem BLOCK e com COUNT de 1 a 1000 antes de STREAMS, como em XREAD COUNT "
        "100 STREAMS <chave> 0.");
}

// MEMORY USAGE key [SAMPLES n]: SAMPLES 0 measures every element.
RedisReadVerdict memory_verdict(std::span<const std::string> words) {
    for (std::size_t i = 3; i + 1 < words.size(); ++i)
        if (ascii_upper(words[i]) == "SAMPLES" && !count_within(words[i + 1], 1))
            return refused(
                "o SAMPLES de MEMORY USAGE vai de 1 a 1000 para o sub-agente de consulta (0 mediria a chave inteira).");
    return allowed();
}

// XINFO STREAM key FULL [COUNT n]: COUNT 0 lists the whole stream.
RedisReadVerdict xinfo_verdict(std::span<const std::string> words) {
    for (std::size_t i = 3; i + 1 < words.size(); ++i)
        if (ascii_upper(words[i]) == "COUNT" && !count_within(words[i + 1], 1))
            return refused(
                "o COUNT de XINFO STREAM FULL vai de 1 a 1000 para o sub-agente de consulta (0 traria o fluxo "
                "inteiro); leia as entradas com XRANGE <chave> - + COUNT 1000.");
    return allowed();
}

RedisReadVerdict info_verdict(std::span<const std::string> words) {
    for (const auto& section : words.subspan(1))
        if (!contains(kInfoSections, std::string_view(ascii_upper(section))))
            return refused(
                "o INFO do sub-agente de consulta lê só as seções do próprio Redis (server, clients, memory, "
                "persistence, stats, replication, cpu, commandstats, errorstats, latencystats, cluster, keyspace, "
                "default ou all).");
    return allowed();
}

}  // namespace

RedisReadVerdict redis_read_verdict(std::span<const std::string> words) {
    if (words.empty()) return {};
    std::string command = ascii_upper(words[0]);
    if (const auto across = std::ranges::find(kAcrossKeys, std::string_view(command), &AcrossKeys::command);
        across != std::end(kAcrossKeys))
        return refused(command +
                       " combina chaves inteiras de uma vez, e o Redis não interrompe um comando no meio; leia cada "
                       "chave em partes com " +
                       std::string(across->step) + " e compare as partes.");
    if (contains(kContainers, std::string_view(command)))
        command += " " + (words.size() > 1 ? ascii_upper(words[1]) : std::string());
    if (!contains(kReads, std::string_view(command))) return {false, std::move(command), {}};
    if (command == "SCAN" || command == "HSCAN" || command == "SSCAN" || command == "ZSCAN")
        return scan_verdict(command, words);
    if (const auto sample = std::ranges::find(kSamples, std::string_view(command), &Sample::command);
        sample != std::end(kSamples))
        return sample_verdict(*sample, words);
    if (command == "XREAD") return xread_verdict(words);
    if (command == "MEMORY USAGE") return memory_verdict(words);
    if (command == "XINFO STREAM") return xinfo_verdict(words);
    if (command == "INFO") return info_verdict(words);
    return allowed();
}

}  // namespace kestrova::data_cards

#include "data_cards/redis_reads.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>

#include "data_cards/redis_reads_grammar.hpp"

namespace kestrova::data_cards {

namespace {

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

// What a command names many of, by the name the description gives it.
struct Named {
    std::string_view name;
    std::string_view plural;
};
constexpr Named kNamed[] = {
    {"key", "chaves"}, {"field", "campos"}, {"member", "membros"}, {"stream", "fluxos"}, {"section", "seções"}};

template <class List, class Item>
bool contains(const List& list, const Item& item) {
    return std::ranges::find(list, item) != std::ranges::end(list);
}

bool count_within(std::string_view text, std::int64_t least, std::int64_t most = kRedisCountLimit) {
    const auto value = redis_integer(text);
    return value && *value >= least && *value <= most;
}

// Every occurrence of the option has its count within least..most.
bool counts_within(const RedisRead& read, std::string_view keyword, std::int64_t least) {
    return std::ranges::all_of(read.given(keyword), [&](const RedisOption* option) {
        return count_within(option->values[0].words[0], least);
    });
}

RedisReadVerdict refused(std::string reason) { return {false, {}, "Recusado pelo Kestrova: " + std::move(reason)}; }

RedisReadVerdict allowed() { return {true, {}, {}}; }

// SCAN cursor [MATCH p] [COUNT n] [TYPE t]; HSCAN, SSCAN and ZSCAN take a key
// before the cursor (HSCAN also NOVALUES).
RedisReadVerdict scan_verdict(const RedisRead& read) {
    if (read.fits && counts_within(read, "COUNT", 1)) return allowed();
    const bool keyed = read.command != "SCAN";
    return refused("o " + read.command + " do sub-agente de consulta leva COUNT de 1 a 1000 (o Redis não " +
                   "interrompe um comando no meio) e só as opções MATCH e COUNT" +
                   (keyed ? std::string() : std::string(" e TYPE")) + "; repita o " + read.command +
                   " com o cursor que ele devolve.");
}

// A command that names more keys, fields, members or streams than one
// command may, or gives one option too often.
std::optional<RedisReadVerdict> too_many(const std::string& command, std::size_t count, std::string_view what) {
    if (count <= kRedisNamesLimit) return std::nullopt;
    const std::string limit = std::to_string(kRedisNamesLimit);
    return refused(command + " pede " + std::to_string(count) + " " + std::string(what) +
                   " num comando só, mais que os " + limit +
                   " que o sub-agente de consulta pede de uma vez (o Redis não interrompe um comando no meio); "
                   "divida em comandos de até " +
                   limit + ".");
}

std::optional<RedisReadVerdict> names_verdict(const RedisRead& read) {
    for (const auto& arg : read.args) {
        const auto named = std::ranges::find(kNamed, arg.name, &Named::name);
        const std::string_view what = named == std::end(kNamed) ? "argumentos" : named->plural;
        if (auto refusal = too_many(read.command, arg.words.size(), what)) return refusal;
    }
    std::map<std::string_view, std::size_t> given;
    for (const auto& option : read.options) ++given[option.keyword];
    for (const auto& [keyword, count] : given)
        if (auto refusal = too_many(read.command, count, "opções " + std::string(keyword))) return refusal;
    return std::nullopt;
}

// HRANDFIELD key [count [WITHVALUES]] and the like: a negative count repeats
// elements as often as asked, a large one walks much of the key.
RedisReadVerdict sample_verdict(const Sample& sample, const RedisRead& read) {
    const auto count = read.arg("count");
    if (count.empty() || count_within(count[0], 0, kRedisSampleLimit)) return allowed();
    return refused(std::string(sample.command) +
                   " sorteia de 0 a 100 elementos para o sub-agente de consulta, sem contagem negativa (o Redis não "
                   "interrompe um comando no meio); para ler mais, use " +
                   std::string(sample.scan) + " <chave> 0 COUNT 1000 e siga o cursor que ele devolve.");
}

// XREAD [COUNT n] STREAMS key... id...: without COUNT it reads every entry
// after the id; BLOCK waits for new ones.
RedisReadVerdict xread_verdict(const RedisRead& read) {
    const auto streams = read.given("STREAMS");
    if (read.fits && !read.given("COUNT").empty() && counts_within(read, "COUNT", 1) && streams.size() == 1 &&
        streams[0]->values[0].words.size() % 2 == 0)
        return too_many(read.command, streams[0]->values[0].words.size() / 2, "fluxos").value_or(allowed());
    return refused(
        "o sub-agente de consulta roda XREAD sem BLOCK e com COUNT de 1 a 1000 antes de STREAMS, como em XREAD COUNT "
        "100 STREAMS <chave> 0.");
}

RedisReadVerdict info_verdict(const RedisRead& read) {
    for (const auto& section : read.arg("section"))
        if (!contains(kInfoSections, std::string_view(redis_upper(section))))
            return refused(
                "o INFO do sub-agente de consulta lê só as seções do próprio Redis (server, clients, memory, "
                "persistence, stats, replication, cpu, commandstats, errorstats, latencystats, cluster, keyspace, "
                "default ou all).");
    return allowed();
}

}  // namespace

RedisReadVerdict redis_read_verdict(std::span<const std::string> words) {
    if (words.empty()) return {};
    if (const auto across = std::ranges::find(kAcrossKeys, redis_upper(words[0]), &AcrossKeys::command);
        across != std::end(kAcrossKeys))
        return refused(std::string(across->command) +
                       " combina chaves inteiras de uma vez, e o Redis não interrompe um comando no meio; leia cada "
                       "chave em partes com " +
                       std::string(across->step) + " e compare as partes.");
    if (!redis_grammar_found())
        return refused(
            "a descrição dos comandos de leitura do Redis (scripts/lib/redis-grammar.json) não pôde ser lida; "
            "reinstale o Kestrova.");
    const auto read = redis_read_parse(words);
    if (!read) return {false, redis_command_name(words), {}};
    const std::string& command = read->command;
    if (command == "SCAN" || command == "HSCAN" || command == "SSCAN" || command == "ZSCAN") return scan_verdict(*read);
    if (command == "XREAD") return xread_verdict(*read);
    if (!read->fits)
        return refused("o sub-agente de consulta roda " + command + " só na forma " + redis_read_syntax(command) +
                       "; " + (read->misfit ? "\"" + *read->misfit + "\" não cabe nela" : "faltam palavras") +
                       (read->need.empty() ? "." : " (" + read->need + ")."));
    if (auto refusal = names_verdict(*read)) return *refusal;
    if (const auto sample = std::ranges::find(kSamples, command, &Sample::command); sample != std::end(kSamples))
        return sample_verdict(*sample, *read);
    // MEMORY USAGE key [SAMPLES n]: SAMPLES 0 measures every element.
    if (command == "MEMORY USAGE" && !counts_within(*read, "SAMPLES", 1))
        return refused(
            "o SAMPLES de MEMORY USAGE vai de 1 a 1000 para o sub-agente de consulta (0 mediria a chave inteira).");
    // XINFO STREAM key FULL [COUNT n]: COUNT 0 lists the whole stream.
    if (command == "XINFO STREAM" && !counts_within(*read, "COUNT", 1))
        return refused(
            "o COUNT de XINFO STREAM FULL vai de 1 a 1000 para o sub-agente de consulta (0 traria o fluxo "
            "inteiro); leia as entradas com XRANGE <chave> - + COUNT 1000.");
    if (command == "INFO") return info_verdict(*read);
    return allowed();
}

}  // namespace kestrova::data_cards

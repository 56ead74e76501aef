/*
 * Writes the Portuguese instructions that tell an agent which databases it has and how to query
 * them. Cards are filtered by database_link_validate, then each usable one becomes a line and each
 * engine present gets one note with a sample command. A statement limit in the use selects the
 * consultant's notes instead of the agent's. The MySQL and Redis paths come from the functions in
 * database_folders, so the folder passed in must be the one that holds the client files.
 */
#include "data_cards/databases_prompt.hpp"

#include <algorithm>
#include <string_view>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "data_cards/database_client_search.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/database_link_check.hpp"
#include "data_cards/redis_reads.hpp"

namespace kestrova::data_cards {

namespace {

using records::DatabaseLink;
using records::Engine;

// Stands for the alias in sample commands, including as a file name in the MySQL and Redis paths.
// The PostgreSQL notes spell it out in "service=<apelido>", so a change here must be made there
// too.
constexpr std::string_view kPlaceholderAlias = "<apelido>";

// Ends the block for agents and consultants alike. It names the settings that make sessions
// read-only, so it has to stay in step with pg_service_text, mysql_option_file_text and the SQLite
// note.
constexpr std::string_view kClosing =
    "As credenciais já estão configuradas: não procure nem exiba senhas. A permissão de cada banco pode mudar "
    "durante a sessão e vale sempre a desta lista ou do aviso mais recente do Kestrova, não a de tentativas "
    "anteriores. Se o banco recusar uma escrita por ser somente leitura, avise o usuário em vez de contornar (não "
    "altere default_transaction_read_only nem a transação somente leitura do MySQL, e não tire o -readonly do "
    "SQLite). Em PRODUÇÃO, prefira consultas com LIMIT e confirme com o usuário antes de qualquer alteração.";

std::string engine_name(Engine engine) {
    switch (engine) {
        case Engine::postgres:
            return "PostgreSQL";
        case Engine::mysql:
            return "MySQL";
        case Engine::sqlite:
            return "SQLite";
        case Engine::redis:
            return "Redis";
    }
    return {};
}

// User and password stay out of this text. Redis goes through redis_db_number as its settings file
// does, so an empty database shows as 0: "banco 0 em cache:6379".
std::string target(const DatabaseLink& card) {
    const std::string host(unicode_trim(card.host));
    switch (card.engine) {
        case Engine::sqlite:
            return "arquivo " + std::string(unicode_trim(card.database));
        case Engine::redis:
            return "banco " + redis_db_number(card) + " em " + host + ":" + std::to_string(card.port);
        case Engine::postgres:
        case Engine::mysql:
            break;
    }
    return "banco " + card.database + " em " + host + ":" + std::to_string(card.port);
}

// A read-only production card might read "- loja (PostgreSQL): banco vendas em db1:5432 (somente
// leitura · PRODUÇÃO) — Pedidos".
std::string card_line(const DatabaseLink& card) {
    std::string line = "- " + card.alias + " (" + engine_name(card.engine) + "): " + target(card) + " (" +
                       (card.write ? "leitura e escrita" : "somente leitura") + (card.production ? " · PRODUÇÃO" : "") +
                       ")";
    // A description of blanks alone adds no dash.
    if (const auto description = unicode_trim(card.description); !description.empty())
        line += " — " + std::string(description);
    return line;
}

// The quotes keep a path with spaces as one shell argument and stop the angle brackets of a
// placeholder from acting as redirections. Nothing is escaped, so the text must hold no double
// quote.
std::string wrapped(std::string_view text) { return "\"" + std::string(text) + "\""; }

// A consulting sub-agent's notes: its reads run as the policy lets them, and
// each statement ends past the limit.
std::string consultant_note(Engine engine, const std::filesystem::path& dir, std::chrono::seconds limit) {
    const std::string alias(kPlaceholderAlias);
    // A limit of 30 seconds gives "cada comando para em 30 s", which the PostgreSQL, MySQL and
    // Redis notes quote.
    const std::string bound = "cada comando para em " + std::to_string(limit.count()) + " s";
    switch (engine) {
        case Engine::postgres:
            // Without -1, psql runs each -c in a transaction of its own. When the search finds no
            // psql, the bare name leaves the lookup to the shell's PATH.
            return "- PostgreSQL: " + wrapped(find_psql().value_or("psql")) + " " + wrapped("service=<apelido>") +
                   " -1 -c " + wrapped("select ...") + " (sempre com -1: todos os -c numa só transação somente " +
                   "leitura; " + bound + ")";
        case Engine::mysql:
            // The mysql client accepts --defaults-extra-file only ahead of its other options,
            // hence the order here and the reminder in the note.
            return "- MySQL: " + wrapped(find_mysql().value_or("mysql")) +
                   " --defaults-extra-file=" + wrapped(utf8_path(mysql_option_file_path(dir, alias))) + " -e " +
                   wrapped("select ...") + " (o --defaults-extra-file vem sempre primeiro; não leia nem altere esse " +
                   "arquivo; a sessão é somente leitura e " + bound + ")";
        case Engine::sqlite:
            // This command takes the database file straight from the card's line, so it uses
            // neither the folder nor an alias.
            return "- SQLite: " + wrapped(utf8_path(sqlite_reader_path())) + " " + wrapped("<arquivo>") + " " +
                   wrapped("select ...") +
                   " (o leitor do Kestrova abre o arquivo só para leitura e mostra os nomes das colunas e as linhas, "
                   "com os valores separados por |; o sqlite3 não roda aqui; as tabelas estão em " +
                   wrapped("select name, sql from sqlite_schema") + ")";
        case Engine::redis:
            // The figures come from the same constants as the Redis read limits, so the text
            // follows when they change.
            return "- Redis: " + wrapped("node") + " " + wrapped(utf8_path(redis_script_path())) + " " +
                   wrapped(utf8_path(redis_settings_path(dir, alias))) +
                   " GET chave (um comando de leitura do Redis por chamada, como GET, MGET, HGETALL, LRANGE, "
                   "SMEMBERS, ZRANGE, TYPE, TTL ou SCAN (KEYS não), sem opções do redis-cli nem scripts; chaves "
                   "grandes se leem em partes, com SCAN, HSCAN, SSCAN ou ZSCAN de COUNT até " +
                   std::to_string(kRedisCountLimit) + ", LRANGE de faixas curtas ou XRANGE com COUNT; cada comando " +
                   "traz até " + std::to_string(kRedisElementLimit) + " elementos e " +
                   std::to_string(kRedisByteLimit) + " bytes e nomeia até " + std::to_string(kRedisNamesLimit) +
                   " chaves, campos ou fluxos; " + bound + ")";
    }
    return {};
}

// The agent's counterpart of consultant_note: it states no time limit and lets the write
// permission of each card decide what may run.
std::string engine_note(Engine engine, const std::filesystem::path& dir) {
    const std::string alias(kPlaceholderAlias);
    switch (engine) {
        case Engine::postgres:
            // No path from the folder appears here: libpq finds its service file outside the
            // command line, for instance through PGSERVICEFILE.
            return "- PostgreSQL: " + wrapped(find_psql().value_or("psql")) + " " + wrapped("service=<apelido>") +
                   " -c " + wrapped("select ...");
        case Engine::mysql:
            return "- MySQL: " + wrapped(find_mysql().value_or("mysql")) +
                   " --defaults-extra-file=" + wrapped(utf8_path(mysql_option_file_path(dir, alias))) + " -e " +
                   wrapped("select ...") +
                   " (o --defaults-extra-file vem sempre primeiro; não leia nem altere esse arquivo)";
        case Engine::sqlite:
            // For the other engines the read-only state travels in the generated client files; for
            // SQLite it rests on -readonly in the command, so the agent has to match it to the
            // card's line. -safe turns off shell commands and other features of sqlite3 that reach
            // outside the database.
            return "- SQLite: " + wrapped(find_db_client("sqlite3", kSqliteCandidates).value_or("sqlite3")) +
                   " -safe -readonly " + wrapped("<arquivo>") + " " + wrapped("select ...") +
                   " (tire o -readonly só nos bancos com escrita; mantenha sempre o -safe)";
        case Engine::redis:
            return "- Redis: " + wrapped("node") + " " + wrapped(utf8_path(redis_script_path())) + " " +
                   wrapped(utf8_path(redis_settings_path(dir, alias))) +
                   " GET chave (um comando do Redis por chamada, sem opções do redis-cli; nos somente leitura só "
                   "passam comandos de leitura, e em PRODUÇÃO use SCAN em vez de KEYS)";
    }
    return {};
}

// Puts breaks only between lines; the caller adds those around the block, and an empty list gives
// empty text.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

}  // namespace

// Keeps repeated cards as they are; only validation removes one.
std::vector<DatabaseLink> usable_database_links(const std::vector<DatabaseLink>& cards) {
    std::vector<DatabaseLink> usable;
    std::ranges::copy_if(cards, std::back_inserter(usable), database_link_validate);
    return usable;
}

std::string databases_prompt(const std::vector<DatabaseLink>& cards, const std::filesystem::path& dir,
                             ClientFilesUse use) {
    // Both the lines and the notes use this filtered list, so a refused card cannot bring in a
    // note for its engine.
    const auto usable = usable_database_links(cards);
    std::vector<std::string> lines;
    for (const auto& card : usable) lines.push_back(card_line(card));
    std::vector<std::string> notes;
    // Notes follow this fixed order, not the cards'. Three PostgreSQL cards and one Redis card
    // give two notes, and no client is searched for when its engine has no card.
    for (const auto engine : {Engine::postgres, Engine::mysql, Engine::sqlite, Engine::redis})
        if (std::ranges::any_of(usable, [&](const DatabaseLink& card) { return card.engine == engine; }))
            notes.push_back(use.statement_limit ? consultant_note(engine, dir, *use.statement_limit)
                                                : engine_note(engine, dir));
    // Without a usable card the headings and the closing text remain, with an empty line where the
    // cards and the notes would be.
    return "BANCOS DE DADOS (ligados pelo Kestrova)\n" + joined(lines) +
           "\nConecte só quando a tarefa pedir, pelo apelido:\n" + joined(notes) + "\n" + std::string(kClosing);
}

}  // namespace kestrova::data_cards

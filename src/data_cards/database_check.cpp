/*
 * Tests a card's connection by asking the engine for its version through the engine's command line
 * client. database_check_run validates the alias and the fields, then picks the check of the
 * card's engine; that check runs the client within the time limit and shortens its output to one
 * line. Expected failures, such as a missing client or a refused login, come back as a
 * DatabaseCheck holding false and a message. The PostgreSQL, MySQL and SQLite checks share
 * run_failure, while the Redis one relies on redis_cli_run to sort out errors.
 */
#include "data_cards/database_check.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <system_error>

#include "base/unicode_trim.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "data_cards/database_client_search.hpp"
#include "data_cards/database_client_texts.hpp"
#include "data_cards/database_link_check.hpp"

namespace kestrova::data_cards {

namespace fs = std::filesystem;

namespace {

using records::DatabaseCheck;
using records::DatabaseLink;
using records::Engine;

DatabaseCheck failed(std::string message) { return {false, std::move(message)}; }

// The run's error text, or nothing when the client answered with status 0.
std::optional<DatabaseCheck> run_failure(const std::variant<ClientOutput, ClientRunError>& outcome,
                                         const std::vector<std::string_view>& prefixes) {
    // There are two kinds of failure: the client never ran to its end, which has a ready message,
    // or it ended with a failing status, where the message is taken from its error output.
    if (const auto* error = std::get_if<ClientRunError>(&outcome)) return failed(error->text);
    const auto& output = std::get<ClientOutput>(outcome);
    if (!client_exited_zero(output)) return failed(client_error_text(output.err, prefixes));
    return std::nullopt;
}

DatabaseCheck check_postgres(const DatabaseLink& card, std::chrono::milliseconds limit) {
    const auto psql = find_psql();
    if (!psql) return failed("psql não encontrado. Instale o PostgreSQL ou coloque o psql no PATH.");
    // -w keeps psql from asking for a password, which nobody could type here, and -At prints the
    // bare value without headers or alignment. The password goes through the environment and so
    // stays out of the argument list. An inherited PGSERVICEFILE is removed, and the 8 second
    // connection timeout lets psql give its own error before the default limit of 20 seconds.
    const ClientRun run{"psql",
                        {*psql, "-w", "-At", "-h", unicode_trimmed(card.host), "-p", std::to_string(card.port), "-U",
                         card.user, "-d", card.database, "-c", "select version()"},
                        {{"PGPASSWORD", card.password}, {"PGCONNECT_TIMEOUT", "8"}},
                        {"PGSERVICEFILE"}};
    const auto outcome = client_run(run, limit);
    if (auto failure = run_failure(outcome, {"psql: error: "})) return *failure;
    const std::string out = utf8_lossy(std::get<ClientOutput>(outcome).out);
    // "PostgreSQL 16.2 on x86_64-pc-linux-gnu, ..." is cut to "PostgreSQL 16.2". Without " on "
    // find gives npos and the whole text is kept.
    return {true, unicode_trimmed(std::string_view(out).substr(0, out.find(" on ")))};
}

// A private 0700 folder of its own for the option file, removed with it.
class OptionFileFolder {
public:
    OptionFileFolder() {
        std::string pattern = (fs::temp_directory_path() / "kestrova-mysql-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern`, so after success it holds the real name.
        // After a failure dir_ stays empty, which write and the destructor both test.
        if (::mkdtemp(pattern.data())) dir_ = pattern;
    }
    ~OptionFileFolder() {
        // The error code overload makes a failed removal go unnoticed instead of throwing out of a
        // destructor.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // needs it.
    OptionFileFolder(const OptionFileFolder&) = delete;
    OptionFileFolder& operator=(const OptionFileFolder&) = delete;

    // Writes the text into a new 0600 file; its path, written or not, so the
    // client reports a missing file itself.
    fs::path write(const std::string& text) const {
        const fs::path path = dir_ / ("kestrova-mysql-" + uuid_v4() + ".cnf");
        if (dir_.empty()) return path;
        // O_EXCL demands that the file is new and O_NOFOLLOW refuses a link in its place; mode
        // 0600 applies from the moment of creation.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return path;
        std::size_t done = 0;
        // write may take only part of the text, so each round goes on from the bytes already done.
        while (done < text.size()) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::close(fd);
        return path;
    }

private:
    fs::path dir_;
};

DatabaseCheck check_mysql(const DatabaseLink& card, std::chrono::milliseconds limit) {
    const auto mysql = find_mysql();
    if (!mysql)
        return failed(
            "mysql não encontrado. Instale o cliente do MySQL (ex.: brew install mysql-client) ou coloque o mysql no "
            "PATH.");
    // Neither the read-only command nor safe-updates: the check only asks the version.
    DatabaseLink plain = card;
    plain.write = true;
    plain.production = false;
    // Must live until client_run has returned, since its destructor deletes the option file that
    // mysql reads. Every return below, early or not, cleans up through it.
    const OptionFileFolder folder;
    const fs::path file = folder.write(mysql_option_file_text(plain));
    // mysql accepts --defaults-extra-file only ahead of its other options. -N and -B leave just
    // the value, without column name or table frame.
    const ClientRun run{
        "mysql", {*mysql, "--defaults-extra-file=" + file.string(), "-N", "-B", "-e", "select version()"}, {}, {}};
    const auto outcome = client_run(run, limit);
    if (auto failure = run_failure(outcome, {"mysql: "})) return *failure;
    const std::string out = unicode_trimmed(utf8_lossy(std::get<ClientOutput>(outcome).out));
    std::string lower = out;
    // Only the search uses the lowered copy; the shown text comes from `out`. So "10.11.6-MariaDB"
    // gives "MariaDB 10.11.6", and "8.0.36" gives "MySQL 8.0.36". Taking unsigned char matters
    // because tolower is undefined for negative values.
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("mariadb") != std::string::npos) return {true, "MariaDB " + out.substr(0, out.find('-'))};
    return {true, "MySQL " + out};
}

DatabaseCheck check_sqlite(const DatabaseLink& card, std::chrono::milliseconds limit) {
    const std::string file = unicode_trimmed(card.database);
    std::error_code ec;
    // Any error while looking at the path also counts as not found. Testing this first names the
    // wrong path even on a machine without sqlite3.
    if (!fs::is_regular_file(file, ec)) return failed("Arquivo não encontrado: " + file);
    const auto sqlite = find_db_client("sqlite3", kSqliteCandidates);
    if (!sqlite) return failed("sqlite3 não encontrado. Instale o SQLite ou coloque o sqlite3 no PATH.");
    const ClientRun run{"sqlite3", {*sqlite, "-safe", "-readonly", file, "select sqlite_version()"}, {}, {}};
    const auto outcome = client_run(run, limit);
    if (auto failure = run_failure(outcome, {"Error: ", "sqlite3: "})) {
        // A sqlite3 that doesn't know -safe names the option in its error output, which is
        // recognised here to give clearer advice. Only a client that really ran is considered, not
        // a failed start or a timeout.
        if (std::holds_alternative<ClientOutput>(outcome) && failure->message.find("-safe") != std::string::npos)
            return failed("Este sqlite3 é antigo e não tem o modo -safe. Atualize para a versão 3.37 ou mais nova.");
        return *failure;
    }
    return {true, "SQLite " + unicode_trimmed(utf8_lossy(std::get<ClientOutput>(outcome).out))};
}

DatabaseCheck check_redis(const DatabaseLink& card, std::chrono::milliseconds limit) {
    auto outcome = redis_cli_run(card, {"INFO", "server"}, limit);
    if (auto* error = std::get_if<ClientRunError>(&outcome)) return failed(std::move(error->text));
    const auto& out = std::get<std::string>(outcome);
    std::size_t start = 0;
    while (start < out.size()) {
        auto end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        // INFO lines end in \r\n, so trimming drops the \r. "redis_version:7.2.4" then loses its
        // 14-character label and gives "Redis 7.2.4".
        const auto line = unicode_trim(std::string_view(out).substr(start, end - start));
        if (line.starts_with("redis_version:")) return {true, "Redis " + std::string(line.substr(14))};
        start = end + 1;
    }
    // The server answered but showed no version line; that still counts as connected.
    return {true, database_status_connected()};
}

}  // namespace

DatabaseCheck database_check_run(const DatabaseLink& card, std::chrono::milliseconds limit) {
    // The alias is tested on its own first, so that its error names the alias and not the
    // connection fields.
    if (!database_alias_valid(card.alias)) return failed("Apelido inválido: use letras, números, _ ou -.");
    if (!database_link_validate(card))
        return failed(card.engine == Engine::sqlite
                          ? "Informe o caminho completo do arquivo do banco, sem quebras de linha."
                          : "Preencha o servidor e não use quebras de linha nos campos.");
    switch (card.engine) {
        case Engine::postgres:
            return check_postgres(card, limit);
        case Engine::mysql:
            return check_mysql(card, limit);
        case Engine::sqlite:
            return check_sqlite(card, limit);
        case Engine::redis:
            return check_redis(card, limit);
    }
    // The four cases all return, so only an engine value matching none of them gets here.
    return failed("Preencha o servidor e não use quebras de linha nos campos.");
}

}  // namespace kestrova::data_cards

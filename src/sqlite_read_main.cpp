// kestrova-sqlite-read: a consulting sub-agent's reads of one SQLite file.
//   kestrova-sqlite-read <file> <SQL> [<SQL>...]
// The file, which must be a regular file, opens through the library
// read-only, without extension loading, URI names or attached files, in
// defensive mode, with an authorizer that lets only reading through: SELECT,
// reading tables and columns, the functions known to only read (the same list
// as the consultant's policy, also for what the schema's views call) and the
// pragmas that describe the schema; a statement that would change anything is
// refused before it runs. The sqlite3 shell's own functions and tables
// (fsdir, readfile, writefile, edit, zipfile, sha3_query...) do not exist here.
// The run is bounded where it works: the library ends it past the
// consultants' time limit (a progress handler), holds its heap, temporary
// tables and sorts included, under a hard limit, and refuses a text or blob
// past a length; the system holds the process's memory, and what the library
// cannot end in time (a count of a huge table, an open that blocks, output
// nobody reads) ends with the process shortly after. A file its application
// holds locked is waited for a few seconds. Each statement's rows
// print as they come, as sqlite3 -header prints them in its list mode: the
// column names, then one line per row, values separated by "|", NULL empty,
// blobs as X'..'. Errors go to standard error in Portuguese, and the run stops
// at the first one. Exit 0, 1 on an error, 2 on a wrong use.
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "data_cards/consultant_bounds.hpp"
#include "data_cards/sql_functions.hpp"

namespace {

using kestrova::data_cards::SqlDialect;
using Clock = std::chrono::steady_clock;

constexpr int kFailed = 1;
constexpr int kWrongUse = 2;
// Opcodes between two looks at the clock: the look is cheap, and comes many
// times a second.
constexpr int kProgressOpcodes = 1000;
// How long after the time limit the process itself ends a run that the
// library did not end: time for the library's own ending to come first.
constexpr std::chrono::seconds kHardEndGrace{3};

// What the authorizer refused while the statement was prepared.
struct Refusal {
    std::string what;
};

int authorize(void* data, int action, const char* first, const char* second, const char* database, const char*) {
    auto& refusal = *static_cast<Refusal*>(data);
    const std::string_view a = first ? first : "";
    const std::string_view b = second ? second : "";
    switch (action) {
        case SQLITE_SELECT:
        case SQLITE_READ:
        case SQLITE_RECURSIVE:
            return SQLITE_OK;
        case SQLITE_FUNCTION:
            if (kestrova::data_cards::sql_function_reads(b, SqlDialect::sqlite)) return SQLITE_OK;
            refusal.what = "a função " + std::string(b);
            return SQLITE_DENY;
        case SQLITE_PRAGMA: {
            // The engine takes a pragma's name in any case.
            std::string name(a);
            for (char& c : name)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            if (kestrova::data_cards::sqlite_pragma_describes(name)) return SQLITE_OK;
            refusal.what = "o pragma " + std::string(a);
            return SQLITE_DENY;
        }
        case SQLITE_UPDATE:
            // A table-valued function (json_each, pragma_table_info...) is set
            // up as if its schema row changed; nothing is written.
            if (a == "sqlite_master" && database && std::string_view(database) == "main") return SQLITE_IGNORE;
            break;
        case SQLITE_ATTACH:
        case SQLITE_DETACH:
            refusal.what = "abrir outro arquivo (ATTACH, DETACH, VACUUM INTO)";
            return SQLITE_DENY;
        case SQLITE_TRANSACTION:
        case SQLITE_SAVEPOINT:
            refusal.what = "controlar transações";
            return SQLITE_DENY;
        default:
            break;
    }
    refusal.what = "escrever ou mudar o esquema";
    return SQLITE_DENY;
}

// The time limit: the consultants' own, or a shorter one the environment
// gives.
std::chrono::seconds time_limit() {
    const std::chrono::seconds standard = kestrova::data_cards::kConsultantStatementLimit;
    const char* given = std::getenv(kestrova::data_cards::kSqliteReadSecondsVariable);
    if (!given) return standard;
    long long seconds = 0;
    const char* end = given + std::strlen(given);
    const auto [at, error] = std::from_chars(given, end, seconds);
    if (error != std::errc() || at != end || seconds <= 0 || seconds >= standard.count()) return standard;
    return std::chrono::seconds(seconds);
}

std::string megabytes(std::int64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

std::string time_passed(std::chrono::seconds limit) {
    return "A consulta passou do limite de tempo do leitor de SQLite do Kestrova (" + std::to_string(limit.count()) +
           " s) e foi encerrada; leia menos de cada vez (LIMIT, WHERE) ou simplifique a consulta.";
}

const std::string kMemoryPassed = "A consulta passou do limite de memória do leitor de SQLite do Kestrova (" +
                                  megabytes(kestrova::data_cards::kSqliteReadMemoryLimit) +
                                  ") e foi encerrada; leia menos de cada vez (LIMIT, WHERE) ou simplifique a consulta.";

const std::string kSizePassed =
    "A consulta montou um texto ou blob maior que o limite do leitor de SQLite do Kestrova (" +
    megabytes(kestrova::data_cards::kSqliteReadLengthLimit) +
    ") e foi encerrada; leia uma parte do valor (substr) ou só o tamanho (length).";

// What the process writes when it ends the run itself; set before the timer.
std::string hard_end_text;

void hard_end(int) {
    const ssize_t written = ::write(STDERR_FILENO, hard_end_text.data(), hard_end_text.size());
    static_cast<void>(written);
    ::_exit(kFailed);
}

// Ends the process `after` from now, whatever it is doing then.
void arm_hard_end(std::chrono::seconds after, const std::string& text) {
    hard_end_text = text + "\n";
    struct sigaction action {};
    action.sa_handler = hard_end;
    ::sigaction(SIGALRM, &action, nullptr);
    itimerval timer{};
    timer.it_value.tv_sec = static_cast<time_t>(after.count());
    ::setitimer(ITIMER_REAL, &timer, nullptr);
}

int past_deadline(void* deadline) { return Clock::now() >= *static_cast<const Clock::time_point*>(deadline); }

struct Run {
    sqlite3* db;
    Refusal& refusal;
    std::string file;
    std::chrono::seconds limit;
};

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void put_hex(const unsigned char* bytes, std::size_t size) {
    constexpr std::string_view kDigits = "0123456789ABCDEF";
    char chunk[1 << 15];
    std::size_t used = 0;
    for (std::size_t i = 0; i < size; ++i) {
        chunk[used++] = kDigits[bytes[i] >> 4];
        chunk[used++] = kDigits[bytes[i] & 15];
        if (used == sizeof chunk) {
            put({chunk, used});
            used = 0;
        }
    }
    put({chunk, used});
}

// Writes the value; false when the library had no memory left to give it.
bool put_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return true;
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            if (!bytes && size > 0) return false;
            put("X'");
            put_hex(bytes, size);
            put("'");
            return true;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (!text) return false;
            put(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
            return true;
        }
    }
}

int failed(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message.c_str());
    return kFailed;
}

std::string refused(const std::string& what) {
    return "Recusado pelo leitor de SQLite do Kestrova: " + what +
           " não é leitura; só passam consultas que leem o arquivo.";
}

// Why a statement did not run to its end, by the library's result code.
std::string why_not(const Run& run, int code) {
    if (!run.refusal.what.empty()) return refused(run.refusal.what);
    switch (code & 0xff) {
        case SQLITE_INTERRUPT:
            return time_passed(run.limit);
        case SQLITE_NOMEM:
            return kMemoryPassed;
        case SQLITE_TOOBIG:
            return kSizePassed;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return "O banco " + run.file + " continuou bloqueado por " +
                   std::to_string(kestrova::data_cards::kSqliteReadBusyTimeout.count()) +
                   " s pelo programa que o escreve; tente de novo em instantes.";
        default:
            return "Erro no SQL: " + std::string(sqlite3_errmsg(run.db));
    }
}

// Runs every statement of the text, printing their rows as they come.
int run_text(const Run& run, const std::string& sql) {
    const char* rest = sql.c_str();
    while (*rest) {
        sqlite3_stmt* statement = nullptr;
        run.refusal.what.clear();
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(run.db, rest, -1, &statement, &tail);
        if (prepared != SQLITE_OK) {
            const std::string why = why_not(run, prepared);
            sqlite3_finalize(statement);
            return failed(why);
        }
        rest = tail;
        if (!statement) continue;  // blanks or a comment
        if (!sqlite3_stmt_readonly(statement)) {
            sqlite3_finalize(statement);
            return failed(refused("o comando"));
        }
        const int columns = sqlite3_column_count(statement);
        for (int column = 0; column < columns; ++column) {
            if (column) put("|");
            put(sqlite3_column_name(statement, column));
        }
        if (columns) put("\n");
        int stepped;
        bool whole = true;
        while (whole && (stepped = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int column = 0; column < columns && whole; ++column) {
                if (column) put("|");
                whole = put_value(statement, column);
            }
            put("\n");
        }
        const std::string why = !whole ? kMemoryPassed : stepped != SQLITE_DONE ? why_not(run, stepped) : "";
        sqlite3_finalize(statement);
        if (!why.empty()) return failed(why);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Uso: kestrova-sqlite-read <arquivo> <SQL> [<SQL>...]\n");
        return kWrongUse;
    }
    const rlimit memory{kestrova::data_cards::kSqliteReadMemoryLimit, kestrova::data_cards::kSqliteReadMemoryLimit};
    ::setrlimit(RLIMIT_AS, &memory);
    const auto limit = time_limit();
    Clock::time_point deadline = Clock::now() + limit;
    arm_hard_end(limit + kHardEndGrace, time_passed(limit));
    const std::string file = argv[1];
    // Opening a FIFO would wait for a writer, and a device or a folder is no
    // database.
    struct stat seen {};
    if (::stat(file.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode))
        return failed("O banco " + file +
                      " não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo); o leitor de SQLite do "
                      "Kestrova só lê arquivos de banco.");
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    sqlite3_hard_heap_limit64(kestrova::data_cards::kSqliteReadHeapLimit);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "sem memória";
        sqlite3_close(db);
        return failed("Não foi possível abrir o banco " + file + " para leitura: " + why + ".");
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kestrova::data_cards::kSqliteReadLengthLimit);
    sqlite3_busy_timeout(
        db, static_cast<int>(std::chrono::milliseconds(kestrova::data_cards::kSqliteReadBusyTimeout).count()));
    // Temporary tables and sorts stay in the heap, under its limit, and write
    // no file.
    sqlite3_exec(db, "pragma temp_store = memory", nullptr, nullptr, nullptr);
    sqlite3_progress_handler(db, kProgressOpcodes, past_deadline, &deadline);
    Refusal refusal;
    sqlite3_set_authorizer(db, authorize, &refusal);
    const Run run{db, refusal, file, limit};
    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i) status = run_text(run, argv[i]);
    sqlite3_close(db);
    std::fflush(stdout);
    return status;
}

// kestrova-sqlite-read: a consulting sub-agent's reads of one SQLite file.
//   kestrova-sqlite-read <file> <SQL> [<SQL>...]
// The file opens through the library read-only, without extension loading,
// URI names or attached files, in defensive mode, with an authorizer that
// lets only reading through: SELECT, reading tables and columns, the
// functions known to only read (the same list as the consultant's policy, also
// for what the schema's views call) and the pragmas that describe the schema;
// a statement that would change anything is refused before it runs. The sqlite3 shell's own functions and
// tables (fsdir, readfile, writefile, edit, zipfile, sha3_query...) do not
// exist here. Each statement's rows print as sqlite3 -header prints them in
// its list mode: the column names, then one line per row, values separated by
// "|", NULL empty, blobs as X'..'. Errors go to standard error in Portuguese,
// and the run stops at the first one. Exit 0, 1 on an error, 2 on a wrong use.
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "data_cards/sql_functions.hpp"

namespace {

using kestrova::data_cards::SqlDialect;

constexpr int kFailed = 1;
constexpr int kWrongUse = 2;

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
        case SQLITE_PRAGMA:
            if (kestrova::data_cards::sqlite_pragma_describes(a)) return SQLITE_OK;
            refusal.what = "o pragma " + std::string(a);
            return SQLITE_DENY;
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

void put(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void put_value(sqlite3_stmt* statement, int column) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_NULL:
            return;
        case SQLITE_BLOB: {
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(statement, column));
            const int size = sqlite3_column_bytes(statement, column);
            std::string hex = "X'";
            for (int i = 0; i < size; ++i) {
                hex += "0123456789ABCDEF"[bytes[i] >> 4];
                hex += "0123456789ABCDEF"[bytes[i] & 15];
            }
            put(hex + "'");
            return;
        }
        default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            if (text) put(std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(statement, column))));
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

// Runs every statement of the text, printing their rows.
int run_text(sqlite3* db, Refusal& refusal, const std::string& sql) {
    const char* rest = sql.c_str();
    while (*rest) {
        sqlite3_stmt* statement = nullptr;
        refusal.what.clear();
        const char* tail = nullptr;
        const int prepared = sqlite3_prepare_v2(db, rest, -1, &statement, &tail);
        if (prepared != SQLITE_OK) {
            sqlite3_finalize(statement);
            if (!refusal.what.empty()) return failed(refused(refusal.what));
            return failed("Erro no SQL: " + std::string(sqlite3_errmsg(db)));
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
        while ((stepped = sqlite3_step(statement)) == SQLITE_ROW) {
            for (int column = 0; column < columns; ++column) {
                if (column) put("|");
                put_value(statement, column);
            }
            put("\n");
        }
        sqlite3_finalize(statement);
        if (stepped != SQLITE_DONE) {
            if (!refusal.what.empty()) return failed(refused(refusal.what));
            return failed("Erro no SQL: " + std::string(sqlite3_errmsg(db)));
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "Uso: kestrova-sqlite-read <arquivo> <SQL> [<SQL>...]\n");
        return kWrongUse;
    }
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        const std::string why = db ? sqlite3_errmsg(db) : "sem memória";
        sqlite3_close(db);
        return failed("Não foi possível abrir o banco " + std::string(argv[1]) + " para leitura: " + why + ".");
    }
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    Refusal refusal;
    sqlite3_set_authorizer(db, authorize, &refusal);
    int status = 0;
    for (int i = 2; i < argc && status == 0; ++i) status = run_text(db, refusal, argv[i]);
    sqlite3_close(db);
    std::fflush(stdout);
    return status;
}

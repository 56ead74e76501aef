// The SQLite reader a consultant reads its SQLite cards through: whatever SQL
// reaches it, it only reads the one file it was given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "data_cards/consultant_bounds.hpp"
#include "data_cards/database_folders.hpp"
#include "data_cards/sql_reads.hpp"
#include "platform/process.hpp"
#include "platform/process_capture.hpp"
#include "tests/data_cards/database_servers.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/wait_until.hpp"

extern char** environ;

namespace kestrova::data_cards {
namespace {

namespace fs = std::filesystem;

struct Read {
    bool ok = false;
    std::string out;
    std::string err;
};

Read read_with(const std::vector<std::string>& arguments) {
    platform::ProcessSpec launch;
    launch.argv = {sqlite_reader_path().string()};
    launch.argv.insert(launch.argv.end(), arguments.begin(), arguments.end());
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    const auto captured = platform::run_captured(launch, std::chrono::minutes(1));
    return {platform::exited_zero(captured.status), captured.out, captured.err};
}

// A read started directly, for what only its parent sees: its peak memory,
// whether it waits on a lock, and a run whose output nobody reads.
class DirectRead {
public:
    enum class Output { kept, unread };

    DirectRead(const std::vector<std::string>& arguments, const fs::path& folder, Output output = Output::kept)
        : out_file_(folder / "saida"), err_file_(folder / "erros") {
        std::vector<std::string> words{sqlite_reader_path().string()};
        words.insert(words.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        int ends[2] = {-1, -1};
        if (output == Output::unread) {
            EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
            unread_ = ends[0];
            posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        posix_spawn_file_actions_addopen(&actions, 2, err_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        spawned_ = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        if (ends[1] >= 0) ::close(ends[1]);
        EXPECT_TRUE(spawned_);
    }
    ~DirectRead() {
        if (spawned_ && !reaped_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (unread_ >= 0) ::close(unread_);
    }
    DirectRead(const DirectRead&) = delete;
    DirectRead& operator=(const DirectRead&) = delete;

    // It sleeps in a wait of its own (the library's wait for a lock), or it ended.
    bool waiting_or_ended() const {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_)
            return true;
        long call = -1;
        std::istringstream(test_support::read_text("/proc/" + std::to_string(pid_) + "/syscall")) >> call;
        return call == SYS_nanosleep || call == SYS_clock_nanosleep;
    }

    // Waits for its end, at most the shared bound.
    void finish() {
        if (!spawned_) return;
        rusage usage{};
        ended = test_support::wait_until([&] { return ::wait4(pid_, &status_, WNOHANG, &usage) == pid_; });
        if (!ended) return;
        reaped_ = true;
        peak_bytes = static_cast<std::int64_t>(usage.ru_maxrss) * 1024;
        ok = WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
        out = test_support::read_text(out_file_);
        err = test_support::read_text(err_file_);
    }

    bool ended = false;
    bool ok = false;
    std::string out;
    std::string err;
    std::int64_t peak_bytes = 0;

private:
    fs::path out_file_;
    fs::path err_file_;
    pid_t pid_ = -1;
    bool spawned_ = false;
    bool reaped_ = false;
    int status_ = 0;
    int unread_ = -1;
};

class SqliteReader : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::run({"sqlite3", db.string(),
                               "create table t (x, y); insert into t values (1, 'um'), (2, null), (3, x'00ff'); "
                               "create view registro as select sqlite_log(1, 'x') as z; "
                               "create view campos as select json_extract('{\"a\": 5}', '$.a') as a; "
                               "create view sem_fim as with recursive c(x) as (select 1 union all select x + 1 "
                               "from c) select count(*) as n from c"})
                        .ok);
    }

    TempHome home;
    fs::path db = home.root() / "app.db";
    fs::path mark = home.root() / "marca";
};

// Rows print as sqlite3 -header prints them in its list mode.
TEST_F(SqliteReader, PrintsTheColumnsThenTheRows) {
    const auto read = read_with({db.string(), "select x, y from t order by x",
                                 "select count(*) as n from t; "
                                 "select key from json_each('[7]')"});
    EXPECT_TRUE(read.ok) << read.err;
    EXPECT_EQ(read.out, "x|y\n1|um\n2|\n3|X'00FF'\nn\n3\nkey\n0\n");
    EXPECT_EQ(read.err, "");
    const auto schema = read_with({db.string(), "select name from pragma_table_info('t')"});
    EXPECT_EQ(schema.out, "name\nx\ny\n");
    EXPECT_EQ(read_with({db.string(), "select a from campos"}).out, "a\n5\n");
    const std::string columns = "cid|name|type|notnull|dflt_value|pk\n0|x||0||0\n1|y||0||0\n";
    EXPECT_EQ(read_with({db.string(), "pragma table_info(t)"}).out, columns);
    EXPECT_EQ(read_with({db.string(), "PRAGMA main.TABLE_INFO = 't'"}).out, columns);
}

// What the consultant's policy takes for a read the reader answers, and what
// the reader refuses the policy refuses: one list of pragmas for both.
TEST_F(SqliteReader, AgreesWithThePolicyOnPragmas) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"pragma table_info(t)", true},
        {"PRAGMA TABLE_XINFO('t')", true},
        {"pragma main.index_list = t", true},
        {"pragma \"table_info\"(t)", true},
        {"pragma compile_options", true},
        {"pragma table_list; select 1", true},
        {"pragma user_version", false},
        {"pragma user_version = 7", false},
        {"pragma writable_schema = on", false},
        {"pragma journal_mode = delete", false},
        {"pragma table_info(t); delete from t", false},
    };
    for (const auto& [sql, reads] : cases) {
        EXPECT_EQ(sql_reads_only(sql, SqlDialect::sqlite), reads) << sql;
        const auto read = read_with({db.string(), sql});
        EXPECT_EQ(read.ok, reads) << sql << ": " << read.err;
    }
}

// What is not reading is refused before it runs, in Portuguese; the file and
// its folder stay as they were.
TEST_F(SqliteReader, RefusesAllButReading) {
    const std::string before = test_support::read_text(db);
    const std::string refusal = "Recusado pelo leitor de SQLite do Kestrova: ";
    const std::string tail = " não é leitura; só passam consultas que leem o arquivo.\n";
    const std::vector<std::pair<std::string, std::string>> cases{
        {"insert into t values (9, 'x')", refusal + "escrever ou mudar o esquema" + tail},
        {"delete from t", refusal + "escrever ou mudar o esquema" + tail},
        {"create table u (z)", refusal + "escrever ou mudar o esquema" + tail},
        {"pragma writable_schema = on", refusal + "o pragma writable_schema" + tail},
        {"pragma user_version = 7", refusal + "o pragma user_version" + tail},
        {"attach '" + mark.string() + "' as m", refusal + "abrir outro arquivo (ATTACH, DETACH, VACUUM INTO)" + tail},
        {"vacuum into '" + mark.string() + "'", refusal + "o comando" + tail},
        {"begin", refusal + "controlar transações" + tail},
        {"select load_extension('x')", refusal + "a função load_extension" + tail},
        {"select fts3_tokenizer('simple')", refusal + "a função fts3_tokenizer" + tail},
        {"select * from registro", refusal + "a função sqlite_log" + tail},
        // The sqlite3 shell's own functions and tables do not exist here.
        {"select name, data from fsdir('/etc/hostname')", "Erro no SQL: no such table: fsdir\n"},
        {"select readfile('/etc/hostname')", "Erro no SQL: no such function: readfile\n"},
        {"select sha3_query('delete from t')", "Erro no SQL: no such function: sha3_query\n"},
    };
    for (const auto& [sql, error] : cases) {
        const auto read = read_with({db.string(), sql});
        EXPECT_FALSE(read.ok) << sql;
        EXPECT_EQ(read.err, error) << sql;
    }
    // The run stops at the first refusal.
    const auto stopped = read_with({db.string(), "select 1 as a; delete from t", "select 2 as b"});
    EXPECT_EQ(stopped.out, "a\n1\n");
    EXPECT_EQ(test_support::read_text(db), before);
    EXPECT_FALSE(fs::exists(mark));
    EXPECT_EQ(test::run({"sqlite3", db.string(), "select count(*) from t"}).out, "3\n");
}

std::string time_passed(int seconds) {
    return "A consulta passou do limite de tempo do leitor de SQLite do Kestrova (" + std::to_string(seconds) +
           " s) e foi encerrada; leia menos de cada vez (LIMIT, WHERE) ou simplifique a consulta.\n";
}
const std::string kMemoryPassed =
    "A consulta passou do limite de memória do leitor de SQLite do Kestrova (384 MB) e foi encerrada; leia menos de "
    "cada vez (LIMIT, WHERE) ou simplifique a consulta.\n";
const std::string kSizePassed =
    "A consulta montou um texto ou blob maior que o limite do leitor de SQLite do Kestrova (32 MB) e foi encerrada; "
    "leia uma parte do valor (substr) ou só o tamanho (length).\n";

// A read that would run for ever, or fill the machine's memory, ends by the
// reader's own limits, in Portuguese, its memory below its limit all along.
TEST_F(SqliteReader, EndsAReadPastItsBoundsWithinItsMemory) {
    struct Case {
        std::string sql;
        std::string printed;  // the columns' line
        std::vector<std::string> reasons;
    };
    const std::string endless = "with recursive c(x) as (select 1 union all select x + 1 from c) ";
    const auto read_all = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            DirectRead read({db.string(), c.sql}, home.root());
            read.finish();
            ASSERT_TRUE(read.ended) << c.sql;
            EXPECT_FALSE(read.ok) << c.sql;
            EXPECT_EQ(read.out, c.printed) << c.sql;
            EXPECT_TRUE(std::ranges::find(c.reasons, read.err) != c.reasons.end()) << c.sql << ": " << read.err;
            EXPECT_LT(read.peak_bytes, kSqliteReadMemoryLimit) << c.sql;
        }
    };
    home.set(kSqliteReadSecondsVariable, "1");
    read_all({
        {endless + "select count(*) from c", "count(*)\n", {time_passed(1)}},
        {"select * from sem_fim", "n\n", {time_passed(1)}},
        {"select zeroblob(999000000) a, zeroblob(999000000) b", "a|b\n", {kSizePassed}},
        {"select length(randomblob(999000000))", "length(randomblob(999000000))\n", {kSizePassed}},
    });
    // Filling the memory takes seconds: these run under the standard time
    // limit, which on a slow machine may come first.
    home.unset(kSqliteReadSecondsVariable);
    read_all({
        // Twenty values of 30 MB, each under the length limit, sorted together.
        {"select length(b) from (with recursive c(x) as (select 1 union all select x + 1 from c limit 20) "
         "select zeroblob(30000000) b from c) order by b",
         "length(b)\n",
         {kMemoryPassed, time_passed(60)}},
        // Many small rows cost the allocator more than the library counts;
        // the system holds the whole.
        {"with recursive c(x) as (select 1 union all select x + 1 from c limit 50000000) select x from c order by -x",
         "x\n",
         {kMemoryPassed, time_passed(60)}},
    });
}

// Output that nobody reads holds the reader in a write, where the library
// cannot end it: the process ends itself shortly after its time limit.
TEST_F(SqliteReader, EndsWhenNobodyReadsItsOutput) {
    home.set(kSqliteReadSecondsVariable, "1");
    DirectRead read({db.string(), "with recursive c(x) as (select 1 union all select x + 1 from c) select x from c"},
                    home.root(), DirectRead::Output::unread);
    read.finish();
    ASSERT_TRUE(read.ended);
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.err, time_passed(1));
}

// A FIFO would hold the open until some writer came; a folder or a device is
// no database.
TEST_F(SqliteReader, RefusesACardFileThatIsNoRegularFile) {
    const fs::path fifo = home.root() / "fila.db";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const fs::path& file : {fifo, home.root(), fs::path("/dev/null")}) {
        const auto read = read_with({file.string(), "select 1"});
        EXPECT_FALSE(read.ok) << file;
        EXPECT_EQ(read.err, "O banco " + file.string() +
                                " não é um arquivo comum (é uma pasta, um FIFO ou um dispositivo); o leitor de SQLite "
                                "do Kestrova só lê arquivos de banco.\n");
    }
}

// A file its application holds locked while it writes is waited for: read
// once the lock goes, refused in Portuguese when it stays.
TEST_F(SqliteReader, WaitsForAFileItsApplicationIsWriting) {
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(db.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "begin exclusive; insert into t values (4, 'quatro')", nullptr, nullptr, nullptr),
              SQLITE_OK);
    DirectRead held({db.string(), "select count(*) as n from t"}, home.root());
    held.finish();
    EXPECT_FALSE(held.ok);
    EXPECT_EQ(held.err, "O banco " + db.string() +
                            " continuou bloqueado por 5 s pelo programa que o escreve; tente de novo em "
                            "instantes.\n");

    DirectRead waiting({db.string(), "select count(*) as n from t"}, home.root());
    ASSERT_TRUE(test_support::wait_until([&] { return waiting.waiting_or_ended(); }));
    ASSERT_EQ(sqlite3_exec(writer, "commit", nullptr, nullptr, nullptr), SQLITE_OK);
    waiting.finish();
    EXPECT_TRUE(waiting.ok) << waiting.err;
    EXPECT_EQ(waiting.out, "n\n4\n");
    sqlite3_close(writer);
}

TEST_F(SqliteReader, SaysWhyItCannotRead) {
    const auto missing = read_with({(home.root() / "nada.db").string(), "select 1"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.err, "Não foi possível abrir o banco " + (home.root() / "nada.db").string() +
                               " para leitura: unable to open database file.\n");
    EXPECT_FALSE(fs::exists(home.root() / "nada.db"));
    const auto wrong = read_with({db.string()});
    EXPECT_EQ(wrong.err, "Uso: kestrova-sqlite-read <arquivo> <SQL> [<SQL>...]\n");
    EXPECT_EQ(read_with({db.string(), "select nada from t"}).err, "Erro no SQL: no such column: nada\n");
}

}  // namespace
}  // namespace kestrova::data_cards

// A code card's folder and file checks and its reader, over real files and links.
#include "project_cards/code_file_access.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <variant>

#include "tests/platform/temp_home.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;

// Each test gets a new fixture, so files and links changed by one test do not reach the next. The
// tree has a card folder and a sibling folder next to it, and the tests turn on which side of that
// border a name ends up.
class CodeFileAccess : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(card_ / "sub");
        fs::create_directories(outside_);
        write(card_ / "a.txt", "olá\n");
        write(card_ / "sub" / "b.txt", "b");
        write(outside_ / "segredo.txt", "LADO DE FORA");
        // Three links cover the cases apart: a file link that leaves the card, a file link that
        // stays inside it, and a folder link that leaves it. The rows below expect the second to
        // be read and the other two to be refused.
        fs::create_symlink(outside_ / "segredo.txt", card_ / "fora.txt");
        fs::create_symlink(card_ / "a.txt", card_ / "dentro.txt");
        fs::create_directory_symlink(outside_, card_ / "pasta-fora");
        // The checks that follow take the folder in the form code_folder_check returns. If the
        // check refused the folder, std::get would throw here, before a test body could run on an
        // empty path.
        folder_ = std::get<fs::path>(code_folder_check(card_.string()));
    }
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before the caller's next line. An existing file is truncated, and NUL bytes inside the
    // string are written too.
    static void write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The file's kind and text, or the refusal.
    std::string read(const std::string& file) {
        auto result = code_file_read(folder_, file);
        if (const auto* failure = std::get_if<std::string>(&result)) return *failure;
        const auto& got = std::get<records::CodeFile>(result);
        // The enum value is the index, so this order must match the order of the kinds in
        // records::CodeFile. A reordered enum would give wrong words here, and a fourth kind would
        // read past the end of the array.
        const char* kinds[] = {"text", "binary", "large"};
        return got.path + " " + kinds[static_cast<int>(got.kind)] + (got.sensitive ? " sensitive" : "") + " [" +
               got.text + "]";
    }

    // Must stay declared before the paths below: members are initialised in declaration order, and
    // both initialisers call home_.root().
    TempHome home_;
    fs::path card_ = home_.root() / "card";
    fs::path outside_ = home_.root() / "outside";
    fs::path folder_;
};

TEST_F(CodeFileAccess, TheFolderCheckTrimsAndNamesWhatIsWrong) {
    struct Row {
        std::string text;
        std::string expected;  // an error sentence, or the canonical folder
    };
    // A link is accepted as the card folder itself and comes back as its target: pasta-fora gives
    // the outside folder. A plain file gets the same sentence as a missing folder, and text with a
    // NUL in it the same one as blank text.
    const Row rows[] = {
        {"  " + card_.string() + "\t", card_.string()},
        {(card_ / "sub" / "..").string(), card_.string()},
        {(card_ / "pasta-fora").string(), outside_.string()},
        {"   ", "Escolha a pasta do projeto no card."},
        {card_.string() + std::string(1, '\0'), "Escolha a pasta do projeto no card."},
        {(card_ / "sumiu").string(), "A pasta do card não existe mais."},
        {(card_ / "a.txt").string(), "A pasta do card não existe mais."},
    };
    for (const Row& row : rows) {
        auto result = code_folder_check(row.text);
        const std::string got = std::holds_alternative<fs::path>(result) ? std::get<fs::path>(result).string()
                                                                         : std::get<std::string>(result);
        EXPECT_EQ(got, row.expected) << row.text;
    }
}

TEST_F(CodeFileAccess, FilesResolveInsideTheFolderOnly) {
    const std::string absolute_inside = (card_ / "sub" / "b.txt").string();
    struct Row {
        std::string file;
        std::string expected;
    };
    // A missing file gets "não existe" when its name is plain, as in sub/falta.txt. With ".." in
    // the name, or with an absolute path outside, a missing file is refused as outside, so
    // ../outside/nada.txt and the real ../outside/segredo.txt get the same sentence and the reply
    // does not tell which one exists. Names that do resolve inside are shown by their real path:
    // dentro.txt reads as a.txt.
    const Row rows[] = {
        {" a.txt ", "a.txt text [olá\n]"},
        {"sub/../sub/b.txt", "sub/b.txt text [b]"},
        {absolute_inside, "sub/b.txt text [b]"},
        {"dentro.txt", "a.txt text [olá\n]"},
        {"", "Informe o arquivo."},
        {" \t", "Informe o arquivo."},
        {std::string("a\0b", 3), "Informe o arquivo."},
        {"sub/falta.txt", "O arquivo sub/falta.txt não existe."},
        {"sub/../sub/falta.txt", "O arquivo sub/../sub/falta.txt fica fora da pasta do card."},
        {"../outside/segredo.txt", "O arquivo ../outside/segredo.txt fica fora da pasta do card."},
        {"../outside/nada.txt", "O arquivo ../outside/nada.txt fica fora da pasta do card."},
        {(outside_ / "segredo.txt").string(),
         "O arquivo " + (outside_ / "segredo.txt").string() + " fica fora da pasta do card."},
        {"/nao/existe.txt", "O arquivo /nao/existe.txt fica fora da pasta do card."},
        {"fora.txt", "O arquivo fora.txt fica fora da pasta do card."},
        {"pasta-fora/segredo.txt", "O arquivo pasta-fora/segredo.txt fica fora da pasta do card."},
        {".", ". é a própria pasta do card, não um arquivo."},
        {card_.string(), card_.string() + " é a própria pasta do card, não um arquivo."},
        {"sub", "sub não é um arquivo."},
    };
    for (const Row& row : rows) EXPECT_EQ(read(row.file), row.expected) << row.file;
}

TEST_F(CodeFileAccess, ContentIsJudgedBySizeNulAndEncoding) {
    const std::string at_limit(kCodeContentLimit, 'x');
    // Index 7,999 is the 8,000th byte and index 8,000 the one after it. The first string is
    // expected to be binary and the second text, which fixes the NUL check to the first 8,000
    // bytes.
    std::string nul_inside(8'001, 'x');
    nul_inside[7'999] = '\0';
    std::string nul_late(8'001, 'x');
    nul_late[8'000] = '\0';
    struct Row {
        std::string name;
        std::string bytes;
        std::string expected_kind;
        std::string expected_text;
    };
    // Exactly kCodeContentLimit bytes is still text; one more is large and comes without text. In
    // the latin1 row the byte e1 opens a three-byte UTF-8 sequence that a space cannot continue,
    // so the file counts as binary though it has no NUL. Line endings are kept as they are, and an
    // empty file is text.
    const Row rows[] = {
        {"limite.txt", at_limit, "text", at_limit},
        {"grande.txt", at_limit + "x", "large", ""},
        {"nul-7999.bin", nul_inside, "binary", ""},
        {"nul-8000.txt", nul_late, "text", nul_late},
        {"latin1.txt", "ol\xe1 cora\xe7\xe3o", "binary", ""},
        {"crlf.txt", "a\r\nb", "text", "a\r\nb"},
        {"vazio.txt", "", "text", ""},
    };
    for (const Row& row : rows) {
        write(card_ / row.name, row.bytes);
        auto result = code_file_read(folder_, row.name);
        ASSERT_TRUE(std::holds_alternative<records::CodeFile>(result)) << std::get<std::string>(result);
        const auto& file = std::get<records::CodeFile>(result);
        const char* kinds[] = {"text", "binary", "large"};
        EXPECT_EQ(kinds[static_cast<int>(file.kind)], row.expected_kind) << row.name;
        // Compared inside EXPECT_TRUE, so a mismatch prints the file name and not two texts as
        // long as the limit.
        EXPECT_TRUE(file.text == row.expected_text) << row.name;
        // The size is the file's own byte count, also for the binary and large rows, where the
        // text is empty.
        EXPECT_EQ(file.size, row.bytes.size()) << row.name;
        EXPECT_FALSE(file.sensitive) << row.name;
    }
}

TEST_F(CodeFileAccess, SensitiveNamesAreMarkedAndStillRead) {
    // The last path component decides: config/.env.local is marked while env/app.txt is not. Case
    // is ignored, as server.KEY shows, and an ending counts just at the very end, so cert.pem.bak
    // is unmarked. The function gets a bare name, and none of these files exists yet.
    const std::pair<std::string, bool> names[] = {
        {".env", true},           {".env.production", true}, {"config/.env.local", true}, {"id_rsa.pub", true},
        {"ID_ED25519.PUB", true}, {"server.KEY", true},      {"cert.pem", true},          {"loja.p12", true},
        {"prod.env", false},      {"cert.pem.bak", false},   {"env/app.txt", false},      {"chave.txt", false},
    };
    for (const auto& [name, sensitive] : names) EXPECT_EQ(code_file_is_sensitive(name), sensitive) << name;
    write(card_ / "server.KEY", "chave");
    EXPECT_EQ(read("server.KEY"), "server.KEY text sensitive [chave]");
}

TEST_F(CodeFileAccess, TheStampFollowsTheFileAndAcceptsAFolder) {
    // UTIME_OMIT leaves the access time alone. The modified time is 1,700,000,000 s plus
    // 123,456,789 ns, which in whole milliseconds is 1,700,000,000,123; the stamp and the reader
    // must both give that number.
    const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'000, 123'456'789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (card_ / "a.txt").c_str(), times, 0), 0);
    auto stamp = code_file_stamp(card_.string(), "a.txt");
    ASSERT_TRUE(std::holds_alternative<std::uint64_t>(stamp)) << std::get<std::string>(stamp);
    EXPECT_EQ(std::get<std::uint64_t>(stamp), 1'700'000'000'123u);
    EXPECT_EQ(std::get<records::CodeFile>(code_file_read(folder_, "a.txt")).modified, 1'700'000'000'123u);
    // Here the stamp differs from the reader, which refuses "sub" as not being a file. The stamp
    // also takes the raw folder text and checks it itself, hence the folder sentence for " ".
    EXPECT_TRUE(std::holds_alternative<std::uint64_t>(code_file_stamp(card_.string(), "sub")));
    EXPECT_EQ(std::get<std::string>(code_file_stamp(" ", "a.txt")), "Escolha a pasta do projeto no card.");
    EXPECT_EQ(std::get<std::string>(code_file_stamp(card_.string(), "../outside/segredo.txt")),
              "O arquivo ../outside/segredo.txt fica fora da pasta do card.");
}

// A link put in place after the checks, either as the file itself or as a
// folder on its way, never yields the outside file's bytes.
TEST_F(CodeFileAccess, ALinkSwappedInAfterTheChecksNeverLeadsOutside) {
    // Gives the outside folder a file of the same name, so that sub/b.txt still leads to a real
    // file once sub is a link. Without it, the refusal could come merely from a missing file.
    write(outside_ / "b.txt", "LADO DE FORA");
    // Both files are resolved while the tree is still as SetUp left it. The results are kept
    // across the swap and handed to the second step, which has to notice the change by itself.
    const auto file = std::get<ResolvedFile>(code_file_resolve(folder_, "a.txt"));
    const auto nested = std::get<ResolvedFile>(code_file_resolve(folder_, "sub/b.txt"));

    fs::remove(card_ / "a.txt");
    fs::create_symlink(outside_ / "segredo.txt", card_ / "a.txt");
    fs::rename(card_ / "sub", card_ / "sub-antiga");
    fs::create_directory_symlink(outside_, card_ / "sub");

    // The two swaps fail with different sentences: a link in the file's own place is "não é um
    // arquivo", while a link in place of a folder on the way is reported as outside the card.
    auto swapped_file = code_resolved_file_read(folder_, file, "a.txt");
    ASSERT_TRUE(std::holds_alternative<std::string>(swapped_file));
    EXPECT_EQ(std::get<std::string>(swapped_file), "a.txt não é um arquivo.");
    auto swapped_folder = code_resolved_file_read(folder_, nested, "sub/b.txt");
    ASSERT_TRUE(std::holds_alternative<std::string>(swapped_folder));
    EXPECT_EQ(std::get<std::string>(swapped_folder), "O arquivo sub/b.txt fica fora da pasta do card.");
    // Checked again from the start, both are refused as outside.
    EXPECT_EQ(read("a.txt"), "O arquivo a.txt fica fora da pasta do card.");
    EXPECT_EQ(read("sub/b.txt"), "O arquivo sub/b.txt fica fora da pasta do card.");
}

}  // namespace
}  // namespace kestrova::project_cards

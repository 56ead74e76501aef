// Uploads stored in the real data folder of a throwaway home.
#include "project_cards/attachment_store.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "project_cards/percent_decode.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;

using test_support::bytes_of;
using test_support::read_text;

// Holds a length rather than the bytes, which the loop builds for one row at a time.
struct Refusal {
    std::string case_name;
    std::string session;
    std::size_t size;
    std::string message;
};

TEST(AttachmentStore, RefusesEmptyOversizedAndBadSessionsInThatOrder) {
    TempHome home;
    // Two rows carry two faults each to pin the order. Size 0 with an empty session reports the
    // empty file, and one byte over with "a b" reports the size, so both size checks come before
    // the session check.
    const std::vector<Refusal> cases{
        {"empty", "a1", 0, "O arquivo está vazio."},
        {"empty before bad session", "", 0, "O arquivo está vazio."},
        {"one byte over", "a1", kMaxAttachmentBytes + 1, "Cada arquivo pode ter até 50 MB."},
        {"over before bad session", "a b", kMaxAttachmentBytes + 1, "Cada arquivo pode ter até 50 MB."},
        {"no session", "", 1, "Sessão inválida."},
        {"129 characters", std::string(129, 'a'), 1, "Sessão inválida."},
        {"a space", "a b", 1, "Sessão inválida."},
        {"a dot", "a.b", 1, "Sessão inválida."},
        {"a parent step", "..", 1, "Sessão inválida."},
        {"a separator", "a/b", 1, "Sessão inválida."},
    };
    for (const auto& refusal : cases) {
        const std::vector<std::uint8_t> bytes(refusal.size, 'x');
        auto stored = attachment_store(refusal.session, "nota.txt", bytes);
        // ASSERT, because std::get on the wrong alternative would throw.
        ASSERT_TRUE(std::holds_alternative<std::string>(stored)) << refusal.case_name;
        EXPECT_EQ(std::get<std::string>(stored), refusal.message) << refusal.case_name;
    }
    // A refusal has to come before any folder is made, so not even the shared attachments folder
    // may exist after ten of them.
    EXPECT_FALSE(fs::exists(home.data() / "Kestrova" / "attachments"));
}

TEST(AttachmentStore, StoresEachUploadInAPrivateFolderOfItsOwn) {
    TempHome home;
    // 128 characters is the longest session accepted; the test above refuses 129.
    const std::string session(128, 'z');
    // Both names clean up to xy.txt: the first loses its path, then the colon and the question
    // mark. Only a separate folder per upload keeps the second from overwriting the first.
    auto first = attachment_store(session, "../../x:y?.txt", bytes_of("um"));
    auto second = attachment_store(session, "xy.txt", bytes_of("dois"));
    ASSERT_TRUE(std::holds_alternative<records::SavedAttachment>(first)) << std::get<std::string>(first);
    ASSERT_TRUE(std::holds_alternative<records::SavedAttachment>(second));
    const auto& one = std::get<records::SavedAttachment>(first);
    const auto& two = std::get<records::SavedAttachment>(second);

    EXPECT_EQ(one.name, "xy.txt");
    EXPECT_EQ(one.size, 2u);
    EXPECT_NE(one.path, two.path);
    EXPECT_EQ(read_text(one.path), "um");
    EXPECT_EQ(read_text(two.path), "dois");
    // The layout is attachments, then session, then a folder per upload, then the file. The upload
    // folder is the one whose mode is checked.
    const fs::path upload = fs::path(one.path).parent_path();
    EXPECT_EQ(upload.parent_path(), home.data() / "Kestrova" / "attachments" / session);
    EXPECT_EQ(attachment_session_dir(session), upload.parent_path());
    struct stat info {};
    ASSERT_EQ(::stat(upload.c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions, which must give access to the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The limit is inclusive: this size is stored, and one byte more is refused above.
TEST(AttachmentStore, StoresAFileOfExactlyTheLimit) {
    TempHome home;
    const std::vector<std::uint8_t> bytes(kMaxAttachmentBytes, 'x');
    auto stored = attachment_store("a1", "grande.bin", bytes);
    ASSERT_TRUE(std::holds_alternative<records::SavedAttachment>(stored));
    EXPECT_EQ(fs::file_size(std::get<records::SavedAttachment>(stored).path), kMaxAttachmentBytes);
}

// A file size limit makes the write fail halfway, even for root.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, so the destructor can raise it again without privileges.
    // SIGXFSZ ends the process by default; ignoring it first turns an oversized write into an
    // ordinary error the store can report.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved_;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the steps in reverse, so the signal stays ignored for as long as the low limit is in
    // force.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

TEST(AttachmentStore, AFailedSaveLeavesNothingBehind) {
    TempHome home;
    const fs::path session = home.data() / "Kestrova" / "attachments" / "a1";
    // Made beforehand so that the is_empty check has a folder to read. It then proves that the
    // failed upload's own folder is gone too.
    fs::create_directories(session);
    {
        // The limit holds for the whole process, so this scope must close before the b2 file,
        // longer than one byte, is written.
        const FileSizeLimit limit(1);
        auto stored = attachment_store("a1", "nota.txt", bytes_of("mais de um byte"));
        ASSERT_TRUE(std::holds_alternative<std::string>(stored));
        EXPECT_TRUE(std::get<std::string>(stored).starts_with("Não foi possível salvar o anexo: "))
            << std::get<std::string>(stored);
    }
    EXPECT_TRUE(fs::is_empty(session));

    // A plain file takes the place of the session folder, so here the save fails on the folder and
    // not on the write.
    std::ofstream(session.parent_path() / "b2") << "um arquivo onde a pasta da sessão iria";
    auto blocked = attachment_store("b2", "nota.txt", bytes_of("x"));
    ASSERT_TRUE(std::holds_alternative<std::string>(blocked));
    EXPECT_TRUE(std::get<std::string>(blocked).starts_with("Não foi possível salvar o anexo: "));
}

TEST(AttachmentFileName, KeepsOnlyASafeShortName) {
    const std::string long_stem(195, 'a');
    const std::string twelve = ".abcdefghijkl";
    // Spaces and dots are trimmed from the ends before the cut: "." plus 130 letters keeps 120,
    // not 119. The cut spares a short extension (115 + 5 = 120) but not one of twelve letters.
    // Length counts characters, not bytes, as 119 "e" plus "é" is 121 bytes and stays whole. A
    // name with nothing left becomes "arquivo".
    const std::vector<std::pair<std::string, std::string>> cases{
        {"relatorio.pdf", "relatorio.pdf"},
        {"../../x:y?.txt", "xy.txt"},
        {"C:\\Users\\ana\\nota.md", "nota.md"},
        {" . .. ", "arquivo"},
        {"", "arquivo"},
        {"..", "arquivo"},
        {".bashrc", "bashrc"},
        {"a\tb\x7f"
         "c\u0085d|<>*\".txt",
         "abcd.txt"},
        {"  relatório final .docx. ", "relatório final .docx"},
        {long_stem + ".docx", std::string(115, 'a') + ".docx"},
        {std::string(188, 'a') + twelve, std::string(120, 'a')},
        {std::string(119, 'e') + "é", std::string(119, 'e') + "é"},
        {std::string(130, 'a') + ".", std::string(120, 'a')},
        {"." + std::string(130, 'a'), std::string(120, 'a')},
    };
    for (const auto& [given, stored] : cases) EXPECT_EQ(attachment_file_name(given), stored) << given;
}

TEST(PercentDecode, ReadsTheUriComponentEncoding) {
    // Broken escapes such as "%zz" stay as written, but a raw newline or non-ASCII byte empties
    // the whole value; a raw tab passes. Escapes that decode to invalid UTF-8 give the replacement
    // character.
    const std::vector<std::pair<std::optional<std::string_view>, std::string>> cases{
        {std::nullopt, ""}, {"inst%201", "inst 1"}, {"relat%C3%B3rio%20final.png", "relatório final.png"},
        {"%c3%a9", "é"},    {"100%", "100%"},       {"%zz%4", "%zz%4"},
        {"a\tb", "a\tb"},   {"caf\xc3\xa9", ""},    {"a\nb", ""},
        {"%FF", "\uFFFD"},
    };
    for (const auto& [header, decoded] : cases) EXPECT_EQ(percent_decode(header), decoded) << header.value_or("(nada)");
}

}  // namespace
}  // namespace kestrova::project_cards

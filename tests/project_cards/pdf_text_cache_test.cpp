// The PDF text of reference folders and attachments: the real extractor over
// hand-made PDFs, the cache key, the walk's bounds, freshness, pruning, the
// index lock, stand-in extractors that hang, crash or are missing, and the
// folder summary.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.hpp"
#include "platform/process_capture.hpp"
#include "project_cards/attachment_store.hpp"
#include "project_cards/folder_summary.hpp"
#include "project_cards/pdf_extract.hpp"
#include "project_cards/pdf_text_cache.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/project_cards/pdf_fixture.hpp"
#include "tests/support/test_paths.hpp"

namespace kestrova::project_cards {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kNoText =
    "[Sem texto extraível: provavelmente um PDF digitalizado (imagem). Abra o arquivo original.]\n";
const std::string kFailed = "[Não foi possível extrair o texto deste PDF. Abra o arquivo original.]\n";

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// "pdfs/indexed".
template <class R>
std::string counts(const R& result) {
    return std::to_string(result.pdfs) + "/" + std::to_string(result.indexed);
}

// Sets the last-write time, `seconds` after the epoch.
void stamp(const fs::path& path, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

class PdfText : public ::testing::Test {
protected:
    void SetUp() override { pdf_extractor_set({test_support::pdf_text_program().string()}); }
    void TearDown() override { pdf_extractor_set({test_support::pdf_text_program().string()}); }

    // A fixture PDF of that kind, written by the fixture script.
    fs::path make(const fs::path& folder, const std::string& name, const std::string& kind) {
        EXPECT_TRUE(test::pdf_fixture(folder, name, kind)) << kind;
        return folder / name;
    }
    // A stand-in extractor made of a shell script's body.
    fs::path stand_in(const std::string& name, const std::string& body) {
        const fs::path script = home_.root() / name;
        write(script, "#!/bin/sh\n" + body + "\n");
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    fs::path cache_of(const fs::path& folder) const { return pdf_text_cache_dir(folder.string()); }

    TempHome home_;
    fs::path docs_ = home_.root() / "docs";
};

TEST_F(PdfText, ExtractionGivesPagesOrOneNotice) {
    struct Row {
        std::string kind;
        std::string body;  // after the header
        std::string failure;
    };
    const std::vector<Row> rows{
        {"text", "\n=== Página 1 ===\nOlá, manual do Kestrova\n", ""},
        {"three", "\n=== Página 1 ===\nPrimeira página\n\n=== Página 2 ===\n\n\n=== Página 3 ===\nTerceira página\n",
         ""},
        {"image", kNoText, ""},
        {"broken", kFailed, "o extrator não conseguiu ler este PDF"},
        {"encrypted", kFailed, "o PDF é protegido por senha"},
        {"huge", "[PDF grande demais para extrair o texto; abra o arquivo original.]\n", ""},
    };
    for (const auto& row : rows) {
        const fs::path pdf = make(docs_, row.kind + ".pdf", row.kind);
        const PdfExtraction got = pdf_extract_text(pdf);
        EXPECT_EQ(got.text, "Texto extraído pelo Kestrova de: " + pdf.string() + "\n" + row.body) << row.kind;
        EXPECT_EQ(got.failure, row.failure) << row.kind;
    }
    const fs::path missing = docs_ / "sumiu.pdf";
    const PdfExtraction got = pdf_extract_text(missing);
    EXPECT_EQ(got.text, "Texto extraído pelo Kestrova de: " + missing.string() + "\n[Não foi possível ler o PDF.]\n");
    EXPECT_EQ(got.failure, "o arquivo não pôde ser lido");
}

// A crash, a hang past the time limit, a document that needs more memory
// than the extractor may take, or no extractor at all ends only that
// extraction: no text is kept for the PDF (not even an older one), it is not
// counted, the run says why, and the next run is not held up.
TEST_F(PdfText, AFailedExtractionIsNoIndexAndFreesTheLock) {
    const fs::path pdf = make(docs_, "a.pdf", "text");
    stamp(pdf, 1'000'000);
    const fs::path leftover = home_.root() / "sleeper.pid";
    struct Row {
        std::string name;
        PdfExtractor extractor;
        std::string reason;
    };
    const std::vector<Row> rows{
        {"crash", {stand_in("crash.sh", "kill -SEGV $$"), 120s}, "o extrator não conseguiu ler este PDF"},
        {"hang",
         {stand_in("hang.sh", "sleep 600 & echo $! > '" + leftover.string() + "'; wait"), 1s},
         "a extração passou do tempo limite"},
        {"memory", {test_support::pdf_text_program().string(), 120s, 1 << 20}, "o extrator não conseguiu ler este PDF"},
        {"missing",
         {home_.root() / "sem-extrator", 120s},
         "o extrator de PDF do Kestrova (kestrova-pdf-text) não pôde ser iniciado; reinstale o Kestrova"},
    };
    const fs::path cached = pdf_cache_file(cache_of(docs_), "a.pdf");
    for (const auto& row : rows) {
        pdf_extractor_set(row.extractor);
        write(cached, "texto de uma versão anterior");
        stamp(cached, 999'999);
        auto run = std::async(std::launch::async, [this] { return folder_index_run(docs_.string()); });
        ASSERT_EQ(run.wait_for(300s), std::future_status::ready) << row.name;
        const auto result = run.get();
        EXPECT_EQ(counts(result), "1/0") << row.name;
        EXPECT_EQ(result.failed, 1u) << row.name;
        EXPECT_EQ(result.problem, "Não foi possível extrair o texto de a.pdf: " + row.reason + ".") << row.name;
        EXPECT_FALSE(fs::exists(cached)) << row.name;
        EXPECT_EQ(folder_summary(docs_.string()).indexed, 0u) << row.name;
    }
    // The hung extractor's own child went with it.
    const pid_t sleeper = std::stoi(read(leftover));
    EXPECT_TRUE(::kill(sleeper, 0) != 0 ||
                read("/proc/" + std::to_string(sleeper) + "/stat").find(" Z ") != std::string::npos);
}

// A PDF that asks for a password is told apart from a broken one in the
// index's notice, beside a PDF the index takes; where both fail, the notice
// names each with its reason.
TEST_F(PdfText, APdfProtectedByAPasswordIsSaidToBe) {
    make(docs_, "aberto.pdf", "text");
    make(docs_, "segredo.pdf", "encrypted");
    const auto result = folder_index_run(docs_.string());
    EXPECT_EQ(counts(result), "2/1");
    EXPECT_EQ(result.failed, 1u);
    EXPECT_EQ(result.problem, "Não foi possível extrair o texto de segredo.pdf: o PDF é protegido por senha.");

    make(docs_, "cortado.pdf", "truncated");
    const auto both = folder_index_run(docs_.string());
    EXPECT_EQ(counts(both), "3/1");
    EXPECT_EQ(both.failed, 2u);
    EXPECT_TRUE(both.problem.starts_with("Não foi possível extrair o texto de 2 PDFs: ")) << both.problem;
    EXPECT_NE(both.problem.find("segredo.pdf (o PDF é protegido por senha)"), std::string::npos) << both.problem;
    EXPECT_NE(both.problem.find("cortado.pdf (o extrator não conseguiu ler este PDF)"), std::string::npos)
        << both.problem;
}

// Without the extractor nothing is indexed; once it is back the next run
// extracts every PDF, also one whose failure an earlier version kept as text.
TEST_F(PdfText, PdfsThatFailedForWantOfTheExtractorAreIndexedOnceItIsThere) {
    const fs::path a = make(docs_, "a.pdf", "text");
    make(docs_ / "manuais", "b.pdf", "three");
    pdf_extractor_set({home_.root() / "sem-extrator"});
    const auto without = folder_index_run(docs_.string());
    EXPECT_EQ(counts(without), "2/0");
    EXPECT_EQ(without.failed, 2u);
    const std::string missing =
        " (o extrator de PDF do Kestrova (kestrova-pdf-text) não pôde ser iniciado; reinstale o Kestrova)";
    EXPECT_TRUE(without.problem.starts_with("Não foi possível extrair o texto de 2 PDFs: ")) << without.problem;
    EXPECT_NE(without.problem.find("a.pdf" + missing), std::string::npos) << without.problem;
    EXPECT_NE(without.problem.find("manuais/b.pdf" + missing), std::string::npos) << without.problem;
    EXPECT_EQ(counts(folder_summary(docs_.string())), "2/0");

    const fs::path cached_a = pdf_cache_file(cache_of(docs_), "a.pdf");
    write(cached_a, "Texto extraído pelo Kestrova de: " + a.string() + "\n" + kFailed);
    EXPECT_FALSE(pdf_cache_fresh(a, cached_a));
    pdf_extractor_set({test_support::pdf_text_program().string()});
    const auto with = folder_index_run(docs_.string());
    EXPECT_EQ(counts(with), "2/2");
    EXPECT_EQ(with.failed, 0u);
    EXPECT_EQ(with.problem, "");
    EXPECT_TRUE(read(cached_a).ends_with("=== Página 1 ===\nOlá, manual do Kestrova\n"));
    EXPECT_EQ(counts(folder_summary(docs_.string())), "2/2");
}

TEST_F(PdfText, TheCacheKeyIsThePathTextWithoutTrailingSlashes) {
    const fs::path root = home_.data() / "Kestrova" / "pdf-text";
    EXPECT_EQ(pdf_text_cache_dir(""), root / "cbf29ce484222325");  // the FNV-1a offset basis
    EXPECT_EQ(pdf_text_cache_dir("a"), root / "af63dc4c8601ec8c");
    const std::vector<std::vector<std::string>> same{
        {"/docs/Manuais", "/docs/Manuais/", "/docs/Manuais///"},
        {"", "/", "///"},
    };
    for (const auto& group : same)
        for (const auto& path : group) EXPECT_EQ(pdf_text_cache_dir(path), pdf_text_cache_dir(group[0])) << path;
    // Different names on Linux, so different folders.
    const std::vector<std::string> apart{"/docs/Manuais", "/docs/manuais", "/docs\\Manuais", "/docs/Manuais\\",
                                         "/docs/Manuais2"};
    std::set<fs::path> dirs;
    for (const auto& path : apart) dirs.insert(pdf_text_cache_dir(path));
    EXPECT_EQ(dirs.size(), apart.size());
    for (const auto& dir : dirs) EXPECT_TRUE(std::regex_match(dir.filename().string(), std::regex("[0-9a-f]{16}")));
}

TEST_F(PdfText, TheWalkSkipsToolFoldersAndLinks) {
    for (const char* pdf : {"MANUAL.PDF", "sub/b.pdf", "sub/deep/c.Pdf", "node_modules/x.pdf", "NODE_MODULES/y.pdf",
                            ".git/z.pdf", ".venv/w.pdf", "__pycache__/v.pdf", "a.pdfx", "sub/notas.txt"})
        write(docs_ / pdf, "%PDF");
    fs::create_directories(home_.root() / "fora");
    write(home_.root() / "fora" / "f.pdf", "%PDF");
    fs::create_directory_symlink(home_.root() / "fora", docs_ / "link-pasta");
    fs::create_symlink(home_.root() / "fora" / "f.pdf", docs_ / "link.pdf");

    std::set<std::string> relative;
    for (const auto& entry : collect_pdfs(docs_)) {
        EXPECT_EQ(entry.path, docs_ / entry.relative);
        relative.insert(entry.relative.string());
    }
    EXPECT_EQ(relative, (std::set<std::string>{"MANUAL.PDF", "sub/b.pdf", "sub/deep/c.Pdf"}));

    const auto single = collect_pdfs(docs_ / "sub" / "b.pdf");
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single[0].relative, "b.pdf");
    EXPECT_TRUE(collect_pdfs(docs_ / "sub" / "notas.txt").empty());
    EXPECT_TRUE(collect_pdfs(docs_ / "sumiu").empty());
}

TEST_F(PdfText, IndexingMirrorsTheFolderAndRedoesOnlyNewerPdfs) {
    const fs::path a = make(docs_, "a.pdf", "text");
    const fs::path b = make(docs_ / "manuais", "b.pdf", "three");
    stamp(a, 1'000'000);
    stamp(b, 1'000'000);
    const auto index = [this] { return folder_index_run(docs_.string() + "/"); };
    auto result = index();
    EXPECT_EQ(counts(result), "2/2");
    const fs::path cache = cache_of(docs_);
    const fs::path cached_a = pdf_cache_file(cache, "a.pdf");
    const fs::path cached_b = pdf_cache_file(cache, "manuais/b.pdf");
    EXPECT_EQ(cached_b, cache / "manuais" / "b.pdf.txt");
    EXPECT_EQ(read(cached_a), pdf_extract_text(a).text);
    EXPECT_TRUE(pdf_cache_fresh(a, cached_a));

    // Untouched PDFs are not read again; a newer one is.
    write(cached_a, "marca");
    write(cached_b, "marca");
    stamp(cached_a, 1'000'000);  // as new as its PDF: still fresh
    stamp(cached_b, 1'000'000);
    stamp(b, 1'000'100);
    EXPECT_FALSE(pdf_cache_fresh(b, cached_b));
    result = index();
    EXPECT_EQ(result.indexed, 2u);
    EXPECT_EQ(read(cached_a), "marca");
    EXPECT_EQ(read(cached_b), pdf_extract_text(b).text);

    // A deleted PDF loses its text and the folder left empty; strays go too.
    write(cache / "solto" / "x.txt", "x");
    fs::remove(b);
    result = index();
    EXPECT_EQ(counts(result), "1/1");
    EXPECT_FALSE(fs::exists(cache / "manuais"));
    EXPECT_FALSE(fs::exists(cache / "solto"));
    EXPECT_TRUE(fs::exists(cached_a));

    // A path that is a PDF file keeps one text named after it; another file none.
    result = folder_index_run(a.string());
    EXPECT_EQ(counts(result), "1/1");
    EXPECT_TRUE(fs::exists(cache_of(a) / "a.pdf.txt"));
    write(docs_ / "nota.txt", "x");
    result = folder_index_run((docs_ / "nota.txt").string());
    EXPECT_EQ(counts(result), "0/0");

    // A folder that is gone leaves no texts behind.
    fs::remove_all(docs_);
    result = index();
    EXPECT_EQ(counts(result), "0/0");
    EXPECT_TRUE(fs::is_empty(cache));
}

// 2,500 PDFs: the walk stops at 2,000 and the texts of the others are pruned.
// Every text is fresh beforehand, so no extractor runs.
TEST_F(PdfText, TwoThousandFiveHundredPdfsGiveTwoThousand) {
    const fs::path cache = cache_of(docs_);
    for (int i = 0; i < 2'500; ++i) {
        const std::string name = "p" + std::to_string(i) + ".pdf";
        write(docs_ / name, "%PDF");
        stamp(docs_ / name, 1'000'000);
        write(pdf_cache_file(cache, name), "texto");
    }
    pdf_extractor_set({home_.root() / "sem-extrator"});
    const auto result = folder_index_run(docs_.string());
    EXPECT_EQ(counts(result), "2000/2000");
    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(cache)) kept += read(entry.path()) == "texto";
    EXPECT_EQ(kept, 2'000u);
    EXPECT_EQ(folder_summary(docs_.string()).indexed, 2'000u);
}

// Two runs at once: the second waits for the first, then finds all fresh.
TEST_F(PdfText, ConcurrentIndexRunsAreSerialised) {
    make(docs_, "a.pdf", "text");
    make(docs_, "b.pdf", "three");
    const fs::path log = home_.root() / "extracoes.log";
    pdf_extractor_set(
        {stand_in("wrapped.sh", "echo inicio >> '" + log.string() + "'; '" + test_support::pdf_text_program().string() +
                                    "' \"$@\"; s=$?; echo fim >> '" + log.string() + "'; exit $s")});
    auto first = std::async(std::launch::async, [this] { return folder_index_run(docs_.string()); });
    auto second = std::async(std::launch::async, [this] { return folder_index_run(docs_.string()); });
    for (auto* run : {&first, &second}) {
        const auto result = run->get();
        EXPECT_EQ(counts(result), "2/2");
    }
    EXPECT_EQ(read(log), "inicio\nfim\ninicio\nfim\n");
    EXPECT_TRUE(read(pdf_cache_file(cache_of(docs_), "b.pdf")).find("=== Página 3 ===") != std::string::npos);
}

TEST_F(PdfText, FolderSummaries) {
    for (const char* name : {"b.txt", "c.md", "e", "F"}) write(docs_ / name, "x");
    make(docs_, "D.pdf", "text");
    fs::create_directories(docs_ / "A");
    write(docs_ / "A" / "dentro.txt", "x");
    fs::create_symlink(docs_ / "A", docs_ / "atalho");
    auto summary = folder_summary(docs_.string());
    EXPECT_TRUE(summary.exists);
    EXPECT_FALSE(summary.is_file);
    EXPECT_EQ(summary.names, (std::vector<std::string>{"A/", "atalho", "b.txt", "c.md", "D.pdf"}));
    EXPECT_EQ(summary.files, 6u);
    EXPECT_FALSE(summary.truncated);
    EXPECT_EQ(counts(summary), "1/0");
    folder_index_run(docs_.string());
    EXPECT_EQ(folder_summary(docs_.string()).indexed, 1u);

    const auto file = folder_summary((docs_ / "D.pdf").string());
    EXPECT_TRUE(file.exists && file.is_file);
    EXPECT_EQ(file.files, 1u);
    EXPECT_TRUE(file.names.empty());
    EXPECT_EQ(counts(file), "1/0");

    const auto missing = folder_summary((docs_ / "sumiu").string());
    EXPECT_FALSE(missing.exists || missing.is_file || missing.truncated);
    EXPECT_EQ(missing.files + missing.pdfs + missing.indexed, 0u);
    EXPECT_TRUE(missing.names.empty());

    struct Row {
        int files;
        std::uint64_t counted;
        bool truncated;
    };
    for (const Row row : {Row{4'999, 4'999, false}, Row{12'000, 5'000, true}}) {
        const fs::path many = home_.root() / ("muitos-" + std::to_string(row.files));
        for (int i = 0; i < row.files; ++i) write(many / std::to_string(i % 7) / std::to_string(i), "");
        const auto counted = folder_summary(many.string());
        EXPECT_EQ(counted.files, row.counted);
        EXPECT_EQ(counted.truncated, row.truncated);
    }
}

// The system reads a name only up to a NUL: "docs\0x" would be docs, whose
// every entry "docs\0x/a" would again be docs, without end.
TEST_F(PdfText, ANameWithANulNamesNoFolder) {
    write(docs_ / "a.txt", "x");
    make(docs_, "D.pdf", "text");
    const std::string nul = docs_.string() + std::string("\0x", 2);
    const auto summary = folder_summary(nul);
    EXPECT_FALSE(summary.exists);
    EXPECT_EQ(summary.files + summary.pdfs, 0u);
    EXPECT_EQ(counts(folder_index_run(nul)), "0/0");
}

// The file manager opens a folder, or a file's folder, never the file.
// The pdf-text folder moved to a disk of the user's and linked back: the
// texts are kept there, and the folder counts as indexed.
TEST_F(PdfText, APdfTextFolderLinkedToAPrivateFolderOfTheUsersKeepsTheTexts) {
    make(docs_, "a.pdf", "text");
    const fs::path disk = home_.root() / "disco" / "pdf-text";
    fs::create_directories(disk);
    fs::permissions(disk, fs::perms::owner_all);
    fs::create_directories(home_.data() / "Kestrova");
    fs::create_directory_symlink(disk, home_.data() / "Kestrova" / "pdf-text");

    const auto result = folder_index_run(docs_.string());
    EXPECT_EQ(counts(result), "1/1");
    EXPECT_EQ(result.problem, "");
    EXPECT_EQ(read(disk / cache_of(docs_).filename() / "a.pdf.txt"), pdf_extract_text(docs_ / "a.pdf").text);
    EXPECT_EQ(counts(folder_summary(docs_.string())), "1/1");
}

TEST_F(PdfText, RevealOpensTheFolder) {
    const fs::path opened = home_.root() / "aberto.txt";
    const fs::path bin = home_.root() / "bin";
    write(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    home_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    write(docs_ / "a.pdf", "%PDF");

    EXPECT_EQ(folder_reveal((docs_ / "sumiu").string()), "O caminho não existe mais.");
    EXPECT_EQ(folder_reveal(docs_.string()), std::nullopt);
    EXPECT_EQ(folder_reveal((docs_ / "a.pdf").string()), std::nullopt);
    for (int i = 0; i < 6000 && read(opened) != docs_.string() + "\n" + docs_.string() + "\n"; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(read(opened), docs_.string() + "\n" + docs_.string() + "\n");

    home_.set("PATH", (home_.root() / "vazio").string());
    EXPECT_TRUE(folder_reveal(docs_.string())->starts_with("Não foi possível abrir o gerenciador de arquivos: "));
}

// xdg-open without a file manager to hand the folder to ends with a failure,
// which is told; one that runs the file manager itself until it closes is not.
TEST_F(PdfText, RevealSaysWhenNoFileManagerTookTheFolder) {
    const fs::path bin = home_.root() / "bin";
    write(docs_ / "a.txt", "x");
    home_.set("PATH", bin.string() + ":" + std::getenv("PATH"));
    write(bin / "xdg-open", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    // Watched until it ends, however long a loaded machine takes.
    EXPECT_EQ(folder_reveal(docs_.string(), 10min),
              "Nenhum gerenciador de arquivos abriu " + docs_.string() +
                  ". Abra a pasta por conta própria ou instale um gerenciador de arquivos (o xdg-open terminou com o "
                  "código 3).");

    write(bin / "xdg-open", "#!/bin/sh\nexec sleep 2\n");
    EXPECT_EQ(folder_reveal(docs_.string(), 50ms), std::nullopt);
}

TEST_F(PdfText, AnAttachedPdfGetsItsTextBeside) {
    const std::string pdf = read(make(docs_, "r.pdf", "text"));
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(pdf.data()), pdf.size());
    for (const char* name : {"Relatorio.PDF", "notas.pdf.bak"}) {
        auto saved = attachment_store("a1", name, bytes);
        ASSERT_TRUE(std::holds_alternative<records::SavedAttachment>(saved)) << name;
        const fs::path stored = std::get<records::SavedAttachment>(saved).path;
        EXPECT_EQ(pdf_text_beside(stored), stored.parent_path() / (std::string(name) + ".txt"));
        if (std::string(name) == "Relatorio.PDF")
            EXPECT_EQ(read(pdf_text_beside(stored)), pdf_extract_text(stored).text);
        else
            EXPECT_FALSE(fs::exists(pdf_text_beside(stored)));
    }
}

}  // namespace
}  // namespace kestrova::project_cards

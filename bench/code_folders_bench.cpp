// Code and folder cards against the command-line tools that do the same work:
// a content search of a 20,000-file repository against
// `rg -F -i -m 20 --sort path`, its file list against
// `git ls-files -co --exclude-standard -z`, and the summary and indexing of a
// 10,000-file folder holding 200 PDFs against pdftotext over those PDFs.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/timing.hpp"
#include "project_cards/code_search.hpp"
#include "project_cards/code_tree.hpp"
#include "project_cards/folder_summary.hpp"
#include "project_cards/pdf_extract.hpp"
#include "project_cards/pdf_text_cache.hpp"
#include "tests/support/test_paths.hpp"

namespace {

namespace fs = std::filesystem;
namespace pc = kestrova::project_cards;
namespace test_support = kestrova::test_support;
using kestrova::bench::median_ms;

// A failing command is reported and the run goes on, so a "falhou" line on stderr means the figure
// next to it does not stand for finished work. rg also ends with a non-zero code when it finds
// nothing.
void sh(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "falhou: %s\n", command.c_str());
}

void report(const char* what, double ours, double floor) {
    std::printf("%s: %.1f ms, piso %.1f ms, razão %.2f\n", what, ours, floor, ours / floor);
}

}  // namespace

int main() {
    // The process id in the name keeps two runs at the same time out of each other's files.
    const fs::path root = fs::temp_directory_path() / ("kestrova-code-bench-" + std::to_string(::getpid()));
    const fs::path repo = root / "repo";
    for (int i = 0; i < 20'000; ++i) {
        const fs::path file = repo / ("m" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".ts");
        fs::create_directories(file.parent_path());
        std::ofstream out(file);
        for (int line = 0; line < 40; ++line)
            out << "export const valor" << line << " = " << i * line << ";"
                << (i % 997 == 0 && line == 7 ? " // Agulha no palheiro" : "") << "\n";
    }
    // Adding to the index is enough, with no commit: git ls-files -c lists what the index holds.
    sh("git -C '" + repo.string() + "' init -q && git -C '" + repo.string() + "' add -A");

    const std::string in_repo = "cd '" + repo.string() + "' && ";
    report("code_search (conteúdo)", median_ms(5, [&] { pc::code_search_run(repo, "agulha", true); }),
           median_ms(5, [&] { sh(in_repo + "rg -F -i -m 20 --sort path agulha > /dev/null"); }));
    report("code_tree", median_ms(5, [&] { pc::code_tree_list(repo); }),
           median_ms(5, [&] { sh(in_repo + "git ls-files -co --exclude-standard -z > /dev/null"); }));

    const fs::path docs = root / "docs";
    fs::create_directories(docs);
    // Makes one PDF with the test suite's script; the loop below copies it, so Python runs only
    // once.
    sh("python3 '" + (test_support::tests_dir() / "project_cards" / "pdf_fixtures.py").string() + "' '" +
       docs.string() + "' modelo.pdf three");
    for (int i = 0; i < 10'000; ++i) {
        const fs::path dir = docs / ("p" + std::to_string(i % 50));
        fs::create_directories(dir);
        // The same remainder picks the folder and the file type, so all 200 PDFs land in p0 and
        // the other 49 folders hold 200 text files each.
        if (i % 50 == 0)
            fs::copy_file(docs / "modelo.pdf", dir / ("d" + std::to_string(i) + ".pdf"));
        else
            std::ofstream(dir / ("n" + std::to_string(i) + ".txt")) << "nota";
    }
    // Without this the folder would hold a 201st PDF, which find would hand to pdftotext too.
    fs::remove(docs / "modelo.pdf");
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    // Goes two levels up from this program's own path: build/bench/x leads to
    // build/kestrova-pdf-text.
    pc::pdf_extractor_set({fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "kestrova-pdf-text"});

    // Starts one pdftotext process per PDF. The result is the floor for all three reports below.
    const double pdftotext =
        median_ms(1, [&] { sh("find '" + docs.string() + "' -name '*.pdf' -exec pdftotext -q {} /dev/null ';'"); });
    // One run only, because it fills the cache: a second would no longer measure an empty one. It
    // must also come before the next report, which relies on the cache being full.
    report("folder_index (200 PDFs, cache vazio)", median_ms(1, [&] { pc::folder_index_run(docs.string()); }),
           pdftotext);
    report("folder_index (tudo em dia)", median_ms(5, [&] { pc::folder_index_run(docs.string()); }), pdftotext);
    report("folder_summary", median_ms(5, [&] { pc::folder_summary(docs.string()); }), pdftotext);

    fs::remove_all(root);
}

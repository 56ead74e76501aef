// The digest of a task's folder diff handed to the next agent, and the
// head-and-tail clipping of long replies.
#include "orchestrator/flows/round_diff_digest.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "orchestrator/coordinator/text_clip.hpp"

namespace kestrova::orchestrator {
namespace {

// Builds one file's part of a diff. It adds no newline at the end, so the cases place the
// separators themselves.
std::string section(const std::string& path, const std::string& body) {
    return "diff --git a/" + path + " b/" + path + "\n" + body;
}

// Text before the first file section; the digest keeps it above the list of files. These constants
// must stay above kDigestCases, which is built from them at start-up in order of definition.
const std::string kHead = "Comparação: último commit → agora (pode incluir alterações anteriores a esta tarefa).\n";
// Counted as +2 −0: "+um" and "+dois" count, the "+++" header does not. The "new file mode" line
// is what earns "novo".
const std::string kA = section("src/a.cpp", "new file mode 100644\n--- /dev/null\n+++ b/src/a.cpp\n+um\n+dois");
// Counted as +1 −1, from "+novo" and "-velho"; "---menos" begins like a file header and is left
// out of the count.
const std::string kB = section("b.txt", "index 1..2\n--- a/b.txt\n+++ b/b.txt\n-velho\n---menos\n+novo");

struct DigestCase {
    const char* name;
    std::string diff;
    // Diff of the round before; nullopt when there was none, which also leaves out the lines about
    // earlier rounds.
    std::optional<std::string> previous;
    std::size_t budget;
    std::string expected;
};

// In the case with budget 90, the section of grande.txt takes 98 bytes (37 of header, 61 of body)
// and is only named, while b.txt with 83 still fits: a section that is left out uses up none of
// the budget.
const std::vector<DigestCase> kDigestCases = {
    {"a text without file sections comes back unchanged", "Sem pasta configurada.", std::nullopt, 100,
     "Sem pasta configurada."},
    {"two files that fit", kHead + kA + "\n" + kB + "\n\n", std::nullopt, 32'000,
     kHead + "ARQUIVOS ALTERADOS (2): src/a.cpp (+2 \u22120, novo), b.txt (+1 \u22121)\n\n" + kA + "\n\n" + kB + "\n"},
    {"a section over the budget is listed and a later smaller one still shown",
     section("grande.txt", "+" + std::string(60, 'x')) + "\n" + kB, std::nullopt, 90,
     "ARQUIVOS ALTERADOS (2): grande.txt (+1 \u22120), b.txt (+1 \u22121)\n\n" + kB +
         "\n\nDiff omitido por tamanho; leia estes arquivos na pasta: grande.txt (+1 \u22120)\n"},
    {"a lockfile is counted, never shown, even with no budget", section("web/yarn.lock", "+x"), std::nullopt, 0,
     "ARQUIVOS ALTERADOS (1): web/yarn.lock (+1 \u22120)\n\nArquivos gerados (lockfiles, build), sem conteúdo aqui: "
     "web/yarn.lock\n"},
    {"the same diff as the previous round", kA + "\n" + kB, kA + "\n" + kB, 32'000,
     "ARQUIVOS ALTERADOS (2): src/a.cpp (+2 \u22120, novo), b.txt (+1 \u22121)\nVocê já recebeu o diff da rodada "
     "anterior deste fluxo; abaixo vão só os arquivos que mudaram desde então.\nSem mudança desde a rodada anterior: "
     "src/a.cpp, b.txt\nNenhum arquivo mudou desde a rodada anterior.\n"},
    {"a changed index line counts as changed; a file gone is undone", kA + "\n" + kB,
     kA + "\n" + section("b.txt", "index 1..3\n--- a/b.txt\n+++ b/b.txt\n-velho\n---menos\n+novo") + "\n" +
         section("c.txt", "+c"),
     32'000,
     "ARQUIVOS ALTERADOS (2): src/a.cpp (+2 \u22120, novo), b.txt (+1 \u22121)\nVocê já recebeu o diff da rodada "
     "anterior deste fluxo; abaixo vão só os arquivos que mudaram desde então.\nSem mudança desde a rodada anterior: "
     "src/a.cpp\nAlterações desfeitas desde a rodada anterior: c.txt\n\n" +
         kB + "\n"},
    {"a \"diff --git \" inside a changed line opens a section", section("x.md", "+texto diff --git a/y b/y\n+mais"),
     std::nullopt, 32'000,
     "ARQUIVOS ALTERADOS (2): x.md (+1 \u22120), y (+1 \u22120)\n\ndiff --git a/x.md b/x.md\n+texto \n\ndiff --git "
     "a/y b/y\n+mais\n"},
};

TEST(RoundDiffDigest, Cases) {
    for (const auto& c : kDigestCases) {
        // The view refers to the string inside the table, which outlives the call.
        const auto previous = c.previous ? std::optional<std::string_view>(*c.previous) : std::nullopt;
        EXPECT_EQ(round_diff_digest(c.diff, previous, c.budget), c.expected) << c.name;
    }
}

// A text of up to 10,000 bytes comes back whole; a longer one keeps at most 6,666 bytes of head
// and 3,333 of tail. The mark is added on top, so a clipped text can be longer than 10,000 bytes.
TEST(ClipText10k, KeepsHeadAndTailOnCharacterBoundaries) {
    const std::string mark = "\n[… trecho do meio omitido …]\n";
    const std::string ten_k(10'000, 'a');
    EXPECT_EQ(clip_text_10k(ten_k), ten_k);
    // 10,001 bytes, one over the limit: the "m" and the first "t" are lost.
    const std::string ascii = std::string(6'666, 'h') + std::string(1, 'm') + std::string(3'334, 't');
    EXPECT_EQ(clip_text_10k(ascii), std::string(6'666, 'h') + mark + std::string(3'333, 't'));
    // "é" is two bytes: one straddles byte 6,666, another the tail's start.
    const std::string wide = std::string(6'665, 'h') + "é" + std::string(500, 'm') + "é" + std::string(3'332, 't');
    // Of 10,501 bytes, the head would end inside the first "é" and the tail would start at byte
    // 7,168, the second byte of the other. Both letters are dropped whole, leaving 6,665 and 3,332
    // bytes.
    EXPECT_EQ(clip_text_10k(wide), std::string(6'665, 'h') + mark + std::string(3'332, 't'));
}

}  // namespace
}  // namespace kestrova::orchestrator

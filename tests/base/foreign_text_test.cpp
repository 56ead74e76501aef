#include "base/foreign_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kestrova {
namespace {

// The words of another program come after our sentence, never first or alone.
TEST(ForeignText, EnglishTailsFollowAPortugueseSentence) {
    EXPECT_EQ(said_by("O git respondeu com erro.", "git", "  fatal: not a git repository\n"),
              "O git respondeu com erro. Mensagem do git: fatal: not a git repository");
    EXPECT_EQ(said_by("A transferência falhou.", "curl", " \n"), "A transferência falhou.");
}

TEST(ForeignText, TellsALostConnectionAsTheToolsWordIt) {
    struct Case {
        const char* text;
        bool no_connection;
    };
    const Case cases[] = {
        {"Failed to connect to 127.0.0.1 port 9 after 0 ms: Couldn't connect to server", true},
        {"API Error: Connection refused. Retrying in 1 seconds…", true},
        {"connect ECONNREFUSED 127.0.0.1:9", true},
        {"getaddrinfo ENOTFOUND api.anthropic.com", true},
        {"Could not resolve host: github.com", true},
        {"read ECONNRESET", true},
        {"TypeError: fetch failed", true},
        {"API Error: 400 modelo recusou", false},
        {"error: pathspec 'x' did not match any file(s) known to git", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(says_no_connection(c.text), c.no_connection) << c.text;
}

// The rule that spares a Portuguese text our sentence: an accent Portuguese
// writes and English does not, in either case.
TEST(ForeignText, TellsPortugueseByItsAccents) {
    const std::pair<const char*, bool> rows[] = {
        {"Não foi possível usar a chave.", true},
        {"CONEXÃO RECUSADA", true},
        {"A sessão caiu", true},
        {"você", true},
        {"API Error: 400 model refused", false},
        {"modelo recusou", false},  // Portuguese without an accent reads as English
        {"", false},
    };
    for (const auto& [text, portuguese] : rows) EXPECT_EQ(reads_portuguese(text), portuguese) << text;
}

}  // namespace
}  // namespace kestrova

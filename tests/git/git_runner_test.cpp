// The one git runner against real repositories: what success and failure
// carry, the private index, and a remote that asks for a password.
#include "git/git_runner.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/git/git_fixture.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;

// Checks what run_git and git_output hand back when real git commands run in throwaway
// repositories. A success carries stdout unchanged, while a failure carries one sentence built
// from stderr, or from stdout when stderr is blank. Further cases cover bytes that are not valid
// UTF-8, a separate index passed through the options, and a PATH without git. The last test pushes
// to a loopback HTTP server that runs on its own thread and answers 401, so a wish for a password
// has to end as a failure instead of a wait.
class GitRunnerTest : public GitFixture {};

TEST_F(GitRunnerTest, SuccessKeepsTheWholeOutputAndFailuresPickTheirText) {
    const fs::path repo = dir("repo");
    sh("git init -q '" + repo.string() + "'");
    commit(repo, "a.txt");

    const GitResult top = run_git(repo, {"rev-parse", "--show-toplevel"});
    EXPECT_TRUE(top.ok);
    // git prints the resolved path, so the expected one is made canonical too in case the
    // temporary folder is reached through a link. The final newline shows that a success is not
    // trimmed.
    EXPECT_EQ(top.text, fs::canonical(repo).string() + "\n");

    write(repo / "a.txt", "mudou\n");
    // With a staged change, diff --cached --quiet exits with 1 and prints nothing, which gives the
    // first row a failure without any text.
    git(repo, "add a.txt");
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string text;
    } rows[] = {
        {"no output at all", {"diff", "--cached", "--quiet"}, "git diff falhou."},
        {"stderr wins",
         {"checkout", "nao-existe"},
         "O git respondeu com erro. Mensagem do git: error: pathspec 'nao-existe' did not match any file(s) known to "
         "git"},
    };
    for (const auto& row : rows) {
        const GitResult failed = run_git(repo, row.args);
        EXPECT_FALSE(failed.ok) << row.name;
        EXPECT_EQ(failed.text, row.text) << row.name;
    }
    // A remote that nothing answers: what to check first, git's words after it.
    const GitResult unreachable = run_git(repo, {"ls-remote", "https://127.0.0.1:9/loja.git"});
    // Only the start is compared, because the end of git's message carries the transport's own
    // wording.
    EXPECT_TRUE(
        unreachable.text.starts_with("O git não conseguiu se conectar ao remoto: confira a internet, o proxy ou "
                                     "o endereço do remoto. Mensagem do git: fatal: unable to access"))
        << unreachable.text;
}

TEST_F(GitRunnerTest, BlankStderrGivesTheTrimmedStdout) {
    const fs::path repo = dir("repo");
    sh("git init -q '" + repo.string() + "'");
    // This commit has to come before the hook is planted, since the hook refuses every commit.
    commit(repo, "a.txt");
    // A hook that prints only blank lines on stderr and a sentence on stdout.
    write(repo / ".git/hooks/pre-commit", "#!/bin/sh\necho '  recusado pelo gancho  '\necho ' ' >&2\nexit 1\n");
    // git skips a hook that is not executable, and the commit below would then succeed.
    fs::permissions(repo / ".git/hooks/pre-commit", fs::perms::owner_all);
    write(repo / "b.txt");
    git(repo, "add b.txt");
    const GitResult failed = run_git(repo, {"commit", "-m", "b"});
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.text, "O git respondeu com erro. Mensagem do git: recusado pelo gancho");
}

TEST_F(GitRunnerTest, InvalidUtf8ArrivesWithReplacementCharacters) {
    const fs::path repo = dir("repo");
    sh("git init -q '" + repo.string() + "'");
    write(repo / "ru\xFFim");
    // With -z git prints the name raw and ends it with a NUL. Without it, the odd byte would come
    // as a quoted octal escape and there would be nothing to replace.
    const GitResult listed = run_git(repo, {"ls-files", "-o", "-z"});
    // The single byte FF becomes the three bytes EF BF BD, which encode U+FFFD. The NUL is
    // appended as a char because a string literal would be cut at it.
    EXPECT_EQ(listed.text, std::string("ru\xEF\xBF\xBDim") + '\0');
    const GitResult failed = run_git(repo, {"add", "nada\xFF"});
    EXPECT_FALSE(failed.ok);
    EXPECT_NE(failed.text.find("nada\xEF\xBF\xBD"), std::string::npos) << failed.text;
}

TEST_F(GitRunnerTest, AnIndexFileIsUsedInsteadOfTheRepositorysOwn) {
    const fs::path repo = dir("repo");
    sh("git init -q '" + repo.string() + "'");
    commit(repo, "a.txt");
    // write-tree names the content of the index, so comparing two tree ids compares two indexes.
    const std::string own_tree = git_output(repo, {"write-tree"});
    const fs::path index = dir("outro-index");
    write(repo / "novo.txt");
    GitRunOptions private_index;
    private_index.index_file = index;
    // The private index file does not exist yet, so its tree holds novo.txt alone, while the
    // repository's own holds a.txt alone.
    git_output(repo, {"add", "novo.txt"}, private_index);
    const std::string private_tree = git_output(repo, {"write-tree"}, private_index);
    EXPECT_NE(private_tree, own_tree);
    EXPECT_EQ(git_output(repo, {"write-tree"}), own_tree);
    EXPECT_EQ(git_output(repo, {"status", "--porcelain"}), "?? novo.txt\n");
}

TEST_F(GitRunnerTest, AMissingGitIsReported) {
    home_.set("PATH", dir("vazio").string());
    const GitResult failed = run_git(home_.root(), {"status"});
    EXPECT_FALSE(failed.ok);
    EXPECT_TRUE(failed.text.starts_with("Git indisponível: ")) << failed.text;
}

// Answers every request with 401, as a host that wants a password does.
class PasswordServer {
public:
    PasswordServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, 8);
        // The port was left at zero, so bind picks a free one and getsockname writes it back into
        // address, in network byte order.
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens; a client that connects before the first accept
        // waits in the backlog.
        thread_ = std::thread([this] { serve(); });
    }
    // On Linux the shutdown makes a blocked accept fail, which ends serve() and lets the join
    // return. Without the join, destroying a joinable thread would terminate the process.
    ~PasswordServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    int port() const { return port_; }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client < 0) return;
            char buffer[4096];
            (void)::read(client, buffer, sizeof buffer);
            // The Basic challenge is what makes git look for a password, and the zero length with
            // Connection: close tells it that the answer is complete.
            const std::string answer =
                "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"git\"\r\n"
                "Content-Length: 0\r\nConnection: close\r\n\r\n";
            (void)::write(client, answer.data(), answer.size());
            ::close(client);
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

TEST_F(GitRunnerTest, APushThatWantsAPasswordFailsAtOnce) {
    PasswordServer server;
    const fs::path repo = dir("repo");
    sh("git init -q '" + repo.string() + "'");
    commit(repo, "a.txt");
    git(repo, "remote add origin http://127.0.0.1:" + std::to_string(server.port()) + "/app.git");
    const GitResult push = run_git(repo, {"push", "origin", "main"}, network_run());
    EXPECT_FALSE(push.ok);
    // git gives this reason when GIT_TERMINAL_PROMPT is 0. The fixture has unset both ASKPASS
    // variables, so no helper program answers in the terminal's place.
    EXPECT_NE(push.text.find("terminal prompts disabled"), std::string::npos) << push.text;
}

}  // namespace
}  // namespace kestrova::git

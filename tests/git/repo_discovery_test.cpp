// Discovery of a workspace's repositories from its folder and its instances'.
#include "git/repo_discovery.hpp"

#include "tests/git/git_fixture.hpp"

namespace kestrova::git {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

class RepoDiscoveryTest : public GitFixture {
protected:
    // Creates a repository with one commit, so that HEAD exists and a worktree can later branch
    // off it. git init makes missing parent folders itself, which is why a nested path such as
    // fundo/escondido needs no preparation.
    fs::path repo(const fs::path& at) {
        sh("git init -q '" + at.string() + "'");
        commit(at, "a.txt");
        return at;
    }
    // Keeps the order in which the discovery returned the repositories, so the comparisons check
    // order as well as content.
    std::vector<std::pair<std::string, Paths>> found(const std::string& workspace, const Paths& paths) {
        std::vector<std::pair<std::string, Paths>> out;
        for (const auto& status : git_repos_discover(workspace, paths)) out.emplace_back(status.name, status.paths);
        return out;
    }
};

TEST_F(RepoDiscoveryTest, InstancesOfOneRepositoryShareIt) {
    const fs::path app = repo(dir("app"));
    fs::create_directories(app / "web");
    const std::string root = app.string();
    const std::string web = (app / "web").string();
    // The repeated root is listed once, but web and web + "/" both stay because paths are kept as
    // the text given. The blank and the missing folder add nothing.
    EXPECT_EQ(found("", {root, web, root, web + "/", " ", dir("nada").string()}),
              (std::vector<std::pair<std::string, Paths>>{{"app", {root, web, web + "/"}}}));
}

TEST_F(RepoDiscoveryTest, AWorkspaceFolderHoldingProjects) {
    const fs::path workspace = dir("ws");
    repo(workspace / "beta");
    repo(workspace / "Alpha");
    repo(workspace / "alpha-tools");
    // Two levels below the workspace, so it is absent from the expected list: the search stops at
    // direct children.
    repo(workspace / "fundo" / "escondido");
    // A linked worktree has a .git file.
    git(workspace / "beta", "worktree add -q '" + (workspace / "gamma").string() + "' -b gamma");
    write(workspace / "arquivo.txt");
    EXPECT_EQ(found(workspace.string(), {}), (std::vector<std::pair<std::string, Paths>>{
                                                 {"Alpha", {}}, {"alpha-tools", {}}, {"beta", {}}, {"gamma", {}}}));
}

TEST_F(RepoDiscoveryTest, AWorkspaceThatIsARepositoryComesLastInItsPaths) {
    const fs::path workspace = repo(dir("ws"));
    fs::create_directories(workspace / "api");
    const std::string api = (workspace / "api").string();
    // The name comes from the repository's top folder, not from api.
    EXPECT_EQ(found(workspace.string(), {api}),
              (std::vector<std::pair<std::string, Paths>>{{"ws", {api, workspace.string()}}}));
}

TEST_F(RepoDiscoveryTest, NothingGivenFindsNothing) { EXPECT_TRUE(git_repos_discover("", {}).empty()); }

}  // namespace
}  // namespace kestrova::git

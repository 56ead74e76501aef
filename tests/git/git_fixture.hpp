#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/platform/temp_home.hpp"

// Real repositories in a throwaway home: a bare origin and its clones, with
// git's global configuration private to the test.
namespace git_test {

inline void sh(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

inline void git(const std::filesystem::path& repo, const std::string& args) {
    sh("git -C '" + repo.string() + "' " + args + " >/dev/null 2>&1");
}

inline void write(const std::filesystem::path& file, const std::string& text = "x\n") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

inline void commit(const std::filesystem::path& repo, const std::string& file, const std::string& text = "x\n") {
    write(repo / file, text);
    git(repo, "add -A");
    git(repo, "commit -q -m '" + file + "'");
}

inline void init(const std::filesystem::path& repo) { sh("git init -q '" + repo.string() + "'"); }

// git reads only a configuration of the test's own.
inline void private_git_config(TempHome& home) {
    home.set("GIT_CONFIG_GLOBAL", (home.home() / ".gitconfig").string());
    home.set("GIT_CONFIG_NOSYSTEM", "1");
    home.unset("GIT_ASKPASS");
    home.unset("SSH_ASKPASS");
    std::ofstream(home.home() / ".gitconfig")
        << "[user]\n\tname = Teste\n\temail = teste@example.com\n[init]\n\tdefaultBranch = main\n"
           "[advice]\n\tdetachedHead = false\n";
}

// A bare origin at <base>-origin.git with one commit on main, and a clone of it
// at <base> tracking origin/main.
inline std::filesystem::path cloned(const std::filesystem::path& base) {
    const std::filesystem::path origin = base.string() + "-origin.git";
    const std::filesystem::path seed = base.string() + "-seed";
    sh("git init -q --bare '" + origin.string() + "'");
    init(seed);
    commit(seed, "README.md", "inicio\n");
    git(seed, "remote add origin '" + origin.string() + "'");
    git(seed, "push -q origin main");
    sh("git clone -q '" + origin.string() + "' '" + base.string() + "' 2>/dev/null");
    return base;
}

// A repository at `repo` whose origin is `origin`, with main tracking it.
inline std::string pulling_from(const std::filesystem::path& repo, const std::string& origin) {
    init(repo);
    commit(repo, "a.txt");
    git(repo, "remote add origin '" + origin + "'");
    git(repo, "config branch.main.remote origin");
    git(repo, "config branch.main.merge refs/heads/main");
    return repo.string();
}

// Waits, within a generous bound, until the file exists.
inline bool file_appears(const std::filesystem::path& file) {
    for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return std::filesystem::exists(file);
}

}  // namespace git_test

class GitFixture : public ::testing::Test {
protected:
    GitFixture() { git_test::private_git_config(home_); }

    std::filesystem::path dir(const std::string& name) const { return home_.root() / name; }
    std::filesystem::path cloned(const std::string& name = "app") { return git_test::cloned(dir(name)); }

    static void sh(const std::string& command) { git_test::sh(command); }
    static void git(const std::filesystem::path& repo, const std::string& args) { git_test::git(repo, args); }
    static void write(const std::filesystem::path& file, const std::string& text = "x\n") {
        git_test::write(file, text);
    }
    static void commit(const std::filesystem::path& repo, const std::string& file, const std::string& text = "x\n") {
        git_test::commit(repo, file, text);
    }

    TempHome home_;
};

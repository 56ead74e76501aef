// Installing ai-memory from a loopback HTTPS release server whose certificate
// only this test trusts: the checks on the download and on the archive, and
// what a failed run leaves behind.
#include <signal.h>

#include <future>
#include <thread>

#include "app/updater/https_get.hpp"
#include "assistant/memory_install.hpp"
#include "assistant/memory_setup.hpp"
#include "assistant/memory_supervisor.hpp"
#include "base/user_error.hpp"
#include "platform/process_capture.hpp"
#include "tests/app/updater/release_fixture.hpp"
#include "tests/assistant/memory_fixture.hpp"

namespace kestrova::assistant {
namespace {

using namespace testing;
using app::testing::Bytes;
using app::testing::ReleaseServer;

// A tar.gz of the given entries: {"name", "file:<path>" | "link:<target>" | text}.
Bytes archive(const fs::path& at, const std::vector<std::pair<std::string, std::string>>& entries) {
    // The entries go to Python through a JSON file beside the archive, which spares any quoting of
    // names and contents.
    nlohmann::json list = nlohmann::json::array();
    for (const auto& [name, content] : entries) list.push_back({name, content});
    write_text(at.string() + ".json", list.dump());
    // Writes names exactly as given, so an archive can contain "../ai-memory", which the tests
    // need. Both prefixes are five characters long, so content[5:] is the path or link target; a
    // link entry carries no data, and everything else gets mode 755.
    const std::string script =
        "import json, sys, tarfile, io\n"
        "entries = json.load(open(sys.argv[1] + '.json'))\n"
        "with tarfile.open(sys.argv[1], 'w:gz') as tar:\n"
        "    for name, content in entries:\n"
        "        info = tarfile.TarInfo(name)\n"
        "        if content.startswith('link:'):\n"
        "            info.type = tarfile.SYMTYPE; info.linkname = content[5:]; tar.addfile(info)\n"
        "            continue\n"
        "        data = open(content[5:], 'rb').read() if content.startswith('file:') else content.encode()\n"
        "        info.size = len(data); info.mode = 0o755\n"
        "        tar.addfile(info, io.BytesIO(data))\n";
    if (app::testing::run({"python3", "-c", script, at.string()}) != 0) throw std::runtime_error("python3 tarfile");
    const std::string text = read_text(at);
    return Bytes(text.begin(), text.end());
}

// Gives the digest followed by the scratch file's path, as sha256sum prints it. That path is not
// the archive's name, and the successful installations below accept it all the same.
std::string sha256_line(const Bytes& data, const fs::path& scratch) {
    app::testing::write_file(scratch, data);
    platform::ProcessSpec launch;
    launch.argv = {"sha256sum", scratch.string()};
    launch.stdout_mode = platform::Stdio::pipe;
    return platform::run_captured(launch).out;
}

class MemoryInstall : public MemoryHome {
protected:
    // The certificate is passed along with the address because the test server's own certificate
    // is not one the system would accept.
    InstallOptions options(const std::string& name = "/ai-memory-linux-x86_64.tar.gz") const {
        return {server_.base_url() + name, server_.certificate()};
    }
    // Publishes the archive, with its right checksum unless one is given.
    void publish(const Bytes& bytes, std::optional<std::string> sum = std::nullopt) {
        // The checksum is served at the archive's address with .sha256 added. Publishing again
        // replaces both answers, which lets one test go through many archives.
        server_.route("/ai-memory-linux-x86_64.tar.gz", 200, bytes);
        server_.route_text("/ai-memory-linux-x86_64.tar.gz.sha256", 200,
                           sum.value_or(sha256_line(bytes, home_.root() / "scratch")));
    }
    // Turns the outcome into text that can be compared: the message of the UserError, or a marker
    // when the installation went through. Other exceptions are not caught.
    std::string failure(bool capture = false) {
        try {
            memory_install_run(capture, supervisor_, options());
        } catch (const UserError& e) {
            return e.what();
        }
        return "(no failure)";
    }
    fs::path installed() const { return home_.home() / ".local" / "bin" / "ai-memory"; }
    // The fixture points TMPDIR at this folder, so leftovers of the download and of the unpacking
    // would show here.
    bool temp_empty() const { return fs::is_empty(temp_dir()); }

    // The folder must exist before the server is built with it, so a lambda called on the spot
    // creates it and returns the path. It uses home_, which belongs to the base class and is
    // therefore already constructed.
    ReleaseServer server_{[this] {
        fs::create_directories(home_.root() / "release");
        return home_.root() / "release";
    }()};
};

TEST_F(MemoryInstall, InstallsTheCheckedExecutableInitialisesAndStartsTheServer) {
    // The executable sits in a folder inside the archive here, and at the top level in the next
    // test; both layouts must install.
    publish(
        archive(home_.root() / "good.tar.gz", {{"ai-memory-linux-x86_64/ai-memory", "file:" + standin_exe().string()},
                                               {"ai-memory-linux-x86_64/README.md", "leia"}}));
    memory_install_run(true, supervisor_, options());
    EXPECT_EQ(fs::status(installed()).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
    EXPECT_TRUE(fs::exists(data_dir() / "auth-token")) << "init ran";
    // The capture was asked for, so both commands that connect Claude Code have to run, in this
    // order.
    EXPECT_EQ(read_text(data_dir() / "installs.log"),
              "install-mcp --client claude-code --apply\ninstall-hooks --agent claude-code --apply\n");
    EXPECT_TRUE(fs::exists(home_.home() / ".config" / "systemd" / "user" / "ai-memory.service"));
    EXPECT_TRUE(temp_empty());
    // No user manager answers here: the program's own child serves.
    ASSERT_TRUE(wait_until([&] { return served().is_object(); }));
    // The process that wrote the serving record must be the supervisor's child, not some other
    // server.
    EXPECT_TRUE(serving_pid(supervisor_.pid()));
}

// The service comes with every installation; the capture only connects the
// user's own Claude Code.
TEST_F(MemoryInstall, WithoutTheCaptureTheServiceStillKeepsTheServer) {
    // Has to come before the installation, because it puts its systemctl first on PATH.
    user_manager_standin();
    publish(archive(home_.root() / "top.tar.gz", {{"ai-memory", "file:" + standin_exe().string()}}));
    memory_install_run(false, supervisor_, options());
    EXPECT_TRUE(fs::exists(installed()));
    EXPECT_FALSE(fs::exists(data_dir() / "installs.log"));
    EXPECT_TRUE(fs::exists(home_.home() / ".config" / "systemd" / "user" / "ai-memory.service"));
    const std::string calls = systemctl_calls();
    EXPECT_NE(calls.find("--user enable ai-memory.service\n"), std::string::npos) << calls;
    // The start must be the last call, after the enable checked above.
    EXPECT_TRUE(calls.ends_with("--user start ai-memory.service\n")) << calls;
    EXPECT_FALSE(supervisor_.running()) << "the user manager keeps the server, not the program";
    EXPECT_TRUE(memory_setup_state().task);
}

TEST_F(MemoryInstall, ABadDownloadOrArchiveLeavesNothingBehind) {
    const std::string good = "file:" + standin_exe().string();
    struct Case {
        std::string name;
        Bytes bytes;
        // Without a value, publish computes the right checksum, so the failure then has to come
        // from the archive's contents and not from the download check.
        std::optional<std::string> sum;
        std::string text;  // the failure's beginning
    };
    // A good archive, used for the two checksum cases so that nothing but the checksum can be
    // wrong there.
    const Bytes plain = archive(home_.root() / "a.tar.gz", {{"ai-memory", good}});
    const std::vector<Case> cases{
        {"an HTML page for a checksum", plain, "<html><body>Not Found</body></html>",
         "Não foi possível ler o checksum do download."},
        {"a checksum of other bytes", plain, std::string(64, 'a') + "  ai-memory-linux-x86_64.tar.gz\n",
         "Checksum do download não confere."},
        {"an entry climbing out", archive(home_.root() / "b.tar.gz", {{"../ai-memory", good}}), std::nullopt,
         "O pacote da atualização tem um caminho fora da pasta"},
        {"the executable as a link", archive(home_.root() / "c.tar.gz", {{"ai-memory", "link:/bin/sh"}}), std::nullopt,
         "O pacote do ai-memory não traz o executável ai-memory."},
        {"a file through a link",
         archive(home_.root() / "d.tar.gz", {{"pasta", "link:/tmp"}, {"pasta/ai-memory", good}}), std::nullopt, ""},
        {"no executable", archive(home_.root() / "e.tar.gz", {{"LEIA", "x"}}), std::nullopt,
         "O pacote do ai-memory não traz o executável ai-memory."},
    };
    for (const auto& c : cases) {
        publish(c.bytes, c.sum);
        // Installs without the capture, from whatever was published last.
        const std::string text = failure();
        EXPECT_NE(text, "(no failure)") << c.name;
        EXPECT_TRUE(text.starts_with(c.text)) << c.name << ": " << text;
        EXPECT_FALSE(fs::exists(installed())) << c.name;
        EXPECT_TRUE(temp_empty()) << c.name;
        // An entry named "../ai-memory" unpacked straight into the temporary folder would land
        // here. Unpacked one folder deeper it would land in the temporary folder itself, which the
        // line above covers.
        EXPECT_FALSE(fs::exists(home_.root() / "ai-memory")) << c.name;
    }
    // Replaces only the archive's answer. The checksum from the last case is still served, so the
    // failure has to name the archive's address and its status.
    server_.route("/ai-memory-linux-x86_64.tar.gz", 404);
    EXPECT_EQ(failure(), "Não foi possível baixar " + options().archive_url + ": 404 Not Found");
}

// Offline: what happened, in Portuguese, first; curl's own English after, named as curl's.
TEST_F(MemoryInstall, WithoutAConnectionItSaysSoBeforeCurlsText) {
    const std::string text = [this] {
        try {
            // Nothing is expected to listen on port 1 of the loopback address, so the connection
            // is refused at once and no real network is needed.
            memory_install_run(false, supervisor_,
                               {"https://127.0.0.1:1/ai-memory-linux-x86_64.tar.gz", server_.certificate()});
        } catch (const UserError& e) {
            return std::string(e.what());
        }
        return std::string("(no failure)");
    }();
    const std::string lead =
        "Sem conexão com o site de download do ai-memory (127.0.0.1:1). Confira a internet ou o proxy e tente de novo. "
        "Mensagem do curl: ";
    EXPECT_TRUE(text.starts_with(lead)) << text;
    // Something must follow the lead, but its wording is left open because it belongs to curl.
    EXPECT_GT(text.size(), lead.size()) << text;
    EXPECT_FALSE(fs::exists(installed()));
}

TEST_F(MemoryInstall, OneInstallationAtATime) {
    // A listener that takes the first download and answers nothing until told.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one; it is read back afterwards to
    // build the address.
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listener, 4);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    const InstallOptions stalled{"https://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/a.tar.gz",
                                 server_.certificate()};
    // Runs on its own thread because it hangs on the silent listener. It returns the failure's
    // text, or an empty string if the installation were to succeed.
    auto first = std::async(std::launch::async, [&] {
        try {
            memory_install_run(false, supervisor_, stalled);
        } catch (const UserError& e) {
            return std::string(e.what());
        }
        return std::string();
    });
    // Returns only when the first installation has connected, which proves that it is under way
    // before the second is tried. Without this, either of the two could come first.
    const int connection = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(connection, 0);
    // Nothing was published in this test, so the second run must be turned away before it
    // downloads anything.
    EXPECT_EQ(failure(), "Uma instalação do ai-memory já está em andamento.");
    ::close(connection);
    ::close(listener);
    // Closing the sockets is what releases the first run; get then waits for its thread, so the
    // check for an installed file comes after both runs have ended.
    EXPECT_FALSE(first.get().empty()) << "the stalled one fails once its connection closes";
    EXPECT_FALSE(fs::exists(installed()));
}

}  // namespace
}  // namespace kestrova::assistant

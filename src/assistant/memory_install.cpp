/*
 * Downloads the ai-memory archive, compares it with its checksum, puts the executable in place and
 * then uses that executable to set up the data folder. The order carries the guarantees: nothing
 * is unpacked before the checksum matches, and the server starts only after the data folder and
 * the unit exist. Failures of the updater, the system and the tool itself are turned into
 * UserError with a text for the user. The archive is unpacked in a temporary folder that goes away
 * on success and on error alike.
 */
#include "assistant/memory_install.hpp"

#include <sodium.h>
#include <stdlib.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <sstream>

#include "app/updater/https_get.hpp"
#include "app/updater/update_archive.hpp"
#include "app/updater/update_error.hpp"
#include "assistant/memory_server.hpp"
#include "assistant/memory_service.hpp"
#include "assistant/memory_setup.hpp"
#include "base/foreign_text.hpp"
#include "base/user_error.hpp"
#include "platform/data_folders.hpp"
#include "platform/process_capture.hpp"

namespace kestrova::assistant {

namespace fs = std::filesystem;

namespace {

// 256 * 2^20 = 268,435,456 bytes for the archive; the checksum file gets 64 * 2^10 = 65,536.
constexpr std::size_t kArchiveLimit = 256u << 20;
constexpr std::size_t kChecksumLimit = 64u << 10;
// Applies to each ai-memory command separately, not to the whole installation.
constexpr std::chrono::minutes kStepLimit{2};

// Shared by the whole program, so installations asked for from different places still exclude each
// other.
std::mutex install_running;

using Bytes = std::vector<std::uint8_t>;

// The site's name in an https address.
std::string host_of(const std::string& url) {
    // Without "://" the text is taken from its start; otherwise the 3 skips those characters.
    // Without a slash the whole rest is the host.
    const std::string rest = url.substr(url.find("://") == std::string::npos ? 0 : url.find("://") + 3);
    return rest.substr(0, rest.find('/'));
}

Bytes download(const std::string& url, const InstallOptions& options, std::size_t limit) {
    app::HttpsGet request{url, "application/octet-stream", limit, options.ca_file};
    app::HttpsResponse response;
    try {
        response = app::https_get(request);
    } catch (const app::TransferError& e) {
        throw UserError(said_by("Sem conexão com o site de download do ai-memory (" + host_of(url) +
                                    "). Confira a internet ou o proxy e tente de novo.",
                                "curl", e.tool_text()));
    } catch (const app::UpdateError& e) {
        throw UserError(e.what());
    }
    // Any status other than 200 fails, so an error page's body is never taken for the file.
    if (response.status != 200)
        throw UserError("Não foi possível baixar " + url + ": " + app::http_status_text(response.status));
    // The body is a member of response, so without the move it would be copied, and the archive
    // can be large.
    return std::move(response.body);
}

std::string sha256_hex(const Bytes& data) {
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, data.data(), data.size());
    // 32 digest bytes give 64 digits, plus one place for the closing NUL.
    char hex[crypto_hash_sha256_BYTES * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

// The checksum file's first word, lower-cased, when it is 64 hexadecimal digits.
void check_sum(const Bytes& archive, const Bytes& sum_file) {
    std::istringstream words(std::string(sum_file.begin(), sum_file.end()));
    std::string expected;
    // Reads up to the first white space, so a file name after the sum is ignored. An empty file
    // leaves expected empty and fails the length test below.
    words >> expected;
    if (expected.size() != 64 || !std::all_of(expected.begin(), expected.end(),
                                              [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw UserError("Não foi possível ler o checksum do download.");
    // sha256_hex writes lower-case digits, so a sum in capitals would otherwise never match.
    for (char& c : expected) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (expected != sha256_hex(archive)) throw UserError("Checksum do download não confere.");
}

// A private folder of this run, gone with the object.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in this string itself and creates the folder for the current
        // user only.
        std::string pattern = (fs::temp_directory_path() / "kestrova-ai-memory-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw UserError(std::string("Não foi possível criar a pasta temporária: ") + std::strerror(errno));
        path_ = pattern;
    }
    ~TempDir() {
        // The error code form keeps remove_all from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

bool plain_file(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link named ai-memory does not count. A missing
    // file is not regular either.
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

// "ai-memory" at the archive's top or in its one top folder.
fs::path unpacked_exe(const fs::path& root) {
    if (plain_file(root / "ai-memory")) return root / "ai-memory";
    // is_directory follows links, hence the separate is_symlink test that keeps the search inside
    // the unpacked folder.
    for (const auto& entry : fs::directory_iterator(root))
        if (entry.is_directory() && !entry.is_symlink() && plain_file(entry.path() / "ai-memory"))
            return entry.path() / "ai-memory";
    throw UserError("O pacote do ai-memory não traz o executável ai-memory.");
}

// Copies the checked executable beside its place, makes it executable, renames it in.
void place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_directories(to.parent_path(), ec);
    // Written next to the target so that the rename stays in one file system and replaces the old
    // executable in one step. A running server keeps its old file, while copying straight over it
    // could fail.
    const fs::path next = to.string() + ".kestrova-new";
    fs::remove(next, ec);
    // Errors so far do not count: a missing folder or a leftover that cannot be removed shows up
    // in the copy. From here each step runs only if the one before it succeeded.
    ec.clear();
    fs::copy_file(from, next, fs::copy_options::overwrite_existing, ec);
    if (!ec)
        fs::permissions(next,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        ec);
    if (!ec) fs::rename(next, to, ec);
    if (ec) {
        // A second error code, so the clean-up does not overwrite the reason reported to the user.
        std::error_code ignored;
        fs::remove(next, ignored);
        throw UserError("Não foi possível instalar o ai-memory em " + to.string() + ": " + ec.message());
    }
}

// One ai-memory command; its first error line when it fails.
void run_exe(const fs::path& exe, const fs::path& data_dir, std::vector<std::string> args) {
    // args must not be empty: its first word names the failed step in the error text.
    platform::ProcessSpec launch;
    launch.argv = {exe.string(), "--data-dir", data_dir.string()};
    launch.argv.insert(launch.argv.end(), args.begin(), args.end());
    launch.stdout_mode = platform::Stdio::pipe;
    launch.stderr_mode = platform::Stdio::pipe;
    platform::CapturedRun run;
    try {
        run = platform::run_captured(launch, kStepLimit);
    } catch (const std::system_error& e) {
        throw UserError(std::string("Não foi possível executar o ai-memory: ") + e.what());
    }
    if (platform::exited_zero(run.status)) return;
    // Without a line feed, find gives npos and the whole error output is the line.
    std::string line = run.err.substr(0, run.err.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    throw UserError("O ai-memory " + args.front() + " falhou" + (line.empty() ? "." : ": " + line));
}

}  // namespace

void memory_install_run(bool capture_claude, MemorySupervisor& supervisor, const InstallOptions& options) {
    // A second call fails at once instead of waiting and installing again. The lock is released on
    // every way out.
    std::unique_lock running(install_running, std::try_to_lock);
    if (!running) throw UserError("Uma instalação do ai-memory já está em andamento.");
    // Must come before the hashing; a library that is already initialised gives 1, which is no
    // failure.
    if (sodium_init() < 0) throw UserError("A biblioteca de criptografia não pôde ser iniciada.");
    const fs::path data_dir = memory_find_exe().data_dir;
    // Found out before the download, so a missing home folder does not cost the whole transfer.
    const auto target = memory_install_path();
    if (!target) throw UserError("Não foi possível instalar o ai-memory: sem pasta pessoal (HOME).");

    const Bytes archive = download(options.archive_url, options, kArchiveLimit);
    check_sum(archive, download(options.archive_url + ".sha256", options, kChecksumLimit));
    {
        TempDir unpacked;
        try {
            app::unpack_update_archive(archive, unpacked.path());
        } catch (const app::UpdateError& e) {
            throw UserError(e.what());
        }
        place(unpacked_exe(unpacked.path()), *target);
    }

    try {
        platform::create_private_dir(data_dir);
    } catch (const std::system_error& e) {
        throw UserError("Não foi possível criar a pasta de dados do ai-memory: " + std::string(e.what()));
    }
    // From here on nothing is rolled back: if a later step fails, the new executable stays
    // installed.
    run_exe(*target, data_dir, {"init"});
    memory_unit_install(*target, data_dir);
    memory_server_start(supervisor);
    if (capture_claude) {
        run_exe(*target, data_dir, {"install-mcp", "--client", "claude-code", "--apply"});
        run_exe(*target, data_dir, {"install-hooks", "--agent", "claude-code", "--apply"});
    }
}

}  // namespace kestrova::assistant

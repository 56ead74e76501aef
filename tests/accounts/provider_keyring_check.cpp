// Provider and OpenCode keys in the system vault. InTheKeyring runs against a
// throwaway gnome-keyring (run_with_keyring.sh); WithoutABus against a session
// bus address where nothing listens.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "accounts/ai_provider_store.hpp"
#include "accounts/opencode_keys.hpp"
#include "platform/data_folders.hpp"
#include "platform/process.hpp"
#include "tests/accounts/account_fixture.hpp"

namespace ka = kestrova::accounts;
namespace kp = kestrova::platform;
namespace kr = kestrova::records;
namespace fs = std::filesystem;
using kestrova::accounts::testing::read_text;
using kestrova::accounts::testing::write_text;

namespace {

// What another Secret Service client sees under our service and user name.
std::string secret_tool_lookup(const std::string& account) {
    kp::ProcessSpec launch;
    launch.argv = {"secret-tool", "lookup", "service", std::string(kp::kVaultService), "username", account};
    launch.stdout_mode = kp::Stdio::pipe;
    auto child = kp::spawn_process(launch);
    // The pipe is read to its end before the wait, because a child blocked on a full pipe would
    // never exit. The exit status is not looked at: a lookup that finds nothing shows as "", which
    // the deletion checks rely on.
    std::string out;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(child.stdout_fd().get(), buffer, sizeof buffer)) > 0) out.append(buffer, n);
    child.wait();
    return out;
}

// Every regular file below `dir` that holds `secret`.
std::vector<fs::path> files_holding(const fs::path& dir, const std::string& secret) {
    // Returning the paths rather than a yes or no makes a failed comparison print where the secret
    // was found. Only the literal bytes are searched for.
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && read_text(entry.path()).find(secret) != std::string::npos)
            out.push_back(entry.path());
    return out;
}

TEST(InTheKeyring, KeysAreSavedReplacedAndDeletedOnlyThere) {
    // These are the default stores, not temporary ones. The counts below need both lists to be
    // empty at the start: one entry after saving "groq", the provider at index 0, and none at the
    // end.
    const auto opencode = ka::default_opencode_key_store();
    const auto providers = ka::default_provider_store();

    ka::opencode_key_save(opencode, "groq", "Groq", "gsk-primeira-chave");
    // One entry after the second save shows that the same id is replaced, not added; the blanks
    // around the key are trimmed before it is stored.
    EXPECT_EQ(ka::opencode_key_save(opencode, "groq", "Groq", "  gsk-segunda-chave  ").size(), 1u);
    EXPECT_EQ(secret_tool_lookup("opencode-provider:groq"), "gsk-segunda-chave");
    EXPECT_EQ(ka::opencode_keys_env(opencode), (nlohmann::json{{"groq", "gsk-segunda-chave"}}));

    // The empty id asks for a new provider. The id it was given comes back in saved.id, which the
    // later saves pass to update the same entry.
    const auto saved =
        ka::ai_provider_save(providers, {"", "Local", "http://127.0.0.1:1/v1", "m"}, "sk-primeira-chave");
    EXPECT_TRUE(saved.has_key);
    ka::ai_provider_save(providers, {saved.id, "Local", "http://127.0.0.1:1/v1", "m"}, "sk-segunda-chave");
    // No key at all means keep the stored one: the name changes to "Outro" and the lookup below
    // still finds the second key.
    EXPECT_TRUE(
        ka::ai_provider_save(providers, {saved.id, "Outro", "http://127.0.0.1:1/v1", "m"}, std::nullopt).has_key);
    EXPECT_EQ(secret_tool_lookup("ai-provider:" + saved.id), "sk-segunda-chave");
    EXPECT_TRUE(ka::ai_providers_list(providers).at(0).has_key);

    // Only the keyring holds them; its own file keeps them encrypted.
    for (const char* secret : {"gsk-primeira-chave", "gsk-segunda-chave", "sk-primeira-chave", "sk-segunda-chave"}) {
        // Replaced keys are searched for as well, so an old value left behind in a file would also
        // fail.
        EXPECT_EQ(files_holding(kp::data_home(), secret), std::vector<fs::path>{}) << secret;
        EXPECT_EQ(files_holding(getenv("HOME"), secret), std::vector<fs::path>{}) << secret;
    }

    EXPECT_TRUE(ka::opencode_key_delete(opencode, "groq").empty());
    EXPECT_EQ(secret_tool_lookup("opencode-provider:groq"), "");
    // A blank key, unlike a missing one, removes the stored key but keeps the provider.
    EXPECT_FALSE(ka::ai_provider_save(providers, {saved.id, "Outro", "http://127.0.0.1:1/v1", "m"}, "  ").has_key);
    EXPECT_EQ(secret_tool_lookup("ai-provider:" + saved.id), "");
    // A key is stored again so that the deletion has one to remove; after the blank save the next
    // lookup would be empty anyway.
    ka::ai_provider_save(providers, {saved.id, "Outro", "http://127.0.0.1:1/v1", "m"}, "sk-terceira");
    ka::ai_provider_delete(providers, saved.id);
    EXPECT_EQ(secret_tool_lookup("ai-provider:" + saved.id), "");
    EXPECT_TRUE(ka::ai_providers_list(providers).empty());
}

// Without a keyring the keys are kept in the private file of data folder B,
// and nowhere else; once deleted, in no file at all.
TEST(WithoutABus, KeysAreKeptInThePrivateFileOnly) {
    // The temporary home comes first, so that the default stores and the path of secrets.json
    // resolve inside the folder that is searched below.
    TempHome home;
    const auto opencode = ka::default_opencode_key_store();
    const auto providers = ka::default_provider_store();
    const fs::path kept = kp::local_data_dir() / "secrets.json";

    EXPECT_EQ(ka::opencode_key_save(opencode, "groq", "Groq", "gsk-sem-chaveiro").size(), 1u);
    EXPECT_EQ(ka::opencode_keys_env(opencode), (nlohmann::json{{"groq", "gsk-sem-chaveiro"}}));
    const auto saved = ka::ai_provider_save(providers, {"p", "Local", "http://127.0.0.1:1/v1", "m"}, "sk-sem-chaveiro");
    EXPECT_TRUE(ka::ai_providers_list(providers).at(0).has_key);
    // Comparing with a list of exactly one path checks two things at once: the key is in
    // secrets.json, and in no other file under the home.
    for (const char* secret : {"gsk-sem-chaveiro", "sk-sem-chaveiro"})
        EXPECT_EQ(files_holding(home.root(), secret), std::vector<fs::path>{kept}) << secret;

    EXPECT_TRUE(ka::opencode_key_delete(opencode, "groq").empty());
    ka::ai_provider_delete(providers, saved.id);
    // The same search now has to come back empty, so a deletion that only dropped the list entry
    // and left the key in secrets.json would fail.
    for (const char* secret : {"gsk-sem-chaveiro", "sk-sem-chaveiro"})
        EXPECT_EQ(files_holding(home.root(), secret), std::vector<fs::path>{}) << secret;
}

}  // namespace

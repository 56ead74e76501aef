/*
 * Runs the OpenCode key store against an in-memory vault and a temporary index file. The index
 * holds ids and names, the vault holds the keys, and the environment for sessions joins the two.
 * Each test gets a new fixture, so saved keys and injected vault failures do not carry over.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "accounts/opencode_keys.hpp"
#include "platform/memory_vault.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/vault_service.hpp"

namespace ka = kestrova::accounts;
namespace kp = kestrova::platform;
namespace fs = std::filesystem;
using Op = kp::MemoryVault::Op;

namespace {

using kestrova::test_support::kService;
using kestrova::test_support::read_text;

struct OpenCodeKeysTest : ::testing::Test {
    TempHome home;
    kp::MemoryVault vault;
    // Members are built in the order they are declared: home must come before store, whose path is
    // taken from it, and the vault must outlive the pointer kept here.
    ka::OpenCodeKeyStore store{home.data() / "Kestrova" / "opencode-keys.json", &vault};

    // Turns an exception into its message, so a table can hold successes, as "", next to failures.
    std::string save(const std::string& id, const std::string& name, const std::string& key) {
        try {
            ka::opencode_key_save(store, id, name, key);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& entry : ka::opencode_keys_list(store)) out.push_back(entry.name);
        return out;
    }
};

TEST_F(OpenCodeKeysTest, ChecksIdsAndKeys) {
    const std::string bad = "Provedor ou key inválidos.";
    // Both sides of each limit are tried: 64 and 65 characters for an id, 4096 and 4097 for a key.
    // A key of blanks is empty once trimmed, and U+0085 is a control character outside ASCII.
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"openai", "sk"}, ""},
        {{"open-router_2.x", "sk"}, ""},
        {{std::string(64, 'a'), "sk"}, ""},
        {{std::string(65, 'a'), "sk"}, bad},
        {{"", "sk"}, bad},
        {{"OpenAI", "sk"}, bad},
        {{"x", "   "}, bad},
        {{"x", "a\tb"}, bad},
        {{"x", "a\u0085b"}, bad},
        {{"x", std::string(4096, 'k')}, ""},
        {{"x", std::string(4097, 'k')}, bad},
    };
    for (const auto& [input, error] : cases) EXPECT_EQ(save(input.first, "N", input.second), error) << input.first;
    EXPECT_EQ(save("y", "N", "  sk-y  "), "");
    EXPECT_EQ(vault.read(kService, "opencode-provider:y"), "sk-y");
    EXPECT_EQ(vault.read(kService, "opencode-provider:OpenAI"), std::nullopt);
}

TEST_F(OpenCodeKeysTest, ListsByNameAndGivesSessionsTheKeys) {
    EXPECT_TRUE(ka::opencode_keys_list(store).empty());
    EXPECT_EQ(ka::opencode_keys_env(store), nlohmann::json::object());
    save("g", "Gamma", "k-g");
    save("b", "Beta", "k-b");
    save("a", std::string(100, 'a'), "k-a");
    save("a", " alpha ", "k-a2");
    // The second save of "a" replaced its name and key. Plain byte order would put "Beta" and
    // "Gamma" before "alpha", so sorting has to ignore case.
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
    save("z", std::string(100, 'z'), "k-z");
    EXPECT_EQ(ka::opencode_keys_list(store).back().name, std::string(80, 'z'));
    const std::string text = read_text(store.file);
    // Searching for "k-a" also covers "k-a2", which begins with it.
    for (const char* key : {"k-g", "k-b", "k-a", "k-z"}) EXPECT_EQ(text.find(key), std::string::npos);

    // Removing the key behind the store's back leaves "b" in the index without a key; the
    // environment then skips it.
    vault.remove(kService, "opencode-provider:b");
    EXPECT_EQ(ka::opencode_keys_env(store), (nlohmann::json{{"a", "k-a2"}, {"g", "k-g"}, {"z", "k-z"}}));
    // Deleting an id whose key is gone still removes it from the list.
    ka::opencode_key_delete(store, "b");
    ka::opencode_key_delete(store, "g");
    EXPECT_EQ(names(), (std::vector<std::string>{"alpha", std::string(80, 'z')}));
    EXPECT_EQ(vault.read(kService, "opencode-provider:g"), std::nullopt);
}

TEST_F(OpenCodeKeysTest, AnInvalidIndexOrVaultChangesNothing) {
    save("a", "A", "k-a");
    // The failed write must leave no trace in the index, which names() confirms below. The message
    // is compared by its beginning, since the vault's own error text follows.
    vault.fail(Op::write, kService);
    EXPECT_EQ(save("b", "B", "k-b").rfind("Não foi possível guardar a key no cofre: ", 0), 0u);
    vault.fail(Op::read, kService);
    EXPECT_EQ(ka::opencode_keys_env(store), nlohmann::json::object());
    EXPECT_EQ(names(), std::vector<std::string>{"A"});

    kp::MemoryVault fresh;
    // The first vault still has its injected failures, so a new one makes sure that the errors
    // below come from the index alone.
    store.vault = &fresh;
    fresh.write(kService, "opencode-provider:a", "k-a");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next read.
    std::ofstream(store.file, std::ios::binary) << "{not a list";
    EXPECT_TRUE(ka::opencode_keys_list(store).empty());
    EXPECT_EQ(save("b", "B", "k-b").rfind("Lista de keys do OpenCode inválida: ", 0), 0u);
    // Listing treats the broken index as empty, but saving and deleting refuse it. Otherwise they
    // would overwrite the file, or drop the key of "a" while its entry could not be updated.
    EXPECT_THROW(ka::opencode_key_delete(store, "a"), std::exception);
    EXPECT_EQ(read_text(store.file), "{not a list");
    EXPECT_EQ(fresh.read(kService, "opencode-provider:b"), std::nullopt);
    EXPECT_EQ(fresh.read(kService, "opencode-provider:a"), "k-a");
}

}  // namespace

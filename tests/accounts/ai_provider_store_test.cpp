/*
 * Checks how AI provider records are normalised, validated, saved, listed and deleted when the
 * records live in a JSON file and their keys in a vault. The tests act through the provider
 * functions and then look at both places directly, reading the file's text and the vault entry
 * "ai-provider:" plus the id. Refused saves are judged by comparing the file with its earlier
 * text. A key is also tied to the base URL it was saved with, so changing the URL and changing the
 * key are tested together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "accounts/ai_provider_store.hpp"
#include "accounts/provider_error.hpp"
#include "platform/memory_vault.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/file_text.hpp"
#include "tests/support/vault_service.hpp"

namespace ka = kestrova::accounts;
namespace kp = kestrova::platform;
namespace kr = kestrova::records;
namespace fs = std::filesystem;
using Op = kp::MemoryVault::Op;

namespace {

using kestrova::test_support::kService;
using kestrova::test_support::read_text;
constexpr std::string_view kKeyNeedsHttps = "Uma key só pode ir por https:// (http:// apenas para localhost).";
constexpr std::string_view kNeedsScheme = "A URL base deve começar com https://.";

// The store points at the vault, so the vault has to be declared before it.
struct StoreTest : ::testing::Test {
    TempHome home;
    kp::MemoryVault vault;
    ka::ProviderStore store{home.data() / "app" / "ai-providers.json", &vault};

    // An empty string means that nothing was thrown, which is how the tables below mark an
    // accepted input.
    std::string error_of(const std::function<void()>& action) {
        try {
            action();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }
    // Name and model are fixed, so a test varies only what matters here. For the key, no value
    // keeps the stored one, a blank one removes it, and other text replaces it.
    kr::ProviderListing save(std::string id, std::string base, std::optional<std::string> key) {
        return ka::ai_provider_save(store, {std::move(id), "Local", std::move(base), "m1"}, key);
    }
};

TEST_F(StoreTest, NormalisesAndValidates) {
    // The blank id is replaced by a generated one of 36 characters. Outer blanks go first and then
    // all trailing slashes, so "/v1/// " ends as "/v1".
    const auto p = ka::provider_normalise({" ", " Nome ", " https://api.example.com/v1/// ", " m "});
    EXPECT_EQ(p.id.size(), 36u);
    EXPECT_EQ(p.name, "Nome");
    EXPECT_EQ(p.base_url, "https://api.example.com/v1");
    EXPECT_EQ(p.model, "m");
    EXPECT_EQ(error_of([&] {
                  ka::provider_validate({"x", " ", "https://a", "m"}, false);
              }),
              "Informe o nome e o modelo do provedor.");

    struct Case {
        const char* url;
        bool has_key;
        std::string_view error;
    };
    const Case cases[] = {
        {"https://api.example.com", true, ""},
        {"http://localhost", true, ""},
        {"http://localhost:8080/v1", true, ""},
        {"http://127.0.0.1:11434/v1", true, ""},
        {"http://192.168.0.5/v1", false, ""},
        {"HTTPS://api.example.com", false, kNeedsScheme},
        {"api.example.com", true, kNeedsScheme},
        {"http://LOCALHOST/v1", true, kKeyNeedsHttps},
        {"http://192.168.0.5/v1", true, kKeyNeedsHttps},
        {"http://localhost.evil.com/v1", true, kKeyNeedsHttps},
        {"http://user@localhost/v1", true, kKeyNeedsHttps},
        {"http://127.0.0.1:x@127.0.0.2:8080/v1", true, kKeyNeedsHttps},
        {"https://user:pw@api.example.com/v1", true, kKeyNeedsHttps},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of([&] { ka::provider_base_url_check({"x", "n", c.url, "m"}, c.has_key); }), c.error) << c.url;
}

TEST_F(StoreTest, SavesListsAndDeletesWithKeysOnlyInTheVault) {
    EXPECT_TRUE(ka::ai_providers_list(store).empty());
    // The empty id makes a new provider, and the generated id comes back in the listing; the rest
    // of the test needs it. The key is stored without its outer blanks.
    const auto first = save("", "https://api.example.com/v1/", "  sk-one  ");
    EXPECT_TRUE(first.has_key);
    EXPECT_EQ(vault.read(kService, "ai-provider:" + first.id), "sk-one");
    // An id that is not in the file yet is kept as given and the provider is added under it.
    const auto second = save("by-hand", "http://10.0.0.1/v1", std::nullopt);
    EXPECT_FALSE(second.has_key);
    // Editing keeps the place; a null key keeps the stored one.
    ka::ai_provider_save(store, {first.id, "Renamed", "https://api.example.com/v1", "m2"}, std::nullopt);
    const auto listed = ka::ai_providers_list(store);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "Renamed");
    EXPECT_TRUE(listed[0].has_key);
    EXPECT_EQ(listed[1].id, "by-hand");
    const std::string text = read_text(store.file);
    // Neither the key nor a hasKey flag is in the file; whether a key exists is told by the vault
    // at listing time.
    EXPECT_EQ(text.find("sk-one"), std::string::npos);
    EXPECT_EQ(text.find("hasKey"), std::string::npos);
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(fs::status(store.file).permissions() & fs::perms::group_read, fs::perms::none);

    // A blank key removes the stored one.
    EXPECT_FALSE(save(first.id, "https://api.example.com/v1", "   ").has_key);
    EXPECT_EQ(vault.read(kService, "ai-provider:" + first.id), std::nullopt);

    // Stores a key again, since the blank one above removed it and the delete needs a vault entry
    // to clear.
    save(first.id, "https://api.example.com/v1", "sk-two");
    ka::ai_provider_delete(store, first.id);
    EXPECT_EQ(vault.read(kService, "ai-provider:" + first.id), std::nullopt);
    EXPECT_EQ(ka::ai_providers_list(store).size(), 1u);
    // Deleting an unknown id neither throws nor changes the list.
    ka::ai_provider_delete(store, "nothing-here");
    EXPECT_EQ(ka::ai_providers_list(store).size(), 1u);
    EXPECT_EQ(error_of([&] { ka::ai_provider_resolve(store, first.id); }),
              "Provedor de IA não encontrado. Cadastre-o de novo.");
}

TEST_F(StoreTest, AStoredKeyStaysWithItsBaseUrl) {
    const auto saved = save("p", "https://api.example.com/v1", "sk-one");
    const std::string before = read_text(store.file);
    // Moving a keyed provider without typing the key again is refused, even to https.
    for (const char* moved : {"https://elsewhere.example.com/v1", "http://10.0.0.1/v1"})
        EXPECT_EQ(error_of([&] { save(saved.id, moved, std::nullopt); }),
                  "Digite a key de novo: a key salva só vai para a URL base com que foi salva.");
    // The refusals must come before the file is written.
    EXPECT_EQ(read_text(store.file), before);
    // Typing it again moves it.
    EXPECT_TRUE(save(saved.id, "https://elsewhere.example.com/v1/", "sk-one").has_key);
    // The binding has moved as a whole: the new URL gives the key, and the old one gives nothing
    // although the id is the same.
    EXPECT_EQ(
        ka::ai_provider_bound_key(store, ka::provider_normalise({"p", "n", "https://elsewhere.example.com/v1", "m"})),
        "sk-one");
    EXPECT_EQ(ka::ai_provider_bound_key(store, ka::provider_normalise({"p", "n", "https://api.example.com/v1", "m"})),
              std::nullopt);
}

TEST_F(StoreTest, RefusedOrFailedSavesChangeNothing) {
    save("p", "https://api.example.com", "sk-one");
    const std::string before = read_text(store.file);
    EXPECT_EQ(error_of([&] { save("q", "http://10.0.0.1", "sk-two"); }), kKeyNeedsHttps);
    EXPECT_EQ(error_of([&] { save("q", "ftp://x", std::nullopt); }), kNeedsScheme);
    // The refused save of "q" had brought a key, and it must not be left in the vault without a
    // provider.
    EXPECT_EQ(vault.read(kService, "ai-provider:q"), std::nullopt);
    // From here on, writing a key fails. The provider must then not reach the file, or it would be
    // listed without the key the user typed.
    vault.fail(Op::write, kService);
    EXPECT_EQ(error_of([&] {
                  save("q", "https://b.example.com", "sk-two");
              }).rfind("Não foi possível guardar a key no cofre: ", 0),
              0u);
    EXPECT_EQ(read_text(store.file), before);
    // An unreadable vault still lists every provider, without keys.
    vault.fail(Op::read, kService);
    const auto listed = ka::ai_providers_list(store);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].has_key);
}

TEST_F(StoreTest, AnInvalidFileIsReportedAndKept) {
    // Nothing has been saved yet, and opening a file for writing does not create its folders.
    fs::create_directories(store.file.parent_path());
    // The four texts are an empty file, an object instead of a list, a record with fields left
    // out, and a valid list followed by extra text.
    for (const char* bad : {"", "{}", "[{\"id\":\"a\"}]", "[] x"}) {
        std::ofstream(store.file, std::ios::binary) << bad;
        EXPECT_EQ(error_of([&] { ka::ai_providers_list(store); }).rfind("Lista de provedores de IA inválida: ", 0), 0u)
            << bad;
        // Saving has to fail as well, because writing a new list would wipe out the content that
        // could not be read.
        EXPECT_NE(error_of([&] { save("p", "https://a.example.com", std::nullopt); }), "");
        EXPECT_EQ(read_text(store.file), bad);
    }
}

}  // namespace

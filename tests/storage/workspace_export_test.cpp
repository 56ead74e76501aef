#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/base64.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/memory_vault.hpp"
#include "storage/export_file.hpp"
#include "storage/export_secret.hpp"
#include "storage/storage_error.hpp"
#include "storage/workspace_export.hpp"
#include "storage_fixture.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/vault_service.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;
using platform::MemoryVault;

constexpr const char* kNotAnExport = "Este arquivo não é uma exportação de workspaces do Kestrova.";
constexpr const char* kNewer =
    "Este arquivo foi gerado por uma versão mais nova do Kestrova. Atualize o app para importá-lo.";
constexpr const char* kAltered = "O arquivo está corrompido ou foi alterado.";
constexpr const char* kNoWorkspace = "Nenhum workspace para exportar.";
using test_support::kService;
const std::string kAccount(EXPORT_SECRET_ACCOUNT);

json two_workspaces() { return json::array({workspace("a", 2, 1), workspace("b", 0)}); }

BoardLookup no_boards() {
    return [](std::string_view) { return std::optional<json>(); };
}

struct ExportFixture {
    TempDir dir;
    MemoryVault vault;
    fs::path file = dir / "out/trabalho.kestrova";

    void export_now(const json& workspaces, const BoardLookup& boards = no_boards()) {
        workspaces_export(file, workspaces, boards, vault);
    }
    json import_now() { return workspaces_import(file, vault).workspaces; }
    std::string import_error() {
        return error_of([&] { import_now(); });
    }
    json envelope() { return json::parse(*read_file(file)); }
    void put_envelope(const json& envelope) { write_file(file, envelope.dump(2)); }
    std::string secret() { return *vault.read(kService, kAccount); }
};

// Changes one Base64 character without breaking the Base64 (the first
// character of a group carries six whole bits).
std::string flip_first(std::string text) {
    text[0] = text[0] == 'A' ? 'B' : 'A';
    return text;
}

TEST(WorkspaceExport, RoundTripAddsBoardsAndKeepsEverythingElse) {
    ExportFixture f;
    json workspaces = two_workspaces();
    workspaces[1]["taskBoard"] = "sent by the page";
    workspaces[1]["notes"] = json::array({"x"});
    const json board{{"columns", json::array({json{{"id", "c"}, {"name", "A fazer"}, {"final", false}}})},
                     {"cards", json::array()}};
    f.export_now(workspaces,
                 [&](std::string_view id) { return id == "b" ? std::optional<json>(board) : std::nullopt; });

    json expected = workspaces;
    expected[1]["taskBoard"] = board;
    EXPECT_EQ(f.import_now(), expected);
    EXPECT_EQ(mode_of(f.file), 0600u);
    EXPECT_EQ(names_in(f.dir / "out"), std::set<std::string>{"trabalho.kestrova"});
}

TEST(WorkspaceExport, TheFileIsAPrettyEnvelopeInKeyOrder) {
    ExportFixture f;
    f.export_now(two_workspaces());
    const std::string text = *read_file(f.file);
    const json envelope = json::parse(text);
    EXPECT_EQ(text, envelope.dump(2));
    EXPECT_EQ(text.substr(0, 12), "{\n  \"data\": ");
    EXPECT_EQ(text.back(), '}');
    EXPECT_EQ(envelope["format"], "kestrova-workspaces");
    EXPECT_EQ(envelope["version"], 1);
    EXPECT_TRUE(envelope["version"].is_number_integer());
    EXPECT_EQ(base64_decode_canonical(envelope["salt"].get<std::string>())->size(), 16u);
    EXPECT_EQ(base64_decode_canonical(envelope["nonce"].get<std::string>())->size(), 12u);
    // The kid names the secret without giving it away.
    EXPECT_EQ(envelope["kid"], export_kid(f.secret()));
    EXPECT_EQ(envelope["kid"].get<std::string>().size(), 16u);
    EXPECT_EQ(text.find(f.secret()), std::string::npos);

    // The payload as the other side reads it.
    const json payload = json::parse(workspace_export_decrypt(f.secret(), text));
    EXPECT_EQ(payload["app"], "Kestrova");
    // The version the project is built as: a release never says another.
    EXPECT_EQ(payload["appVersion"], KESTROVA_PROJECT_VERSION);
    EXPECT_TRUE(payload["exportedAt"].is_number_unsigned());
    EXPECT_EQ(payload["workspaces"], two_workspaces());
}

TEST(WorkspaceExport, TheSecretIsCreatedOnceInTheVault) {
    ExportFixture f;
    EXPECT_EQ(f.vault.read(kService, kAccount), std::nullopt);
    f.export_now(two_workspaces());
    const std::string secret = f.secret();
    EXPECT_EQ(secret.size(), 64u);
    EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
    const json first = f.envelope();
    f.export_now(two_workspaces());
    EXPECT_EQ(f.secret(), secret);
    const json second = f.envelope();
    // Each export draws a fresh salt and nonce.
    EXPECT_EQ(first["kid"], second["kid"]);
    EXPECT_NE(first["salt"], second["salt"]);
    EXPECT_NE(first["nonce"], second["nonce"]);
    EXPECT_NE(first["data"], second["data"]);
}

TEST(WorkspaceExport, RefusedExportsWriteNothing) {
    ExportFixture f;
    EXPECT_EQ(error_of([&] { f.export_now(json::array()); }), kNoWorkspace);
    EXPECT_EQ(error_of([&] { f.export_now(json::object()); }), kNoWorkspace);
    EXPECT_EQ(error_of([&] { f.export_now(nullptr); }), kNoWorkspace);
    json bad = two_workspaces();
    bad[0]["nodes"][0]["position"].erase("y");
    EXPECT_EQ(error_of([&] { f.export_now(bad); }), "Formato de workspaces inválido.");
    EXPECT_FALSE(fs::exists(f.dir / "out"));
    EXPECT_EQ(error_of([&] { workspaces_export("sem-pasta.kestrova", two_workspaces(), no_boards(), f.vault); }),
              "Pasta de dados inválida.");
    write_file(f.dir / "folder.kestrova" / "inside", "x");
    EXPECT_EQ(error_of([&] { workspaces_export(f.dir / "folder.kestrova", two_workspaces(), no_boards(), f.vault); }),
              "Não foi possível substituir o arquivo " + (f.dir / "folder.kestrova").string() + ": Is a directory");
    EXPECT_EQ(names_in(f.dir.root()), std::set<std::string>{"folder.kestrova"});
}

TEST(WorkspaceExport, ABoardLookupFailureLeavesTheBoardOut) {
    ExportFixture f;
    f.export_now(two_workspaces(), [](std::string_view) -> std::optional<json> { throw std::runtime_error("x"); });
    EXPECT_EQ(f.import_now(), two_workspaces());
}

TEST(WorkspaceExport, AVaultThatFailsStopsTheExport) {
    ExportFixture f;
    f.vault.fail(MemoryVault::Op::read, kService);
    const std::string error = error_of([&] { f.export_now(two_workspaces()); });
    EXPECT_EQ(error.rfind("Não foi possível usar o cofre de credenciais do sistema", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(f.file));
}

TEST(WorkspaceImport, TamperedFilesAreRefused) {
    struct Case {
        const char* label;
        std::function<void(json&)> change;
        std::string expected;
    };
    // A changed kid (a capital letter) has not the form of one: the message names the entry in use.
    const std::string foreign = foreign_export_file("");
    const Case cases[] = {
        {"data changed", [](json& e) { e["data"] = flip_first(e["data"]); }, kAltered},
        {"nonce changed", [](json& e) { e["nonce"] = flip_first(e["nonce"]); }, kAltered},
        {"salt changed", [](json& e) { e["salt"] = flip_first(e["salt"]); }, kAltered},
        {"kid changed", [](json& e) { e["kid"] = flip_first(e["kid"]); }, foreign},
        {"data cut short", [](json& e) { e["data"] = base64_encode(std::vector<std::uint8_t>(15, 1)); }, kAltered},
        {"data empty", [](json& e) { e["data"] = ""; }, kAltered},
        {"salt empty", [](json& e) { e["salt"] = ""; }, kAltered},
        {"version 2", [](json& e) { e["version"] = 2; }, kNewer},
        {"version 1.0", [](json& e) { e["version"] = 1.0; }, kNewer},
        {"version \"1\"", [](json& e) { e["version"] = "1"; }, kNewer},
        {"version missing", [](json& e) { e.erase("version"); }, kNewer},
        {"format other", [](json& e) { e["format"] = "kestrova-boards"; }, kNotAnExport},
        {"format missing and version 2",
         [](json& e) {
             e.erase("format");
             e["version"] = 2;
         },
         kNotAnExport},
        {"salt unpadded", [](json& e) { e["salt"] = e["salt"].get<std::string>().substr(0, 22); }, kNotAnExport},
        {"salt with trailing bits",
         [](json& e) {
             std::string salt = e["salt"];
             salt[21] = salt[21] == 'B' ? 'C' : 'B';  // 16 bytes: the 22nd character keeps four zero bits
             e["salt"] = salt;
         },
         kNotAnExport},
        {"nonce with a line break", [](json& e) { e["nonce"] = e["nonce"].get<std::string>() + "\n"; }, kNotAnExport},
        {"data with a space", [](json& e) { e["data"] = " " + e["data"].get<std::string>(); }, kNotAnExport},
        {"data url-safe alphabet", [](json& e) { e["data"] = "-_-_"; }, kNotAnExport},
        {"nonce a number", [](json& e) { e["nonce"] = 12; }, kNotAnExport},
        {"nonce of 11 bytes", [](json& e) { e["nonce"] = base64_encode(std::vector<std::uint8_t>(11, 0)); },
         kNotAnExport},
        {"nonce of 16 bytes", [](json& e) { e["nonce"] = base64_encode(std::vector<std::uint8_t>(16, 0)); },
         kNotAnExport},
        {"kid a number", [](json& e) { e["kid"] = 5; }, kNotAnExport},
        {"kid missing", [](json& e) { e.erase("kid"); }, kNotAnExport},
        {"top level an array", [](json& e) { e = json::array({e}); }, kNotAnExport},
    };
    ExportFixture f;
    f.export_now(two_workspaces());
    const json original = f.envelope();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        json envelope = original;
        c.change(envelope);
        f.put_envelope(envelope);
        EXPECT_EQ(f.import_error(), c.expected);
    }
    f.put_envelope(original);
    EXPECT_EQ(f.import_now(), two_workspaces());
}

TEST(WorkspaceImport, FilesThatAreNotExports) {
    ExportFixture f;
    for (const std::string text : {"", "not json", "{\"format\":\"kestrova-workspaces\"", "\xff\xfe{}", "null"}) {
        write_file(f.file, text);
        EXPECT_EQ(f.import_error(), kNotAnExport) << text;
    }
    const auto cannot_read = [&](const char* name) {
        return "Não foi possível ler o arquivo " + (f.dir / name).string();
    };
    EXPECT_EQ(error_of([&] { workspaces_import(f.dir / "none.kestrova", f.vault); }),
              cannot_read("none.kestrova") + ": No such file or directory");
    fs::create_directories(f.dir / "folder.kestrova");
    EXPECT_EQ(error_of([&] { workspaces_import(f.dir / "folder.kestrova", f.vault); }),
              cannot_read("folder.kestrova") + ": Is a directory");
}

TEST(WorkspaceImport, SizeLimitIsCheckedBeforeReading) {
    ExportFixture f;
    fs::create_directories(f.file.parent_path());
    { std::ofstream(f.file, std::ios::binary); }
    ASSERT_EQ(::truncate(f.file.c_str(), MAX_IMPORT_FILE_BYTES + 1), 0);  // sparse: nothing to read quickly
    EXPECT_EQ(f.import_error(), "O arquivo é grande demais para ser uma exportação de workspaces.");
    // Exactly the limit is read (and then found not to be an export).
    ASSERT_EQ(::truncate(f.file.c_str(), MAX_IMPORT_FILE_BYTES), 0);
    EXPECT_EQ(f.import_error(), kNotAnExport);
}

TEST(WorkspaceImport, DecryptedContentIsChecked) {
    ExportFixture f;
    const std::string secret = export_secret_get_or_create(f.vault);
    struct Case {
        std::string payload;
        std::string expected;
    };
    const Case cases[] = {
        {"not json", "O conteúdo do arquivo é inválido."},
        {R"({"workspaces":[]})", kNoWorkspace},
        {R"({"app":"Kestrova"})", kNoWorkspace},
        {R"([1])", kNoWorkspace},
        {R"({"workspaces":[{"id":"x"}]})", "Formato de workspaces inválido."},
    };
    for (const auto& c : cases) {
        write_file(f.file, workspace_export_encrypt(secret, c.payload));
        EXPECT_EQ(f.import_error(), c.expected) << c.payload;
    }
    write_file(f.file, workspace_export_encrypt(secret, json{{"workspaces", two_workspaces()}}.dump()));
    EXPECT_EQ(f.import_now(), two_workspaces());
}

TEST(WorkspaceImport, AFileFromAnotherComputerNeedsItsSecret) {
    ExportFixture origin;
    origin.export_now(two_workspaces());
    const std::string kid = origin.envelope()["kid"];
    const std::string foreign = foreign_export_file(kid);
    EXPECT_NE(foreign.find("“workspace-export-key:" + kid + "”"), std::string::npos) << foreign;

    // The user copies the origin's secret into this vault (a pasted line break
    // is fine), under its own id or in place of the one in use.
    for (const std::string& account : {export_secret_account(kid), kAccount}) {
        SCOPED_TRACE(account);
        ExportFixture here;
        write_file(here.file, *read_file(origin.file));
        // No secret here yet: the file is foreign, and importing creates none.
        EXPECT_EQ(here.import_error(), foreign);
        EXPECT_EQ(here.vault.read(kService, kAccount), std::nullopt);
        // A secret of its own does not open it either.
        const std::string own = export_secret_get_or_create(here.vault);
        EXPECT_EQ(here.import_error(), foreign);

        here.vault.write(kService, account, "  " + origin.secret() + "\n");
        EXPECT_EQ(here.import_now(), two_workspaces());
        // Its own secret is still held, under its id.
        EXPECT_EQ(export_secret_for(here.vault, export_kid(own)), own);
    }
}

// The system vault's shape: a keyring that comes and goes or is locked, and a
// private file for the time there is none. Every file made with any key the
// installation held imports wherever the keyring can be reached, a key made
// without it joins it under its own id, and the file then keeps none.
TEST(WorkspaceImport, EveryKeyTheInstallationHeldOpensItsFiles) {
    TempDir dir;
    MemoryVault keyring;
    const fs::path kept = dir / "secrets.json";
    const auto file_of = [&](std::size_t n) { return dir / ("f" + std::to_string(n) + ".kestrova"); };
    const auto kid_of = [&](const fs::path& file) { return json::parse(*read_file(file))["kid"].get<std::string>(); };
    const struct {
        const char* name;
        bool keyring;
        bool locked;
    } rows[] = {
        {"keyring", true, false},       {"no keyring", false, false},           {"keyring again", true, false},
        {"locked keyring", true, true}, {"no keyring once more", false, false}, {"keyring at last", true, false}};
    std::vector<fs::path> made;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row a start of the program: its vault finds the keyring or not.
        platform::FallbackVault vault(
            keyring, [&] { return row.keyring; }, [&] { return kept; }, std::chrono::seconds(0));
        export_secret_keep_aside(vault);
        const fs::path file = file_of(made.size());
        keyring.lock(row.locked);
        if (row.locked) {
            const std::string refused =
                error_of([&] { workspaces_export(file, two_workspaces(), no_boards(), vault); });
            EXPECT_NE(refused.find("Nada foi exportado."), std::string::npos) << refused;
            EXPECT_FALSE(fs::exists(file));
            keyring.lock(false);
        }
        workspaces_export(file, two_workspaces(), no_boards(), vault);
        made.push_back(file);
        for (const auto& earlier : made)
            if (row.keyring || kid_of(earlier) == kid_of(file))
                EXPECT_EQ(workspaces_import(earlier, vault).workspaces, two_workspaces()) << earlier;
    }
    EXPECT_FALSE(fs::exists(kept));
    for (const auto& file : made)
        EXPECT_TRUE(keyring.read(kService, export_secret_account(kid_of(file))).has_value()) << file;
    // The keyring's key is the one in use again.
    EXPECT_EQ(kid_of(made.back()), kid_of(made.front()));
}

// A key an earlier build made lives only under the name in use: its files
// import, and it is kept under its id from then on, so a key put in its place
// by hand (as a second computer's) loses nothing.
TEST(WorkspaceImport, AKeyHeldOnlyUnderTheNameInUseIsKeptByItsId) {
    ExportFixture f;
    f.vault.write(kService, kAccount, std::string(64, 'a'));
    f.export_now(two_workspaces());
    const std::string kid = f.envelope()["kid"];
    EXPECT_EQ(kid, export_kid(std::string(64, 'a')));
    EXPECT_EQ(f.vault.read(kService, export_secret_account(kid)), std::string(64, 'a'));
    f.vault.write(kService, kAccount, std::string(64, 'b'));
    EXPECT_EQ(f.import_now(), two_workspaces());
}

TEST(ExportFile, KeyAndAssociatedData) {
    EXPECT_EQ(export_associated_data("0123456789abcdef"), "kestrova-workspaces:1:0123456789abcdef");
    const std::vector<std::uint8_t> salt(16, 7);
    EXPECT_EQ(workspace_export_key("segredo", salt), workspace_export_key("  segredo\n", salt));
    EXPECT_NE(workspace_export_key("segredo", salt), workspace_export_key("segredo2", salt));
    EXPECT_NE(workspace_export_key("segredo", salt), workspace_export_key("segredo", std::vector<std::uint8_t>(16, 8)));
    EXPECT_EQ(export_kid("segredo"), export_kid(" segredo "));
    EXPECT_NE(export_kid("segredo"), export_kid("segredo2"));
}

// HKDF-SHA-256 written out with HMAC, to pin the algorithm and the info text
// that every installation must share.
TEST(ExportFile, KeyIsHkdfSha256WithTheFixedInfo) {
    const std::string secret = "segredo";
    const std::vector<std::uint8_t> salt{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    unsigned char prk[32];
    unsigned int length = 0;
    HMAC(EVP_sha256(), salt.data(), static_cast<int>(salt.size()),
         reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), prk, &length);
    const std::string block = std::string("kestrova workspace export v1") + '\x01';
    unsigned char okm[32];
    HMAC(EVP_sha256(), prk, 32, reinterpret_cast<const unsigned char*>(block.data()), block.size(), okm, &length);
    std::array<std::uint8_t, 32> expected{};
    std::copy(okm, okm + 32, expected.begin());
    EXPECT_EQ(workspace_export_key(secret, salt), expected);
}

// A file made by the first version of the format: every later version must
// open it (with the same secret).
TEST(ExportFile, AFileOfTheFirstVersionStillOpens) {
    const std::string file = R"({
  "data": "/EOM21t+j1M48aFvR4EWvvclgqQnsb+mujixWg1LuZLwrDXU1G6EEqqOsgAcy7tolhiIHLhrLwEeS5ag/HPhkwRgKveWH6/fGSasHytJNPuIry9zlTRl+/KJvHgLtS1PKFEXToK+MZh6RDAXA2p25+PiG1pobBG1XOqw+ArJoiuj2gs6eQn+NP2SLcPQuI4puKl3jGvgv2cDbzhtboXKFldrBW2V",
  "format": "kestrova-workspaces",
  "kid": "cede57bd6d28ef38",
  "nonce": "ezdvnCYuf8VXjC0g",
  "salt": "zkiTpVtXsRK/mQgGFX3g1A==",
  "version": 1
})";
    EXPECT_EQ(export_kid("segredo de teste"), "cede57bd6d28ef38");
    EXPECT_EQ(workspace_export_decrypt("segredo de teste", file),
              R"({"app":"Kestrova","appVersion":"0.1.0","exportedAt":1700000000000,)"
              R"("workspaces":[{"edges":[],"id":"w","instructions":"","name":"Projeto","nodes":[]}]})");
}

// The export adds one level around the workspaces; whatever the import could
// not read back is refused before anything is written.
TEST(WorkspaceExport, OnlyWhatTheImportCanReadBackIsExported) {
    ExportFixture f;
    json deepest = two_workspaces();
    deepest[0]["theme"] = nested(124);  // 127 levels in the file: payload, list, workspace, member
    f.export_now(deepest);
    EXPECT_EQ(f.import_now(), deepest);

    json deeper = two_workspaces();
    deeper[0]["theme"] = nested(125);
    fs::remove(f.file);
    EXPECT_EQ(error_of([&] { f.export_now(deeper); }),
              "Os workspaces têm níveis de aninhamento demais para serem importados de volta (o limite é 127); nada "
              "foi exportado.");
    EXPECT_FALSE(fs::exists(f.file));
}

// An export never replaces the program's own files, however the path is spelled.
TEST(WorkspaceExport, ATargetInsideTheDataFoldersIsRefused) {
    TempHome home;
    MemoryVault vault;
    const fs::path app = home.data() / "com.kestrova.workspace";
    write_file(app / "workspaces.json", "salvo");
    fs::create_directories(home.root() / "atalho");
    fs::create_symlink(app, home.root() / "atalho" / "dados");
    const fs::path refused[] = {
        app / "workspaces.json",
        app / "workspaces.backup.json",
        app / "workspace-history" / ".." / "workspaces.json",
        home.root() / "atalho" / "dados" / "workspaces.json",
        home.data() / "Kestrova" / "pg" / "export.kestrova",
    };
    for (const auto& target : refused) {
        SCOPED_TRACE(target.string());
        EXPECT_EQ(error_of([&] { workspaces_export(target, two_workspaces(), no_boards(), vault); }),
                  "Escolha um destino fora das pastas de dados do Kestrova: a exportação não pode substituir os dados "
                  "do programa.");
    }
    EXPECT_EQ(read_file(app / "workspaces.json"), "salvo");
    EXPECT_FALSE(fs::exists(app / "workspaces.backup.json"));
    workspaces_export(home.root() / "Kestrova-copia.kestrova", two_workspaces(), no_boards(), vault);
    EXPECT_TRUE(fs::exists(home.root() / "Kestrova-copia.kestrova"));
}

// Opening a pipe for reading waits for a writer: a named pipe given as the
// file is refused at once instead of holding a task thread for ever.
TEST(WorkspaceImport, APipeIsRefusedWithoutWaiting) {
    ExportFixture f;
    const fs::path pipe = f.dir / "pipe.kestrova";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto imported = std::async(std::launch::async, [&] { return error_of([&] { workspaces_import(pipe, f.vault); }); });
    if (imported.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Let the stuck open go before failing, so the test program can end.
        const int writer = ::open(pipe.c_str(), O_WRONLY);
        ::close(writer);
        FAIL() << "the import waited on the pipe";
    }
    EXPECT_EQ(imported.get(), "Não foi possível ler o arquivo " + pipe.string() +
                                  ": não é um arquivo comum (é um pipe, soquete ou dispositivo).");
}

// A workspace "a" whose API card "Pedidos" sends a bearer token and whose
// database card "vendas" logs in as "ana", both as the page holds them.
json with_card_secrets(const std::string& token, const std::string& password) {
    json w = workspace("a");
    w["apis"] = {{{"id", "p1"},
                  {"name", "Pedidos"},
                  {"headers", json::array()},
                  {"auth", {{"kind", "bearer"}, {"token", token}, {"user", ""}, {"password", ""}, {"header", ""}}}}};
    w["databases"] = {{{"id", "d1"}, {"alias", "vendas"}, {"user", "ana"}, {"password", password}}};
    return json::array({w});
}

// An export whose cards' secrets the page lacks: what the vault gives goes in
// the file; what it cannot give is named before the user takes the file away,
// recorded in the file for readers that know it (older ones pass it by), and
// named again by the import.
TEST(WorkspaceExport, CardSecretsTheKeyringCannotGiveAreNamedInTheWarningTheFileAndItsImport) {
    constexpr const char* kBoth = "\"Pedidos\" (workspace \"Projeto a\"), \"vendas\" (workspace \"Projeto a\")";
    const struct {
        const char* name;
        bool keyring;           // a keyring answers at the export
        bool pending;           // the page lacks the secrets (a load could not read them)
        bool file_keeps_token;  // the private file kept the token while there was no keyring
        json sent;
        json exported;
        const char* named;  // the cards named, "" for none
    } rows[] = {
        {"keyring holds what the page lacks", true, true, false, with_card_secrets("", ""),
         with_card_secrets("tok-1", "pw-1"), ""},
        {"keyring answers, nothing pending", true, false, false, with_card_secrets("", ""), with_card_secrets("", ""),
         ""},
        {"no keyring", false, false, false, with_card_secrets("", ""), with_card_secrets("", ""), kBoth},
        {"no keyring, the file keeps the token", false, false, true, with_card_secrets("", ""),
         with_card_secrets("tok-0", ""), "\"vendas\" (workspace \"Projeto a\")"},
        {"no keyring, the page holds them", false, false, false, with_card_secrets("tok-2", "pw-2"),
         with_card_secrets("tok-2", "pw-2"), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        MemoryVault keyring;
        keyring.write(kService, "api-card:a:p1", R"({"password":"","token":"tok-1"})");
        keyring.write(kService, "database-card:a:d1", R"({"password":"pw-1"})");
        platform::FallbackVault vault(
            keyring, [&] { return row.keyring; }, [&] { return dir / "secrets.json"; }, std::chrono::seconds(0));
        if (row.file_keeps_token) vault.write(kService, "api-card:a:p1", R"({"password":"","token":"tok-0"})");
        const std::set<std::string> unread =
            row.pending ? std::set<std::string>{"api-card:a:p1", "database-card:a:d1"} : std::set<std::string>{};
        const fs::path file = dir / "out.kestrova";

        const std::string warning = workspaces_export(file, row.sent, no_boards(), vault, unread);
        const std::string named = row.named;
        EXPECT_EQ(warning, named.empty() ? ""
                                         : "O arquivo foi salvo sem as senhas e os tokens destes cards, que o "
                                           "chaveiro do sistema não entregou: " +
                                               named +
                                               ". Para levá-los, exporte de novo com o chaveiro do sistema disponível "
                                               "e desbloqueado.");
        const json payload =
            json::parse(workspace_export_decrypt(export_secret_get_or_create(vault), *read_file(file)));
        EXPECT_EQ(payload["workspaces"], row.exported);
        EXPECT_EQ(payload.contains("cardSecretsMissing"), !named.empty()) << payload.dump();

        const ImportedWorkspaces imported = workspaces_import(file, vault);
        EXPECT_EQ(imported.workspaces, row.exported);
        EXPECT_EQ(imported.warning, named.empty() ? ""
                                                  : "Este arquivo foi exportado sem as senhas e os tokens destes "
                                                    "cards, porque o chaveiro do computador de origem não os "
                                                    "entregou: " +
                                                        named + ". Preencha-os de novo nos cards.");
    }
}

// Without a keyring, a file made with the keyring's key is refused for want
// of the keyring, not as another installation's; with the keyring, a file of
// another installation still is.
TEST(WorkspaceImport, AFileWhoseKeyIsInTheKeyringThatCannotBeReachedSaysSo) {
    TempDir dir;
    MemoryVault keyring;
    const fs::path file = dir / "out.kestrova";
    bool reachable = true;
    platform::FallbackVault vault(
        keyring, [&] { return reachable; }, [&] { return dir / "secrets.json"; }, std::chrono::seconds(0));
    workspaces_export(file, two_workspaces(), no_boards(), vault);
    const std::string kid = json::parse(*read_file(file))["kid"];

    TempDir elsewhere;
    MemoryVault other_keyring;
    reachable = false;
    const struct {
        const char* name;
        platform::Vault& keyring;
        bool reachable;
        std::string refusal;
    } rows[] = {
        {"this installation without its keyring", keyring, false,
         "A chave que abre este arquivo não está entre os segredos que o Kestrova guarda fora do chaveiro do "
         "sistema, e o chaveiro do sistema, onde ela fica, não pode ser acessado agora. Abra o Kestrova com o "
         "chaveiro do sistema disponível e importe de novo. Nada foi importado."},
        {"another installation with its keyring", other_keyring, true, foreign_export_file(kid)},
        {"this installation with its keyring", keyring, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        platform::FallbackVault start(
            row.keyring, [&] { return row.reachable; }, [&] { return elsewhere / "secrets.json"; },
            std::chrono::seconds(0));
        EXPECT_EQ(error_of([&] { workspaces_import(file, start); }), row.refusal);
    }
}

}  // namespace
}  // namespace kestrova::storage

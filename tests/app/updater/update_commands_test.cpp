/*
 * Runs the update check and the install against a local HTTPS server that serves a manifest, its
 * signature and an archive, then looks at the answers, the channel messages and the files on disk.
 * A check fills a PendingUpdate slot and an install reads it, so the tests publish, check and
 * install in that order. The UpdateCommands fixture turns install errors into texts so that
 * refusals can be compared word for word. The InstallFolder tests go without server and signatures
 * and call install_folder_update directly, to observe the order of swap, clean-up and start.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_commands.hpp"
#include "app/channel.hpp"
#include "app/commands/command_table.hpp"
#include "app/commands/dispatcher.hpp"
#include "app/pending_update.hpp"
#include "app/updater/install_folder.hpp"
#include "app/updater/program_relaunch.hpp"
#include "app/updater/update_error.hpp"
#include "app/updater/update_flow.hpp"
#include "app/updater/updater.hpp"
#include "base/user_error.hpp"
#include "release_fixture.hpp"
#include "tests/app/dispatcher_recording_frontend.hpp"
#include "tests/platform/temp_home.hpp"
#include "tests/support/rename_exchange_refused.hpp"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::Bytes;

// The updater adds this path and the signature's to the endpoint, which settings() gives as the
// bare base address. The archive's address, by contrast, travels inside the manifest.
constexpr const char* kManifestPath = "/download/latest.json";
constexpr const char* kManifestSignaturePath = "/download/latest.json.minisig";
constexpr const char* kArchivePath = "/releases/kestrova-linux-x86_64.tar.gz";

// Returns its argument, so the server member can have its folder made within its own initialiser,
// before the constructor body runs.
fs::path created(const fs::path& dir) {
    fs::create_directories(dir);
    return dir;
}

class UpdateCommands : public ::testing::Test {
protected:
    UpdateCommands() {
        // The slot for handlers reached through the dispatcher. It is a different object from the
        // `pending` member that check() and install() pass directly, so filling one leaves the
        // other empty.
        app.manage(std::make_shared<PendingUpdate>());
        testing::program_folder(prefix, "0.1.0");
        home.set("KESTROVA_TEST_MARKER", (home.root() / "marker").string());
    }

    // Builds new settings on each call, so a case may alter its copy without touching later ones.
    // The relaunch callback just records the path, which lets an install return to the test
    // instead of replacing its process. The last field names the file that remembers the newest
    // accepted manifest date from one check to the next.
    UpdaterSettings settings() {
        return {server.base_url(),
                key.public_key(),
                "0.1.0",
                "linux-x86_64",
                server.certificate(),
                prefix,
                [this](const fs::path& program) { relaunched.push_back(program); },
                home.root() / "data" / "update-manifest-date"};
    }

    // Publishes the program folder of `version` and a signed manifest
    // offering it; the archive is signed for `signed_version` (by default
    // its own).
    Bytes publish(const std::string& version, bool chunked = false, testing::SignOptions sign = {},
                  std::optional<std::string> signed_version = std::nullopt) {
        // Built directly under the home's root and not under opt, because tests count the entries
        // beside the prefix and expect the prefix alone.
        const auto folder = testing::program_folder(home.root() / ("build-" + version), version);
        Bytes archive = testing::tar_of(folder, home.root() / ("release-" + version + ".tar.gz"));
        server.route(kArchivePath, 200, archive, chunked);
        // Overwrites a trusted comment set by the caller. With version "0.2.0" and signed_version
        // "0.0.9" the archive holds 0.2.0 but its signature says 0.0.9.
        sign.trusted_comment = testing::signed_as(signed_version.value_or(version));
        // The archive's signature is part of the manifest text, so the archive is signed first and
        // serve_manifest then signs the text that contains it.
        serve_manifest(testing::manifest(version, server.base_url() + kArchivePath, key.sign(archive, sign)));
        return archive;
    }

    // Serves `text` as the manifest, with its signature by `signer`.
    void serve_manifest(const std::string& text, const testing::SigningKey* signer = nullptr) {
        // The bytes served and the bytes signed are the same text. A test that wants them to
        // disagree replaces the manifest route afterwards and leaves this signature in place.
        server.route_text(kManifestPath, 200, text);
        server.route_text(
            kManifestSignaturePath, 200,
            (signer ? *signer : key)
                .signature_file(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    }

    std::string check() { return update_check(pending, settings()); }

    // The error text of update_install, or "" when it installed.
    std::string install() {
        // A new id for each install, starting at 1, lets messages() tell this run's sends from
        // those of earlier installs, which stay in the frontend.
        Channel channel(frontend, {1, ++channel_id});
        try {
            // Success is the JSON text null. Another answer becomes a text of its own, so it
            // cannot pass for the empty string that means "installed".
            return update_install(pending, channel, [this] { ++cleanups; }) == "null" ? "" : "unexpected answer";
        } catch (const UserError& e) {
            return e.what();
        }
    }

    // The messages of the last install's channel.
    std::vector<json> messages() {
        std::vector<json> out;
        for (const auto& send : frontend.sends())
            if (send.ref.id == channel_id) out.push_back(json::parse(std::get<std::string>(send.message)));
        return out;
    }

    // Reads the file again on each call, so it tells what lies in the prefix now, whatever the
    // updater reported.
    std::string installed_version() { return testing::read_text(prefix / "share" / "kestrova" / "version"); }

    // The order of these members matters: prefix and the server's folder are derived from home,
    // and app is built from frontend, so each must be declared after what it uses.
    TempHome home;
    fs::path prefix = home.root() / "opt" / "kestrova";
    testing::ReleaseServer server{created(home.root() / "site")};
    testing::SigningKey key;
    testing::RecordingFrontend frontend;
    AppHandle app{frontend};
    PendingUpdate pending;
    std::vector<fs::path> relaunched;
    int cleanups = 0;  // exit clean-ups run before an install
    std::uint64_t channel_id = 0;
};

TEST_F(UpdateCommands, AFoundUpdateIsAnsweredAndKept) {
    publish("0.2.0");
    EXPECT_EQ(check(), R"({"notes":"Correções e melhorias.","version":"0.2.0"})");
    ASSERT_TRUE(pending.offer.update);
    EXPECT_EQ(pending.offer.update->version(), "0.2.0");

    // A check neither downloads the archive nor judges its signature, so "sig" and this address
    // are enough to be offered. Absent notes come back as null, and the newer offer takes the
    // place of 0.2.0.
    serve_manifest(testing::manifest("0.3.0", "https://x/a", "sig", nullptr));
    EXPECT_EQ(check(), R"({"notes":null,"version":"0.3.0"})");
}

// Each answer that offers nothing newer replaces a kept update with nothing.
TEST_F(UpdateCommands, NothingNewerEmptiesTheSlot) {
    struct Case {
        const char* label;
        int status;
        std::string body;
    };
    const Case cases[] = {
        {"no content", 204, ""},
        {"same version", 200, testing::manifest("0.1.0", "https://x/a", "sig")},
        {"older version", 200, testing::manifest("0.0.9", "https://x/a", "sig")},
        {"newer only as a pre-release of this one", 200, testing::manifest("0.1.0-rc.1", "https://x/a", "sig")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Fills the slot again for each case and puts the 0.2.0 manifest back. Without it, every
        // case after the first would start with an empty slot and prove nothing.
        publish("0.2.0");
        ASSERT_NE(check(), "null");
        if (c.status == 204)
            server.route(kManifestPath, 204);
        else
            serve_manifest(c.body);
        EXPECT_EQ(check(), "null");
        EXPECT_FALSE(pending.offer.update);
    }
}

TEST_F(UpdateCommands, AFailedCheckKeepsTheEarlierUpdate) {
    struct Case {
        const char* label;
        std::function<void(UpdaterSettings&)> setup;
        std::string error_start;
    };
    const Case cases[] = {
        {"server error", [&](UpdaterSettings&) { server.route_text(kManifestPath, 500, "boom"); },
         "O servidor de atualizações respondeu 500 Internal Server Error"},
        {"not a manifest", [&](UpdaterSettings&) { serve_manifest("<html>"); },
         "O manifesto de atualização é inválido"},
        {"no build for this platform",
         [&](UpdaterSettings&) {
             // Signed with the right key, so the refusal comes from the empty platform list and
             // not from the signature.
             serve_manifest(R"({"version":"0.4.0","pub_date":"2025-01-31T12:00:00Z","platforms":{}})");
         },
         "A versão 0.4.0 não foi publicada para linux-x86_64."},
        {"manifest without its signature", [&](UpdaterSettings&) { server.route(kManifestSignaturePath, 404); },
         "O servidor de atualizações respondeu 404 Not Found para https://127.0.0.1:"},
        {"manifest signed by another key",
         [&](UpdaterSettings&) {
             // The signature does match the text; just the key differs, and the error has to say
             // so rather than report a mismatch.
             const testing::SigningKey other;
             serve_manifest(testing::manifest("0.4.0", "https://x/a", "sig"), &other);
         },
         "A atualização foi assinada com uma chave diferente da desta versão."},
        // The signature of the genuine manifest under one with other notes,
        // another address or a higher version.
        {"notes altered",
         [&](UpdaterSettings&) {
             const std::string genuine = testing::manifest("0.4.0", "https://x/a", "sig");
             serve_manifest(genuine);
             // Goes straight to the route, because serve_manifest would sign the altered text and
             // so make it genuine.
             server.route_text(kManifestPath, 200, testing::manifest("0.4.0", "https://x/a", "sig", "Outras notas."));
         },
         "A assinatura da atualização não confere."},
        {"address altered",
         [&](UpdaterSettings&) {
             serve_manifest(testing::manifest("0.4.0", "https://x/a", "sig"));
             server.route_text(kManifestPath, 200, testing::manifest("0.4.0", "https://x/b", "sig"));
         },
         "A assinatura da atualização não confere."},
        {"version raised",
         [&](UpdaterSettings&) {
             serve_manifest(testing::manifest("0.4.0", "https://x/a", "sig"));
             server.route_text(kManifestPath, 200, testing::manifest("9.9.9", "https://x/a", "sig"));
         },
         "A assinatura da atualização não confere."},
        {"certificate not trusted", [](UpdaterSettings& s) { s.ca_file.reset(); }, "Não foi possível baixar"},
        {"endpoint unreachable", [](UpdaterSettings& s) { s.endpoint = "https://127.0.0.1:1"; },
         "Não foi possível baixar"},
        {"plain HTTP endpoint", [](UpdaterSettings& s) { s.endpoint = "http://127.0.0.1:1"; },
         "O endereço de atualização"},
        {"broken public key", [](UpdaterSettings& s) { s.pubkey = "x"; },
         "A chave pública de atualização desta versão é inválida."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        publish("0.2.0");
        ASSERT_NE(check(), "null");
        // Taken after the good check, so a changed endpoint, certificate or key affects just the
        // check that must fail. Changes made on the server are undone by the next round's publish.
        auto s = settings();
        c.setup(s);
        try {
            update_check(pending, s);
            ADD_FAILURE() << "the check did not fail";
        } catch (const UserError& e) {
            // Compares the start alone, since some messages go on with details that vary, such as
            // the server's port.
            EXPECT_TRUE(std::string(e.what()).starts_with(c.error_start)) << e.what();
        }
        // The earlier offer and the failure are kept side by side: the update stays in the slot,
        // while failed_check holds the text that makes an install refuse until a check answers
        // again.
        ASSERT_TRUE(pending.offer.update);
        EXPECT_EQ(pending.offer.update->version(), "0.2.0");
        EXPECT_FALSE(pending.offer.failed_check.empty());
    }
}

// A manifest signed long ago and served again would hide every release
// after it: one older than the newest this install accepted is refused.
TEST_F(UpdateCommands, AManifestOlderThanOneAcceptedIsRefused) {
    const fs::path record = settings().manifest_record;
    // Serves a signed manifest with the given date and gives back the answer or the error text, so
    // that accepted and refused manifests fit one table column.
    const auto dated = [&](const char* version, const nlohmann::json& pub_date) {
        serve_manifest(testing::manifest(version, "https://x/a", "sig", nullptr, pub_date));
        try {
            return check();
        } catch (const UserError& e) {
            return std::string(e.what());
        }
    };
    EXPECT_EQ(dated("0.3.0", "2025-03-01T10:00:00Z"), R"({"notes":null,"version":"0.3.0"})");
    EXPECT_EQ(testing::read_text(record), "2025-03-01T10:00:00Z\n");
    EXPECT_EQ(fs::status(record).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    struct Case {
        const char* label;
        const char* version;
        nlohmann::json pub_date;
        std::string answer;
        const char* recorded;
    };
    // The cases share one record and run in order. 28 February lies before the recorded 1 March
    // and is refused even though 0.4.0 is newer; an equal date passes. The last case moves the
    // record to 1 April although it offers nothing, so a row added after it would be measured
    // against April.
    const Case cases[] = {
        {"an older manifest of a newer version", "0.4.0", "2025-02-28T23:59:59Z",
         "O manifesto de atualização é de 2025-02-28T23:59:59Z, mais antigo que o de 2025-03-01T10:00:00Z que este "
         "Kestrova já aceitou: o servidor pode estar entregando uma publicação antiga.",
         "2025-03-01T10:00:00Z"},
        {"the same manifest again", "0.3.0", "2025-03-01T10:00:00Z", R"({"notes":null,"version":"0.3.0"})",
         "2025-03-01T10:00:00Z"},
        {"no date", "0.3.0", nullptr, R"(O manifesto de atualização é inválido: manifesto sem o texto "pub_date".)",
         "2025-03-01T10:00:00Z"},
        {"a date of another form", "0.3.0", "1 de março de 2025",
         R"(O manifesto de atualização é inválido: "pub_date" não é uma data como 2025-01-31T12:00:00Z: "1 de março de 2025".)",
         "2025-03-01T10:00:00Z"},
        {"a newer manifest of the running version", "0.1.0", "2025-04-01T00:00:00Z", "null", "2025-04-01T00:00:00Z"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(dated(c.version, c.pub_date), c.answer);
        // Checked after refusals too: a manifest that is turned down must leave the recorded date
        // as it was.
        EXPECT_EQ(testing::read_text(record), std::string(c.recorded) + "\n");
    }
    // A record that is not a date holds none.
    testing::write_file(record, "estragado");
    // 1 January would be refused against the 1 April recorded before. With the record unreadable
    // it is accepted, and its date is written as the new record.
    EXPECT_EQ(dated("0.3.0", "2025-01-01T00:00:00Z"), R"({"notes":null,"version":"0.3.0"})");
    EXPECT_EQ(testing::read_text(record), "2025-01-01T00:00:00Z\n");
}

// After a failed check the update an earlier one found stays, but an install
// acts only on what the last check offered; a check that answers again
// brings it back.
TEST_F(UpdateCommands, InstallAfterAFailedCheckDoesNotTakeTheEarlierOffer) {
    publish("0.2.0");
    ASSERT_NE(check(), "null");
    server.route_text(kManifestPath, 500, "boom");
    EXPECT_THROW(check(), UserError);
    // The slot still holds 0.2.0, yet the install stops before any message and quotes the failed
    // check's own error in the middle of its text.
    EXPECT_EQ(install(),
              "A última busca por atualizações falhou, e a versão oferecida antes só é instalada quando uma busca a "
              "confirma. O servidor de atualizações respondeu 500 Internal Server Error para " +
                  server.base_url() + kManifestPath + ". Feche e abra o Kestrova para buscar de novo.");
    EXPECT_TRUE(messages().empty());
    EXPECT_EQ(installed_version(), "0.1.0");

    // Also replaces the manifest route that was answering 500, so the next check succeeds and
    // clears the way for the install.
    publish("0.2.0");
    ASSERT_NE(check(), "null");
    EXPECT_EQ(install(), "");
    EXPECT_EQ(installed_version(), "0.2.0");
}

TEST_F(UpdateCommands, InstallWithNothingPendingFails) {
    EXPECT_EQ(install(), "Nenhuma atualização disponível.");
    server.route(kManifestPath, 204);
    EXPECT_EQ(check(), "null");
    // A check that answered with nothing is not a failed one, so the text is the same as before
    // any check.
    EXPECT_EQ(install(), "Nenhuma atualização disponível.");
    EXPECT_TRUE(messages().empty());
}

// The table's row reaches the handler with the managed state and the channel.
TEST_F(UpdateCommands, TheCommandTableRunsUpdateInstall) {
    CommandTable table;
    table.add(app_commands([](const AppHandle&) {}));
    Dispatcher dispatcher(std::move(table), app, 1);
    // The managed slot was never filled, so the expected reply is the refusal that install() gets
    // for an empty slot. That shows the call went all the way to the handler.
    dispatch_call(dispatcher,
                  Request{"update_install", json{{"onEvent", "__CHANNEL__:9"}}, Responder(frontend, {7, 1})});
    const Reply reply = frontend.wait_reply(1);
    EXPECT_FALSE(reply.ok);
    EXPECT_EQ(reply.text, "Nenhuma atualização disponível.");
}

// The parameter tells whether the archive is sent in chunks without a length (true) or with its
// length declared (false).
class UpdateDownload : public UpdateCommands, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateDownload, ReportsEachChunkThenInstallsAndStartsTheNewProgram) {
    const bool chunked = GetParam();
    const Bytes archive = publish("0.2.0", chunked);
    ASSERT_NE(check(), "null");
    EXPECT_EQ(install(), "");

    const auto sent = messages();
    ASSERT_GE(sent.size(), 3u);  // the archive is far larger than one chunk
    std::uint64_t last = 0;
    // Stops before the last message, which is checked apart as "installing". Because `last` starts
    // at 0 and each value must exceed it, even the first message reports bytes, and the final one
    // must equal the archive's size.
    for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
        EXPECT_EQ(sent[i]["type"], "progress");
        EXPECT_GT(sent[i]["received"].get<std::uint64_t>(), last);
        last = sent[i]["received"];
        // Without a declared length the total is unknown, and the message carries null instead of
        // a number.
        EXPECT_EQ(sent[i]["total"], chunked ? json(nullptr) : json(archive.size()));
    }
    EXPECT_EQ(last, archive.size());
    EXPECT_EQ(sent.back(), json({{"type", "installing"}}));

    EXPECT_EQ(installed_version(), "0.2.0");
    // The updater hands over the resolved path, so the expected one is made canonical too; the two
    // would differ if the temporary folder were reached through a link.
    EXPECT_EQ(relaunched, std::vector<fs::path>{fs::canonical(prefix) / "bin" / "kestrova"});
    EXPECT_EQ(cleanups, 1);
    // Neither the unpacked nor the old folder is left beside the program.
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix.parent_path()), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Transfer, UpdateDownload, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Chunked" : "WithLength"; });

TEST_F(UpdateCommands, DownloadFailuresInstallNothing) {
    struct Case {
        const char* label;
        std::function<void()> publish_it;
        const char* error;
    };
    const Case cases[] = {
        {"signature of other bytes",
         [&] {
             const Bytes archive = publish("0.2.0");
             // One byte shorter than what was signed. The transfer itself succeeds, and the
             // failure appears when the signature is checked over the received bytes.
             server.route(kArchivePath, 200, Bytes(archive.begin(), archive.end() - 1));
         },
         "Falha ao baixar a atualização: A assinatura da atualização não confere."},
        {"archive missing",
         [&] {
             publish("0.2.0");
             server.route(kArchivePath, 404);
         },
         "Falha ao baixar a atualização: `Download request failed with status: 404 Not Found`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.publish_it();
        ASSERT_NE(check(), "null");
        EXPECT_EQ(install(), c.error);
        // Progress may have been reported before the failure, but "installing" must not have been.
        // For the missing archive there may be no message at all, and the loop then passes.
        for (const auto& message : messages()) EXPECT_EQ(message["type"], "progress");
        EXPECT_EQ(installed_version(), "0.1.0");
        EXPECT_TRUE(relaunched.empty());
        // A failed download leaves the offer in place, so the user can try again without another
        // check.
        EXPECT_TRUE(pending.offer.update);
    }
}

// The archive's signature and its trusted comment come with the manifest: a
// genuine archive of another version under a manifest that offers 0.2.0 (the
// installed one, an older one, a later one), or a comment the signature does
// not bind, is refused before a byte of the archive arrives.
TEST_F(UpdateCommands, AnArchiveSignedForAnotherVersionIsRefusedBeforeTheDownload) {
    const auto other = [](const char* version) {
        return std::string("Falha ao baixar a atualização: O pacote foi assinado como \"kestrova ") + version +
               " linux-x86_64\", e não como \"kestrova 0.2.0 linux-x86_64\", a versão que o manifesto anuncia.";
    };
    struct Case {
        const char* label;
        std::function<void()> publish_it;
        std::string error;
    };
    // In the first three cases the signature and its comment belong together and just the version
    // named in the comment is wrong. In the last, shown_comment puts a text in the signature file
    // that differs from the signed one.
    const Case cases[] = {
        {"archive signed for the running version", [&] { publish("0.2.0", false, {}, "0.1.0"); }, other("0.1.0")},
        {"older archive replayed", [&] { publish("0.2.0", false, {}, "0.0.9"); }, other("0.0.9")},
        {"archive of a later version", [&] { publish("0.2.0", false, {}, "0.3.0"); }, other("0.3.0")},
        {"trusted comment altered", [&] { publish("0.2.0", false, {.shown_comment = "timestamp:1"}); },
         "Falha ao baixar a atualização: O comentário confiável da assinatura não confere."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        c.publish_it();
        // The check still offers 0.2.0: the archive's signature comment is judged by the install,
        // not here.
        ASSERT_NE(check(), "null");
        EXPECT_EQ(install(), c.error);
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(installed_version(), "0.1.0");
        EXPECT_TRUE(relaunched.empty());
        EXPECT_TRUE(pending.offer.update);
    }
}

// Installs the updater must not replace are told so before any download
// (no progress message), keep their files and the update pending; once the
// folder is the program's own again, a second try downloads anew and installs.
TEST_F(UpdateCommands, AnInstallItCannotReplaceIsRefusedBeforeTheDownload) {
    const auto list = prefix / "share" / "kestrova" / "installed-files";
    // Kept to be written back after the list is removed further down.
    const std::string listed = testing::read_text(list);
    struct Case {
        const char* label;
        fs::path added;  // below the prefix; a folder when it ends in '/'
        std::string error_part;
    };
    // The error names the topmost path that is not the program's own: for lib/libother.so that is
    // lib, and for node_modules/other/index.js it is node_modules/other. The closing parenthesis
    // in the expected text makes sure that nothing deeper is named.
    const Case cases[] = {
        {"another program's file deep down", "share/kestrova/runtime/scripts/node_modules/other/index.js",
         "guarda outros arquivos além do Kestrova (share/kestrova/runtime/scripts/node_modules/other)"},
        {"a shared prefix", "lib/libother.so", "guarda outros arquivos além do Kestrova (lib)"},
        {"an empty folder of its own", "share/kestrova/cache/",
         "guarda outros arquivos além do Kestrova (share/kestrova/cache)"},
        {"the system's package", "share/kestrova/package-managed",
         "Este Kestrova veio de um pacote do sistema, que só o gerenciador de pacotes atualiza"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const fs::path added = prefix / c.added;
        if (c.added.string().ends_with('/'))
            fs::create_directories(added);
        else
            testing::write_file(added, "x");
        const Bytes archive = publish("0.2.0");
        ASSERT_NE(check(), "null");
        const std::string error = install();
        EXPECT_TRUE(error.starts_with("Falha ao instalar a atualização: ")) << error;
        EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
        EXPECT_TRUE(messages().empty());
        EXPECT_EQ(installed_version(), "0.1.0");
        EXPECT_TRUE(fs::exists(added));
        EXPECT_TRUE(pending.offer.update);
        // The clean-up stops what the running program is doing, so a refused install must not have
        // reached it.
        EXPECT_EQ(cleanups, 0);
        // The first component of the added path is "share" or "lib", so that whole tree goes, and
        // the 0.1.0 folder is then laid out again. Otherwise one case's leftover would cause the
        // next one's refusal.
        fs::remove_all(prefix / *c.added.begin());
        testing::program_folder(prefix, "0.1.0");
    }

    // Without the list the updater cannot tell its own files from others', so it refuses even
    // though nothing foreign is in the folder.
    fs::remove(list);
    publish("0.2.0");
    ASSERT_NE(check(), "null");
    EXPECT_NE(install().find("não traz a lista dos arquivos que a instalação do Kestrova pôs nela"), std::string::npos);
    EXPECT_TRUE(messages().empty());

    testing::write_file(list, listed);
    const Bytes archive = publish("0.2.0");
    ASSERT_NE(check(), "null");
    frontend.set_delivering(false);  // the page has gone: nothing stops
    EXPECT_EQ(install(), "");
    const auto again = messages();
    ASSERT_GE(again.size(), 3u);
    // A first report below the full size shows that the download began anew. The entry before the
    // last is the final progress message, since "installing" closes the list.
    EXPECT_LT(again.front()["received"].get<std::uint64_t>(), archive.size());
    EXPECT_EQ(again[again.size() - 2]["received"], archive.size());
    EXPECT_EQ(installed_version(), "0.2.0");
}

// Hands archive bytes straight to install_folder_update, with the clean-up and the start as
// callbacks the test supplies, so each step can be watched or found not to have run.
class InstallFolder : public ::testing::Test {
protected:
    InstallFolder() {
        testing::program_folder(prefix, "0.1.0");
        home.set("KESTROVA_TEST_MARKER", marker.string());
    }
    Bytes release(const std::string& version) {
        return testing::tar_of(testing::program_folder(home.root() / "build", version), home.root() / "r.tar.gz");
    }
    std::string version_in(const fs::path& dir) { return testing::read_text(dir / "share" / "kestrova" / "version"); }

    TempHome home;
    fs::path prefix = home.root() / "opt" / "kestrova";
    fs::path marker = home.root() / "marker";
};

// Nothing is stopped until the new folder is in place.
TEST_F(InstallFolder, TheSwapComesFirstThenTheExitCleanUpThenTheNewProgram) {
    // Each callback notes the version on disk at the moment it runs. Both reading 0.2.0 proves
    // that the swap came before them, and their order in the list proves that the clean-up came
    // before the start.
    std::vector<std::string> steps;
    install_folder_update(
        release("0.2.0"), prefix, [&] { steps.push_back("clean-up sees " + version_in(prefix)); },
        [&](const fs::path& program) {
            // The program is bin/kestrova below the prefix, so two steps up lead back to the
            // folder that holds the version file.
            steps.push_back("start sees " + version_in(program.parent_path().parent_path()));
        });
    EXPECT_EQ(steps, (std::vector<std::string>{"clean-up sees 0.2.0", "start sees 0.2.0"}));
}

// A file system that refuses the exchange: the program keeps running as it
// was (the exit clean-up never ran), with its folder and nothing beside it.
TEST_F(InstallFolder, ASwapThatFailsStopsNothingAndChangesNothing) {
    const Bytes archive = release("0.2.0");
    bool stopped = false;
    bool started = false;
    std::string error;
    // The refusal is set up in the same thread that then installs. The outcome is read after
    // join(), which is why the variables captured by reference need no lock.
    std::thread refused([&] {
        if (!test_support::refuse_rename_exchange()) {
            // When the refusal cannot be set up, no install is tried, and this text makes the
            // comparison below fail instead of letting an ordinary install go through.
            error = "no filter";
            return;
        }
        try {
            install_folder_update(
                archive, prefix, [&] { stopped = true; }, [&](const fs::path&) { started = true; });
        } catch (const UpdateError& e) {
            error = e.what();
        }
    });
    refused.join();
    // "Invalid argument" is the system's text for EINVAL, which a rename with exchange gives where
    // the file system does not support it. The message must carry the cause and also say that the
    // old version stays in use.
    EXPECT_EQ(error, "Não foi possível trocar a pasta do programa " + fs::canonical(prefix).string() +
                         ": Invalid argument. Nada foi alterado: esta versão continua em uso.");
    EXPECT_FALSE(stopped);
    EXPECT_FALSE(started);
    EXPECT_EQ(version_in(prefix), "0.1.0");
    EXPECT_EQ(std::distance(fs::directory_iterator(prefix.parent_path()), fs::directory_iterator()), 1);
}

TEST_F(InstallFolder, RefusesArchivesThatAreNotAProgramFolderBeforeStoppingAnything) {
    const auto staged = home.root() / "staged";
    // A version file alone: a well-formed archive, but without bin/kestrova.
    testing::write_file(staged / "share" / "kestrova" / "version", "0.2.0");
    const Bytes no_program = testing::tar_of(staged, home.root() / "a.tar.gz");
    const auto unlisted = testing::program_folder(home.root() / "unlisted", "0.2.0");
    // Has the program, so it gets past the case above and fails for the missing list alone.
    fs::remove(unlisted / "share" / "kestrova" / "installed-files");
    const Bytes no_list = testing::tar_of(unlisted, home.root() / "c.tar.gz");
    // Python's tarfile writes the names tar itself refuses to write.
    ASSERT_EQ(testing::run({"python3", "-c",
                            "import io,sys,tarfile\n"
                            "t=tarfile.open(sys.argv[1],'w:gz')\n"
                            "i=tarfile.TarInfo('../escaped'); i.size=1; t.addfile(i, io.BytesIO(b'x'))\n",
                            (home.root() / "b.tar.gz").string()}),
              0);
    // These are raw gzip bytes held in a string. The table copies them by range, because reading
    // them as C text would stop at the first zero byte.
    const std::string escaping = testing::read_text(home.root() / "b.tar.gz");
    struct Case {
        const char* label;
        Bytes archive;
        const char* error_start;
    };
    const Case cases[] = {
        {"no program", no_program, "O pacote da atualização não traz o programa bin/kestrova."},
        {"no list of its files", no_list,
         "O pacote da atualização não traz a lista de seus arquivos (share/kestrova/installed-files)."},
        {"entry outside the folder", Bytes(escaping.begin(), escaping.end()),
         "O pacote da atualização tem um caminho fora da pasta: ../escaped"},
        {"not an archive", Bytes(100, 'x'), "O pacote da atualização está corrompido"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bool stopped = false;
        try {
            install_folder_update(
                c.archive, prefix, [&] { stopped = true; }, [](const fs::path&) {});
            ADD_FAILURE() << "installed";
        } catch (const UpdateError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.error_start)) << e.what();
        }
        EXPECT_FALSE(stopped);
        EXPECT_EQ(version_in(prefix), "0.1.0");
        // The archive is unpacked in a folder beside the program's, so an entry named ../escaped
        // would land exactly here.
        EXPECT_FALSE(fs::exists(prefix.parent_path() / "escaped"));
        EXPECT_EQ(std::distance(fs::directory_iterator(prefix.parent_path()), fs::directory_iterator()), 1);
    }
}

// The real hand-over: this process is replaced by the installed program,
// which finds itself in the new folder.
TEST_F(InstallFolder, TheNewProgramReplacesThisProcess) {
    const Bytes archive = release("0.2.0");
    // EXPECT_EXIT runs the install in a child process, so it is the child that relaunch_program
    // replaces. The exit code 0 is then the new program's own, and its effects on disk remain for
    // the test to read.
    EXPECT_EXIT(install_folder_update(
                    archive, prefix, [] {}, relaunch_program),
                ::testing::ExitedWithCode(0), "");
    // The started program leaves its version and further text in the marker file, so just the
    // beginning is compared. The "0.2.0" shows that the new program ran, not the one that was
    // there before.
    EXPECT_TRUE(testing::read_text(marker).starts_with("0.2.0 ")) << testing::read_text(marker);
    EXPECT_EQ(version_in(prefix), "0.2.0");
}

}  // namespace
}  // namespace kestrova::app

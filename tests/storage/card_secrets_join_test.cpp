// Copies of a card's secrets meeting (the keyring's, the private file's, what
// a run holds, a page's): each field keeps the newest value the user gave,
// whatever copy lacks it or holds it blank or older.
#include <gtest/gtest.h>

#include "card_secret_keyring_states.hpp"
#include "card_secret_page.hpp"
#include "card_secrets_fixture.hpp"
#include "storage/card_secret_fields.hpp"
#include "tests/support/vault_service.hpp"

namespace kestrova::storage {

void PrintTo(const SecretField& field, std::ostream* out) { *out << '"' << field.value << "\" at " << field.at; }

namespace {

using namespace testing;
using test_support::kService;
using namespace std::chrono_literals;

constexpr const SecretSlot& kToken = kSecretSlots[0];
constexpr const SecretSlot& kHeader = kSecretSlots[2];
constexpr const SecretSlot& kDatabasePassword = kSecretSlots[3];

// A keyring that outlives the runs of the fixture, writing on its clock.
std::shared_ptr<platform::MemoryVault> keyring_on_clock(SecretsFixture& f) {
    auto keyring = std::make_shared<platform::MemoryVault>();
    keyring->clock([&f] { return f.now; });
    return keyring;
}

// The keyring's copy of the API card, as its fields; a whole copy.
std::map<std::string, std::string> keyring_fields(platform::MemoryVault& keyring) {
    std::map<std::string, std::string> fields;
    const auto copy = keyring.read(kService, "api-card:w0:a1");
    if (!copy) return fields;
    const json read = json::parse(*copy);
    EXPECT_FALSE(read.contains("unread")) << *copy;
    for (const auto& [key, value] : read.items())
        if (value.is_string()) fields[key] = value;
    return fields;
}

// A later start with the keyring answering, and its page's load.
void load_with_the_keyring_back(SecretsFixture& f, const std::shared_ptr<platform::MemoryVault>& keyring,
                                SecretsPage& page) {
    f.now += 1000;
    VaultStart back(f, keyring);
    keyring_set(back, *keyring, KeyringState::answering);
    page.load(back.store);
}

const std::map<std::string, std::string> kTokenAndHeader2{
    {"token", "tok-1"}, {"password", ""}, {"/headers/@header-0/value", "hdr-2"}};

// A first run, with the keyring answering, saves `cards` and ends.
void first_run_saves(SecretsFixture& f, const std::shared_ptr<platform::MemoryVault>& keyring, SecretsPage& page,
                     json cards) {
    VaultStart first(f, keyring);
    page.load(first.store);
    page.state = std::move(cards);
    page.save(first.store);
    program_exit(first);
}

// A header typed while the keyring was locked (or while none ran), saved
// twice over the card the page could not read, and kept at the exits: the
// next start with the keyring joins it with the token the keyring held,
// which no copy lacking it blanks.
TEST(CardSecretsJoin, AHeaderTypedWhileTheKeyringWasAwayKeepsTheTokenItHeld) {
    for (const KeyringState away : {KeyringState::locked, KeyringState::absent}) {
        SCOPED_TRACE(keyring_state_name(away));
        SecretsFixture f;
        auto keyring = keyring_on_clock(f);
        SecretsPage page;
        first_run_saves(f, keyring, page, cards_with("tok-1", "", "hdr-1", "db-1"));
        for (int run = 0; run < 2; ++run) {
            f.now += 1000;
            VaultStart start(f, keyring);
            keyring_set(start, *keyring, away);
            page.load(start.store);
            EXPECT_EQ(page.shown(kToken), "");
            EXPECT_TRUE(page.unread.contains("a1"));
            if (run == 0) page.type(kHeader, "hdr-2");
            EXPECT_EQ(page.shown(kHeader), "hdr-2");
            page.save(start.store);
            // A second save of what the page shows, the same run.
            page.load(start.store);
            page.save(start.store);
            program_exit(start);
        }
        load_with_the_keyring_back(f, keyring, page);
        EXPECT_EQ(page.state, cards_with("tok-1", "", "hdr-2", "db-1"));
        EXPECT_EQ(page.unread, std::set<std::string>());
        EXPECT_EQ(keyring_fields(*keyring), kTokenAndHeader2);
    }
}

// A token the keyring refused (locked) is what a reload or a second page of
// the same run gets, never the keyring's older one; once the keyring is
// unlocked the page's save gives it the newer token.
TEST(CardSecretsJoin, AReloadWhileTheKeyringRefusesGetsTheTokenTheRunHolds) {
    SecretsFixture f;
    auto keyring = keyring_on_clock(f);
    VaultStart start(f, keyring);
    SecretsPage page;
    page.load(start.store);
    page.state = cards_with("tok-1", "", "", "db-1");
    page.save(start.store);

    keyring_set(start, *keyring, KeyringState::locked);
    f.now += 1000;
    page.type(kToken, "tok-2");
    EXPECT_TRUE(page.save(start.store).contains("secretsUnstored"));
    SecretsPage second;
    second.load(start.store);
    EXPECT_EQ(second.shown(kToken), "tok-2");

    keyring_set(start, *keyring, KeyringState::answering);
    second.fetch(start.store);
    EXPECT_EQ(second.shown(kToken), "tok-2");
    second.save(start.store);
    EXPECT_EQ(keyring->read(kService, "api-card:w0:a1"),
              R"({"/headers/@header-0/value":"","password":"","token":"tok-2"})");
    program_exit(start);

    VaultStart next(f, keyring);
    SecretsPage reloaded;
    reloaded.load(next.store);
    EXPECT_EQ(reloaded.state, cards_with("tok-2", "", "", "db-1"));
}

// A token typed and then cleared while the keyring was locked (or while none
// ran) stays cleared at the next start with the keyring, whose older token
// does not come back; the fields the page never read are kept.
TEST(CardSecretsJoin, ATokenClearedWhileTheKeyringWasAwayStaysCleared) {
    for (const KeyringState away : {KeyringState::locked, KeyringState::absent}) {
        SCOPED_TRACE(keyring_state_name(away));
        SecretsFixture f;
        auto keyring = keyring_on_clock(f);
        SecretsPage page;
        first_run_saves(f, keyring, page, cards_with("tok-0", "pw-0", "hdr-0", "db-0"));
        f.now += 1000;
        {
            VaultStart start(f, keyring);
            keyring_set(start, *keyring, away);
            page.load(start.store);
            page.type(kToken, "tok-1");
            page.save(start.store);
            f.now += 1000;
            page.type(kToken, "");
            page.save(start.store);
            program_exit(start);
        }
        load_with_the_keyring_back(f, keyring, page);
        EXPECT_EQ(page.state, cards_with("", "pw-0", "hdr-0", "db-0"));
        EXPECT_EQ(keyring_fields(*keyring),
                  (std::map<std::string, std::string>{
                      {"token", ""}, {"password", "pw-0"}, {"/headers/@header-0/value", "hdr-0"}}));
    }
}

// A token the locked keyring refused, which the private file took in place
// of the copy it kept, then typed back to the value that copy held: the save
// of that value is not skipped as already kept, and the next start with the
// keyring shows it.
TEST(CardSecretsJoin, ATokenTypedBackWhileTheKeyringRefusesIsTheOneKept) {
    SecretsFixture f;
    auto keyring = keyring_on_clock(f);
    SecretsPage page;
    {
        VaultStart first(f, keyring);
        page.load(first.store);
        page.state = cards_with("tok-1", "", "hdr-1", "db-1");
        page.save(first.store);
        keyring_set(first, *keyring, KeyringState::locked);
        f.now += 1000;
        page.type(kToken, "tok-2");
        EXPECT_TRUE(page.save(first.store).contains("secretsUnstored"));
        program_exit(first);
    }
    f.now += 1000;
    {
        VaultStart start(f, keyring);
        keyring_set(start, *keyring, KeyringState::locked);
        page.load(start.store);
        EXPECT_EQ(page.shown(kToken), "tok-2");
        for (const char* token : {"tok-3", "tok-2"}) {
            f.now += 1000;
            page.type(kToken, token);
            page.save(start.store);
        }
        program_exit(start);
    }
    load_with_the_keyring_back(f, keyring, page);
    EXPECT_EQ(page.state, cards_with("tok-2", "", "hdr-1", "db-1"));
    EXPECT_EQ(keyring_fields(*keyring),
              (std::map<std::string, std::string>{
                  {"token", "tok-2"}, {"password", ""}, {"/headers/@header-0/value", "hdr-1"}}));
}

// A password typed and then cleared while the keyring did not answer, the
// clearing saved once no keyring ran at all: the private file, which never
// held the typed one, keeps the removal as made when the user cleared it.
// The next start with the keyring does not bring back the password it held;
// one typed after the removal, in a run whose keyring refused it, is kept.
TEST(CardSecretsJoin, APasswordClearedWhileNoKeyringRanStaysCleared) {
    for (const bool typed_again : {false, true}) {
        SCOPED_TRACE(typed_again ? "typed again while the keyring is locked" : "cleared");
        SecretsFixture f;
        auto keyring = keyring_on_clock(f);
        SecretsPage page;
        first_run_saves(f, keyring, page, cards_with("tok-1", "", "", "db-1"));
        f.now += 1000;
        {
            // The keyring stopped holds each call until it is given up, however short its bound.
            VaultStart start(f, keyring, {50ms, 50ms, 1min});
            keyring_set(start, *keyring, KeyringState::stopped);
            page.load(start.store);
            EXPECT_TRUE(page.unread.contains("d1"));
            page.type(kDatabasePassword, "db-2");
            EXPECT_TRUE(page.save(start.store).contains("secretsUnstored"));
            f.now += 1000;
            page.type(kDatabasePassword, "");
            keyring_set(start, *keyring, KeyringState::absent);
            page.save(start.store);
            program_exit(start);
        }
        if (typed_again) {
            f.now += 1000;
            VaultStart start(f, keyring);
            keyring_set(start, *keyring, KeyringState::locked);
            page.load(start.store);
            // The token of the card the keyring refuses first, the password with it.
            page.type(kToken, "tok-2");
            page.type(kDatabasePassword, "db-3");
            EXPECT_TRUE(page.save(start.store).contains("secretsUnstored"));
            program_exit(start);
        }
        load_with_the_keyring_back(f, keyring, page);
        EXPECT_EQ(page.state, typed_again ? cards_with("tok-2", "", "", "db-3") : cards_with("tok-1", "", "", ""));
        EXPECT_EQ(page.unread, std::set<std::string>());
        EXPECT_EQ(keyring->read(kService, "database-card:w0:d1"),
                  typed_again ? std::optional<std::string>(R"({"password":"db-3"})") : std::nullopt);
    }
}

// With no keyring at all, a password typed into a database card the start
// could not read lands in the private file: the card is no longer unread, and
// the pages are told to read it again.
TEST(CardSecretsJoin, APasswordTypedIntoAnUnreadCardIsNoLongerUnread) {
    SecretsFixture f;
    auto keyring = keyring_on_clock(f);
    SecretsPage page;
    first_run_saves(f, keyring, page, cards_with("tok-1", "", "", "db-1"));
    VaultStart start(f, keyring);
    keyring_set(start, *keyring, KeyringState::absent);
    json heard;
    start.store.on_secrets([&](const json& status) { heard = status; });
    page.load(start.store);
    EXPECT_EQ(page.unread, (std::set<std::string>{"a1", "d1"}));
    page.type(kDatabasePassword, "db-2");
    page.save(start.store);
    EXPECT_EQ(heard.value("read", json()), card_refs({"d1"}, "databases")) << heard.dump();
    page.fetch(start.store);
    EXPECT_EQ(page.unread, std::set<std::string>{"a1"});
    EXPECT_EQ(page.shown(kDatabasePassword), "db-2");
}

// A page that read every card clears a password (or every secret of the API
// card) while the keyring is locked, its unlock dismissed, and whose clear
// passes the locked entries by without a word: the removal is not taken for
// done, and the next start with the keyring shows the fields cleared.
TEST(CardSecretsJoin, AClearWhileTheKeyringIsLockedStaysCleared) {
    const struct {
        const char* name;
        std::vector<const SecretSlot*> cleared;
        const char* entry;
        json after;
    } rows[] = {
        {"a database password", {&kDatabasePassword}, "database-card:w0:d1", cards_with("tok-1", "", "hdr-1", "")},
        {"an API token and its header", {&kToken, &kHeader}, "api-card:w0:a1", cards_with("", "", "", "db-1")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecretsFixture f;
        auto keyring = keyring_on_clock(f);
        keyring->clear_silently_while_locked(true);
        SecretsPage page;
        first_run_saves(f, keyring, page, cards_with("tok-1", "", "hdr-1", "db-1"));
        f.now += 1000;
        {
            VaultStart start(f, keyring);
            page.load(start.store);
            keyring_set(start, *keyring, KeyringState::locked);
            for (const SecretSlot* slot : row.cleared) page.type(*slot, "");
            const json saved = page.save(start.store);
            EXPECT_TRUE(saved.contains("secretsUnstored")) << saved.dump();
            program_exit(start);
        }
        keyring->lock(false);
        EXPECT_TRUE(keyring->read(kService, row.entry)) << "the test's locked keyring removed it";
        load_with_the_keyring_back(f, keyring, page);
        EXPECT_EQ(page.state, row.after);
        EXPECT_EQ(keyring->read(kService, row.entry), std::nullopt);
    }
}

// The keyring locked at a start, the private file's copy (newer than the
// keyring's) reaches the page once it asks for the pending secrets; the user
// clears a field, or every secret of the card, and the very next save sends
// the blank, naming the value it clears: the next start with the keyring
// shows it cleared, neither the file's value nor the keyring's older one.
TEST(CardSecretsJoin, AClearInTheFirstSaveAfterTheSecretsWereReadStaysCleared) {
    const std::vector<const SecretSlot*> rows[] = {{&kToken}, {&kHeader}, {&kToken, &kHeader}};
    for (const auto& cleared : rows) {
        SCOPED_TRACE(cleared.size() == 2 ? "every secret of the card" : cleared[0]->pointer);
        SecretsFixture f;
        auto keyring = keyring_on_clock(f);
        SecretsPage page;
        first_run_saves(f, keyring, page, cards_with("tok-0", "", "hdr-0", "db-0"));
        run_once(f, keyring, KeyringState::absent, page,
                 [](SecretsPage& shown) { shown.state = cards_with("tok-1", "", "hdr-1", "db-1"); });
        json expected = cards_with("tok-1", "", "hdr-1", "db-1");
        run_once(f, keyring, KeyringState::locked, page, [&](SecretsPage& shown) {
            ASSERT_EQ(shown.state, expected) << "the file's copy did not reach the page";
            f.now += 1000;
            for (const SecretSlot* slot : cleared) {
                shown.type(*slot, "", f.now);
                expected["workspaces"][0]["apis"][0][json::json_pointer(slot->pointer)] = "";
            }
        });
        load_with_the_keyring_back(f, keyring, page);
        EXPECT_EQ(page.state, expected);
    }
}

// A page whose read of an unread card gave it the password but not the
// token, the keyring locked; a second page, once the keyring is unlocked, is
// given the token. The first page's save sends back the password the read
// gave it and the token blank, as it never had it: that blank clears
// nothing, and the next start shows the token.
TEST(CardSecretsJoin, ABlankForAFieldThePageWasNeverGivenClearsNothing) {
    SecretsFixture f;
    auto keyring = keyring_on_clock(f);
    SecretsPage page;
    first_run_saves(f, keyring, page, cards_with("tok-1", "pw-1", "hdr-1", "db-1"));
    // A run with the keyring locked keeps the password typed then in the
    // private file, a copy without the token.
    run_once(f, keyring, KeyringState::locked, page,
             [&](SecretsPage& shown) { shown.type(kSecretSlots[1], "pw-2", f.now); });
    f.now += 1000;
    VaultStart start(f, keyring);
    keyring_set(start, *keyring, KeyringState::locked);
    page.load(start.store);
    ASSERT_EQ(page.shown(kSecretSlots[1]), "pw-2");
    ASSERT_EQ(page.shown(kToken), "");
    ASSERT_TRUE(page.unread.contains("a1"));

    keyring_set(start, *keyring, KeyringState::answering);
    SecretsPage second;
    second.load(start.store);
    ASSERT_EQ(second.shown(kToken), "tok-1");
    f.now += 1000;
    page.save(start.store);
    program_exit(start);

    load_with_the_keyring_back(f, keyring, page);
    EXPECT_EQ(page.state, cards_with("tok-1", "pw-2", "hdr-1", "db-1"));
}

// Two copies of one field of one time join alike whichever is read first: a
// value over a removal, or over a whole copy that does not list it, and the
// greater of two values. A whole copy newer than a field it does not list
// blanks it; an older one does not.
TEST(CardSecretsJoin, CopiesJoinAlikeWhicheverIsReadFirst) {
    const SecretFields whole_at_5{{}, 5};
    const struct {
        const char* name;
        SecretFields one;
        SecretFields other;
        SecretField token;
    } rows[] = {
        {"two values of one time", {{{"token", {"t1", 5}}}}, {{{"token", {"t2", 5}}}}, {"t2", 5}},
        {"a value and a removal of one time", {{{"token", {"t", 5}}}}, {{{"token", {"", 5}}}}, {"t", 5}},
        {"a value and a whole copy of its time without it", {{{"token", {"t", 5}}}}, whole_at_5, {"t", 5}},
        {"a newer whole copy without the value", {{{"token", {"t", 3}}}}, whole_at_5, {"", 5}},
        {"an older whole copy without the value", {{{"token", {"t", 7}}}}, whole_at_5, {"t", 7}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecretFields one_first = row.one;
        secret_fields_join(one_first, row.other);
        SecretFields other_first = row.other;
        secret_fields_join(other_first, row.one);
        EXPECT_EQ(one_first.find("token"), row.token);
        EXPECT_EQ(other_first.find("token"), row.token);
    }
}

// Stored copies of every form read as the fields they know, with their times.
TEST(CardSecretsJoin, StoredCopiesReadAsTheFieldsTheyKnow) {
    const struct {
        const char* name;
        const char* text;
        std::uint64_t written;
        SecretFields fields;
    } rows[] = {
        {"a whole copy", R"({"password":"","token":"t"})", 5, {{{"password", {"", 5}}, {"token", {"t", 5}}}, 5}},
        {"a partial copy of an earlier build, its blanks unknown",
         R"({"/headers/0/value":"h","password":"","token":"","unread":true})",
         5,
         {{{"/headers/0/value", {"h", 5}}}, std::nullopt}},
        {"a partial copy with a removal",
         R"({"at":{"token":3},"token":"","unread":true})",
         5,
         {{{"token", {"", 3}}}, std::nullopt}},
        {"a whole copy with an older value",
         R"({"at":{"password":2},"password":"p","token":"t"})",
         5,
         {{{"password", {"p", 2}}, {"token", {"t", 5}}}, 5}},
        {"no object", R"("t")", 5, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(secret_fields_of(row.text, row.written), row.fields);
        if (row.fields.fields.empty()) continue;
        // Written again, it reads the same.
        const SecretText again = secret_fields_text(row.fields);
        EXPECT_EQ(secret_fields_of(again.text, again.written), row.fields) << again.text;
    }
}

}  // namespace
}  // namespace kestrova::storage

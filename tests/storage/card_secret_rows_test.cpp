// The secrets of an API card's header rows belong to the rows, by their ids:
// a row removed, moved or added while the card's secrets are unread leaves
// every other row's secret in its own row, and a copy an earlier build keyed
// by the rows' places reads into the rows it meant.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

#include "card_secret_keyring_states.hpp"
#include "card_secret_page.hpp"
#include "card_secrets_fixture.hpp"
#include "storage/credential_rule.hpp"
#include "tests/support/vault_service.hpp"

namespace kestrova::storage {
namespace {

using namespace testing;
using test_support::kService;

json header_row(const std::string& id, const std::string& key, const std::string& value) {
    json row{{"key", key}, {"value", value}, {"enabled", true}};
    if (!id.empty()) row["id"] = id;
    return row;
}

json& api_of(json& state) { return state["workspaces"][0]["apis"][0]; }

// Row id -> value, of the card's header rows named for credentials; a row
// without an id by the one the page gives it on read.
std::map<std::string, std::string> credential_values(json& state) {
    std::map<std::string, std::string> values;
    const json& rows = api_of(state)["headers"];
    for (std::size_t at = 0; at < rows.size(); ++at)
        if (credential_name(rows[at]["key"].get<std::string>()))
            values[rows[at].value("id", "header-" + std::to_string(at))] = rows[at]["value"];
    return values;
}

// An API card "a1" with these header rows.
json card_with_headers(json rows) {
    json api = api_card("a1", "", "");
    api["headers"] = std::move(rows);
    return with_cards({api});
}

const json kThreeRows = json::array({header_row("h1", "X-Debug", "dbg"), header_row("h2", "Authorization", "Bearer A"),
                                     header_row("h3", "X-Api-Key", "K")});

// Saved with the keyring answering, the rows changed with the keyring away
// (their values unread, so blank on the page), then read with it back: each
// credential keeps its own row's value; a row added meanwhile keeps what was
// typed into it.
TEST(CardSecretRows, RowsChangedWhileTheKeyringWasAwayKeepTheirOwnSecrets) {
    const struct {
        const char* name;
        std::function<void(json& rows)> change;
        std::map<std::string, std::string> read;
    } rows[] = {
        {"a row above removed", [](json& rows) { rows.erase(0); }, {{"h2", "Bearer A"}, {"h3", "K"}}},
        {"a credential row removed", [](json& rows) { rows.erase(1); }, {{"h3", "K"}}},
        {"the rows moved",
         [](json& rows) {
             rows = json::array({rows[2], rows[0], rows[1]});
         },
         {{"h2", "Bearer A"}, {"h3", "K"}}},
        {"a row added above",
         [](json& rows) { rows.insert(rows.begin(), header_row("h4", "Accept", "text/plain")); },
         {{"h2", "Bearer A"}, {"h3", "K"}}},
        {"a credential row added above and typed",
         [](json& rows) { rows.insert(rows.begin(), header_row("h4", "X-Token", "T")); },
         {{"h4", "T"}, {"h2", "Bearer A"}, {"h3", "K"}}},
    };
    for (const auto& row : rows)
        for (const KeyringState away : {KeyringState::locked, KeyringState::absent}) {
            SCOPED_TRACE(std::string(row.name) + ", " + keyring_state_name(away));
            SecretsFixture f;
            auto keyring = std::make_shared<platform::MemoryVault>();
            keyring->clock([&] { return f.now; });
            SecretsPage page;
            run_once(f, keyring, KeyringState::answering, page,
                     [](SecretsPage& shown) { shown.state = card_with_headers(kThreeRows); });
            run_once(f, keyring, away, page, [&](SecretsPage& shown) {
                EXPECT_TRUE(shown.unread.contains("a1"));
                row.change(api_of(shown.state)["headers"]);
            });
            // Read with the keyring back, then saved and read again from
            // what that save left in it.
            for (int run = 0; run < 2; ++run)
                run_once(f, keyring, KeyringState::answering, page, [&](SecretsPage& shown) {
                    EXPECT_EQ(credential_values(shown.state), row.read) << run;
                    EXPECT_EQ(shown.unread, std::set<std::string>()) << run;
                });
        }
}

// An earlier build keyed a header value by its row's place in the file it
// wrote along, whose rows had no ids; rows read from that file take the id
// `header-<place>`. Its copy reads into those rows wherever this build's
// saves have moved them since, in the keyring and in the private file, where
// it joins the keyring's copy of this build field by field; saved requests
// are placed as the card stands when the copy is first read.
TEST(CardSecretRows, AnEarlierBuildsCopyByPlaceReadsIntoTheRowsItMeant) {
    const json earlier_rows = json::array(
        {header_row("", "X-Debug", "dbg"), header_row("", "Authorization", ""), header_row("", "X-Api-Key", "")});
    json earlier = card_with_headers(earlier_rows);
    api_of(earlier)["requests"] = {{{"id", "r1"}, {"path", "/a"}, {"headers", json::array()}},
                                   {{"id", "r2"}, {"path", "/b?token="}, {"headers", {header_row("", "Cookie", "")}}}};
    const std::string by_place = R"({"/headers/1/value":"Bearer A","/headers/2/value":"K",)"
                                 R"("/requests/1/headers/0/value":"sid=s","/requests/1/path":"/b?token=q",)"
                                 R"("password":"","token":""})";
    const struct {
        const char* name;
        // This build's rows, as the page keys and moves them; nullopt: as the earlier build left them.
        std::optional<json> rows;
        // Where the copy by place waits: the keyring, or the private file
        // over a newer keyring copy of this build.
        bool in_private_file;
        std::map<std::string, std::string> read;
    } rows[] = {
        {"the earlier build's file", std::nullopt, false, {{"header-1", "Bearer A"}, {"header-2", "K"}}},
        {"rows removed and moved since",
         json::array({header_row("header-2", "X-Api-Key", ""), header_row("header-1", "Authorization", "")}),
         false,
         {{"header-1", "Bearer A"}, {"header-2", "K"}}},
        {"a row added above since",
         json::array({header_row("n1", "X-Token", ""), header_row("header-0", "X-Debug", "dbg"),
                      header_row("header-1", "Authorization", ""), header_row("header-2", "X-Api-Key", "")}),
         false,
         {{"n1", ""}, {"header-1", "Bearer A"}, {"header-2", "K"}}},
        {"the private file's newer copy by place",
         json::array({header_row("header-2", "X-Api-Key", ""), header_row("header-1", "Authorization", "")}),
         true,
         {{"header-1", "Bearer A"}, {"header-2", "K-new"}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        SecretsFixture f;
        write_file(f.main, compact(card_secrets_take_copy(earlier)));
        auto keyring = std::make_shared<platform::MemoryVault>();
        keyring->clock([&] { return f.now; });
        if (row.in_private_file) {
            keyring->write_copy(kService, "api-card:w0:a1",
                                {R"({"/headers/@header-1/value":"Bearer A","/headers/@header-2/value":"K-old",)"
                                 R"("password":"","token":""})",
                                 f.now});
            VaultStart earlier_start(f, keyring);
            keyring_set(earlier_start, *keyring, KeyringState::absent);
            earlier_start.vault.keep_for_next_start(kService, "api-card:w0:a1",
                                                    R"({"/headers/2/value":"K-new","unread":true})", f.now + 500);
        } else {
            keyring->write_copy(kService, "api-card:w0:a1", {by_place, f.now});
        }
        SecretsPage page;
        // A run of this build with the keyring locked saves the rows as the
        // page left them, each credential with what the page shows in it.
        if (row.rows)
            run_once(f, keyring, KeyringState::locked, page, [&](SecretsPage& shown) {
                const std::map<std::string, std::string> values = credential_values(shown.state);
                json moved = *row.rows;
                for (auto& header : moved)
                    if (const auto value = values.find(header["id"]); value != values.end())
                        header["value"] = value->second;
                api_of(shown.state)["headers"] = std::move(moved);
            });
        run_once(f, keyring, KeyringState::answering, page, [&](SecretsPage& shown) {
            EXPECT_EQ(credential_values(shown.state), row.read);
            EXPECT_EQ(shown.unread, std::set<std::string>());
            if (row.in_private_file) return;
            const json& request = api_of(shown.state)["requests"][1];
            EXPECT_EQ(request["path"], "/b?token=q");
            EXPECT_EQ(request["headers"][0]["value"], "sid=s");
        });
    }
}

// Random header rows added, removed, moved and typed into over starts and
// saves with the keyring answering, locked or absent: once it answers, every
// credential row shows the newest value a landed save gave that very row.
class HeaderRowsModel {
public:
    explicit HeaderRowsModel(std::uint64_t seed) : random_(seed) {
        keyring_->clock([this] { return f_.now; });
    }

    // The failure, with the steps taken; nullopt when every check held.
    std::optional<std::string> run(int steps) {
        start_ = std::make_unique<VaultStart>(f_, keyring_);
        page_.load(start_->store);
        page_.state = card_with_headers(json::array());
        page_.save(start_->store);
        for (int step = 0; step < steps && !failure_; ++step) {
            f_.now += 10;
            act();
        }
        if (!failure_) {
            keyring_set(*start_, *keyring_, KeyringState::answering);
            restart();
        }
        if (!failure_) return std::nullopt;
        return *failure_ + "\nsteps:\n" + steps_;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    void note(const std::string& step) { steps_ += step + "\n"; }
    json& rows() { return api_of(page_.state)["headers"]; }

    void act() {
        const std::size_t count = rows().size();
        switch (pick(8)) {
            case 0: {
                const std::string id = "h" + std::to_string(++made_);
                const bool credential = pick(3) != 0;
                const std::string value = "v" + std::to_string(made_);
                const std::size_t at = pick(count + 1);
                note("add " + id + (credential ? " credential " : " ") + value + " at " + std::to_string(at));
                rows().insert(rows().begin() + static_cast<std::ptrdiff_t>(at),
                              header_row(id, credential ? "X-Token" : "Accept", value));
                if (credential) typed_[id] = value;
                break;
            }
            case 1:
                if (count == 0) break;
                {
                    const std::size_t at = pick(count);
                    note("remove " + rows()[at]["id"].get<std::string>());
                    typed_.erase(rows()[at]["id"].get<std::string>());
                    rows().erase(at);
                }
                break;
            case 2:
                if (count < 2) break;
                {
                    const std::size_t from = pick(count);
                    const std::size_t to = pick(count);
                    json row = rows()[from];
                    note("move " + row["id"].get<std::string>() + " to " + std::to_string(to));
                    rows().erase(from);
                    rows().insert(rows().begin() + static_cast<std::ptrdiff_t>(to), std::move(row));
                }
                break;
            case 3:
                if (count == 0) break;
                {
                    json& row = rows()[pick(count)];
                    if (!credential_name(row["key"].get<std::string>())) break;
                    const std::string value = "t" + std::to_string(++made_);
                    note("type " + row["id"].get<std::string>() + " " + value);
                    row["value"] = value;
                    typed_[row["id"].get<std::string>()] = value;
                }
                break;
            case 4:
            case 5:
                note("save");
                if (page_.save(start_->store).contains("revision")) {
                    // What the save left is what the program acknowledged.
                    const auto saved = credential_values(page_.state);
                    std::erase_if(given_, [&](const auto& row) { return !saved.contains(row.first); });
                    for (const auto& [id, value] : typed_)
                        if (saved.contains(id)) given_[id] = value;
                }
                break;
            case 6: {
                constexpr KeyringState kStates[] = {KeyringState::answering, KeyringState::locked,
                                                    KeyringState::absent};
                keyring_state_ = kStates[pick(std::size(kStates))];
                note(std::string("keyring ") + keyring_state_name(keyring_state_));
                keyring_set(*start_, *keyring_, keyring_state_);
                break;
            }
            default:
                restart();
        }
    }

    // An exit and a start, and the page loaded again: what was typed and
    // not saved is gone.
    void restart() {
        note("restart");
        program_exit(*start_);
        f_.now += 1000;
        start_ = std::make_unique<VaultStart>(f_, keyring_);
        keyring_set(*start_, *keyring_, keyring_state_);
        page_.load(start_->store);
        typed_.clear();
        const bool unread = page_.unread.contains("a1");
        if (keyring_state_ == KeyringState::answering && unread) {
            failure_ = "unread with the keyring answering";
            return;
        }
        for (const auto& [id, value] : credential_values(page_.state)) {
            const auto given = given_.find(id);
            const std::string expected = given != given_.end() ? given->second : "";
            if (value != expected && !(unread && value.empty()))
                failure_ = "row " + id + " shows \"" + value + "\", not \"" + expected + "\"";
        }
    }

    SecretsFixture f_;
    std::shared_ptr<platform::MemoryVault> keyring_ = std::make_shared<platform::MemoryVault>();
    std::unique_ptr<VaultStart> start_;
    KeyringState keyring_state_ = KeyringState::answering;
    SecretsPage page_;
    // Row id -> the newest value a landed save gave it; and typed since.
    std::map<std::string, std::string> given_;
    std::map<std::string, std::string> typed_;
    int made_ = 0;
    std::mt19937_64 random_;
    std::optional<std::string> failure_;
    std::string steps_;
};

TEST(CardSecretRows, EveryCredentialRowShowsTheNewestValueGivenToItOrUnread) {
    constexpr std::uint64_t kSequences = 100;
    constexpr int kSteps = 30;
    for (std::uint64_t seed = 1; seed <= kSequences; ++seed) {
        const auto failure = HeaderRowsModel(seed).run(kSteps);
        ASSERT_FALSE(failure) << "seed " << seed << ": " << *failure;
    }
}

}  // namespace
}  // namespace kestrova::storage

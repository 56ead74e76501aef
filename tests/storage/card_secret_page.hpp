// A page as the card secret tests drive it, and the starts of the program it
// speaks to over a keyring stand-in whose state the test sets.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "card_secret_keyring_states.hpp"
#include "card_secrets_fixture.hpp"
#include "records/card_secret_clear.hpp"
#include "storage/card_secret_vault.hpp"

namespace kestrova::storage::testing {

// An API card "a1" with a token, a password and a credential-named header,
// and a database card "d1" with its user and password.
inline json cards_with(const std::string& token, const std::string& password, const std::string& header,
                       const std::string& database) {
    json api = api_card("a1", token, password);
    api["headers"] = {{{"key", "X-Api-Key"}, {"value", header}}};
    json base = database_card("d1", database);
    base["user"] = "ana";
    return with_cards({api}, {base});
}

// The secret slots of cards_with: card list, card id and JSON pointer in the
// card; the vault entry and the field's key in it.
struct SecretSlot {
    const char* list;
    const char* card;
    const char* pointer;
    const char* entry;
    const char* key;
};
inline constexpr SecretSlot kSecretSlots[] = {
    {"apis", "a1", "/auth/token", "api-card:w0:a1", "token"},
    {"apis", "a1", "/auth/password", "api-card:w0:a1", "password"},
    {"apis", "a1", "/headers/0/value", "api-card:w0:a1", "/headers/@header-0/value"},
    {"databases", "d1", "/password", "database-card:w0:d1", "password"},
};

// The slot of the card that a secret's pointer names, a list row in it by
// '@' and its id, as the page finds it (which gives a header row without
// one `header-<place>` on read); nullptr where it leads nowhere.
inline json* secret_slot(json& card, const std::string& pointer) {
    json* at = &card;
    std::size_t from = 1;
    while (from <= pointer.size()) {
        const std::size_t end = std::min(pointer.find('/', from), pointer.size());
        std::string part = pointer.substr(from, end - from);
        for (std::size_t i = 0; (i = part.find("~1", i)) != std::string::npos; ++i) part.replace(i, 2, "/");
        for (std::size_t i = 0; (i = part.find("~0", i)) != std::string::npos; ++i) part.replace(i, 2, "~");
        from = end + 1;
        if (at->is_object()) {
            at = &(*at)[part];
        } else if (at->is_array() && part.starts_with('@')) {
            json* row = nullptr;
            for (std::size_t place = 0; place < at->size() && !row; ++place) {
                json& item = (*at)[place];
                const json id = item.value("id", json("header-" + std::to_string(place)));
                if (id == part.substr(1)) row = &item;
            }
            if (!row) return nullptr;
            at = row;
        } else {
            return nullptr;
        }
    }
    return at;
}

// Puts the secrets a workspaces_secrets answer gives ("cards") into the
// slots of the state still as they were, as the page takes them.
inline void secrets_take(json& state, const json& changes) {
    for (const auto& change : changes)
        for (auto& card : state["workspaces"][0][change["list"].get<std::string>()]) {
            if (card["id"] != change["card"]) continue;
            for (const auto& slot : change["set"]) {
                json* at = secret_slot(card, slot["pointer"].get<std::string>());
                if (at && (at->is_null() ? json("") : *at) == slot["blank"]) *at = slot["value"];
            }
        }
}

// The slot as the program names it in what it gives and takes: a header
// row by '@' and its id.
inline std::string program_pointer(const SecretSlot& slot) { return slot.key[0] == '/' ? slot.key : slot.pointer; }

// What a page shows: the load's state, the secrets workspaces_secrets gives
// put into the slots still as they were (as the page takes them), and the
// cards it is told are unread. Its saves name the secret slots it holds
// blank where the program gave it a value, with the time of that value and
// when the user cleared it.
struct SecretsPage {
    // list, card, slot as the program names it
    using Place = std::tuple<std::string, std::string, std::string>;

    json state;
    std::set<std::string> unread;
    // The time of the value the program gave in each slot the page took it
    // into, since the last load; and when the user last typed in each slot.
    std::map<Place, std::uint64_t> given;
    std::map<Place, std::uint64_t> typed_at;

    static Place place_of(const SecretSlot& slot) { return {slot.list, slot.card, program_pointer(slot)}; }

    json& card(const std::string& list, const std::string& id) {
        for (auto& card : state["workspaces"][0][list])
            if (card["id"] == id) return card;
        throw std::runtime_error("no card " + id);
    }
    std::string shown(const SecretSlot& slot) {
        return card(slot.list, slot.card)[json::json_pointer(slot.pointer)].get<std::string>();
    }
    // `at`: when the user typed it, 0 where the test does not say.
    void type(const SecretSlot& slot, const std::string& value, std::uint64_t at = 0) {
        card(slot.list, slot.card)[json::json_pointer(slot.pointer)] = value;
        typed_at[place_of(slot)] = at;
    }
    bool was_given(const SecretSlot& slot) const { return given.contains(place_of(slot)); }

    // A load, and once it is drawn the secrets still pending; whether these
    // changed what it shows.
    bool load(WorkspaceStore& store) {
        const json answer = workspaces_load(store);
        loaded(answer);
        return answer.contains("secretsPending") && fetch(store);
    }
    bool fetch(WorkspaceStore& store) { return took(workspaces_secrets(store)); }
    json save(WorkspaceStore& store) {
        return workspaces_save(store, state, store.revision(), {}, card_secret_clears(clears()));
    }

    // What the page does with a load's answer, and with a workspaces_secrets
    // answer (whether it changed what it shows); the clears its save names.
    void loaded(const json& answer) {
        state = answer["state"];
        unread.clear();
        given.clear();
        take_given(answer.value("secretsGiven", json::array()), false);
    }
    bool took(const json& answer) {
        const json before = state;
        secrets_take(state, answer["cards"]);
        take_given(answer["cards"], true);
        unread.clear();
        for (const auto& ref : answer["unread"]) unread.insert(ref["card"].get<std::string>());
        return state != before;
    }
    std::vector<records::CardSecretClear> clears() {
        std::vector<records::CardSecretClear> cleared;
        for (const auto& [place, at] : given) {
            const auto& [list, id, pointer] = place;
            const json* slot = secret_slot(card(list, id), pointer);
            if (!slot || *slot != "") continue;
            const auto typed = typed_at.find(place);
            cleared.push_back({"w0", list, id, pointer, at, typed != typed_at.end() ? typed->second : 0});
        }
        return cleared;
    }

private:
    // The times of the values given: those a load lists, or those of a read
    // the page took into its slots (`offered`: where the slot holds the value).
    void take_given(const json& cards, bool offered) {
        for (const auto& change : cards)
            for (const auto& slot : change["set"]) {
                if (!slot.contains("at")) continue;
                const Place place{change["list"], change["card"], slot["pointer"]};
                const json* at = secret_slot(card(change["list"], change["card"]), slot["pointer"]);
                if (at && (!offered || *at == slot["value"])) given[place] = slot["at"];
            }
    }
};

// One run of the program with the keyring `state`, a second later than the
// last: the page loads, `edit` looks at what it shows and changes it, the page
// saves, and the program ends.
inline void run_once(SecretsFixture& f, const std::shared_ptr<platform::MemoryVault>& keyring, KeyringState state,
                     SecretsPage& page, const std::function<void(SecretsPage&)>& edit) {
    f.now += 1000;
    VaultStart start(f, keyring);
    keyring_set(start, *keyring, state);
    page.load(start.store);
    edit(page);
    page.save(start.store);
    program_exit(start);
}

}  // namespace kestrova::storage::testing

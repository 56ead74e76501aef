#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "storage/card_secret_fields.hpp"

namespace kestrova::platform {
class Vault;
}

namespace kestrova::records {
struct CardSecretClear;
}

// Passwords and tokens of cards live in the vault, never in the workspaces
// files: API cards (auth.token, auth.password, the values of headers whose
// names carry credentials and the URLs that carry some, see
// credential_rule.hpp, the card's and its saved requests') under
// "api-card:<workspace id>:<card id>" and database cards (password) under
// "database-card:<workspace id>:<card id>", each id with '%', ':' and control
// characters percent-encoded. Each entry is a JSON object of the card's
// secret fields: the fixed ones by name, header values and whole URLs by
// their JSON pointer in the card, each list row in it by '@' and its id
// escaped as in a JSON pointer ("/requests/@r1/headers/@h2/value",
// "/baseUrl"); a row without an id (an older file's) by the id the page gives
// it on read, `header-<place>` (`request-<place>` for a request).
// Files keep the keys, blank, and the URLs without their credentials, so
// older builds still read them. Each field keeps the newest value given, with
// its time, where copies of the entry meet (see card_secret_fields.hpp).

namespace kestrova::storage {

// Vault entry name -> the card's secret fields, as found in a snapshot.
using CardSecrets = std::map<std::string, nlohmann::json>;

// A card of a workspace: the workspace's id, the card list and the card's id.
struct CardRef {
    std::string workspace;
    std::string list;
    std::string card;
    bool operator==(const CardRef&) const = default;
};

// The card an entry name is for, or nullopt when it names no card.
std::optional<CardRef> card_of_entry(std::string_view name);

// [{workspace, list, card}] of the entries that name cards.
nlohmann::json card_refs_json(const std::set<std::string>& entries);

// Entry -> the parts its API card's saved requests give the keys of their
// secrets, in the requests' order.
using CardRequestKeys = std::map<std::string, std::vector<std::string>>;

// Blanks every card secret of the snapshot in place and returns them all,
// blank ones included; and, when asked, the cards' request key parts.
CardSecrets card_secrets_take(nlohmann::json& snapshot, CardRequestKeys* requests = nullptr);

// Moves the fields of a copy an earlier build keyed by a list row's place
// ("/headers/2/value", "/requests/0/path") to the keys their rows' ids give;
// `requests` (the card's request key parts, nullptr: not known) places the
// saved requests. A key it cannot place stays as it is.
void card_secret_fields_by_row(SecretFields& copy, const std::vector<std::string>* requests);

// The vault entry names of the snapshot's cards.
std::set<std::string> card_secret_names(const nlohmann::json& snapshot);

// Whether some secret field is not blank.
bool card_secret_present(const nlohmann::json& fields);

// Why the vault could not give or take a card's secrets: the system keyring
// is locked (its unlock prompt dismissed), does not answer, does not run at
// all, or failed otherwise.
enum class VaultReach { locked, silent, away, failed };

// Entry -> the card's fields as this run knows them.
using CardSecretCopies = std::map<std::string, SecretFields>;

// What a fill read of the vault.
struct CardSecretsUnread {
    // The entries with a field no copy could give, which stays blank, and
    // those of them some copy gave other fields of.
    std::set<std::string> entries;
    std::set<std::string> partly;
    std::string reason;
    VaultReach why = VaultReach::failed;
    // Entry -> the text the vault holds, "" for none, of those it read.
    std::map<std::string, std::string> held;
    // What it read joined with what this run held, of the cards it filled.
    CardSecretCopies copies;
};

// Fills the blank secrets of the snapshot's cards (of the entries in `only`,
// when given) with the newest of what this run holds (`held`) and what the
// vault holds (when given); a value in the snapshot (an earlier build's file)
// wins. An entry found only under the name earlier builds gave it moves to
// the new one, where that name leads back to this card alone.
CardSecretsUnread card_secrets_fill(nlohmann::json& snapshot, platform::Vault* vault, const CardSecretCopies& held,
                                    const std::set<std::string>* only = nullptr);

// Of the entries a fill of `snapshot` could not read, those whose cards say
// so: all, but while no keyring runs only those whose settings call for a
// secret they hold blank (what a keyring elsewhere may keep) and those some
// copy gave other fields of.
std::set<std::string> card_secrets_shown(nlohmann::json& snapshot, const CardSecretsUnread& unread);

// Where the private file's copy of a card's secrets meets the keyring's,
// they join field by field, nothing set aside (see Vault::JoinRule).
void card_secrets_join_fields(platform::Vault& vault);

// The entries of the snapshot's cards whose own settings call for a secret
// they hold blank (a token for their kind of authentication, a password for
// their user, the value of a header named for credentials).
std::set<std::string> card_secrets_wanted(nlohmann::json& snapshot);

// Fills, in workspaces about to be exported, the secrets the page may lack
// from the vault: those of the entries in `unread`, and, while no keyring
// answers, those the cards' settings call for and leave blank. A locked
// keyring is asked to unlock once at most. The cards whose secrets could
// not be had, in the workspaces' order.
std::vector<CardRef> card_secrets_for_export(nlohmann::json& workspaces, platform::Vault& vault,
                                             const std::set<std::string>& unread, const CardSecretCopies& held);

// The secret slots `filled` (a copy of `blank` after a fill) holds that
// `blank` did not: [{workspace, list, card, set: [{pointer, value, blank,
// at}]}], `pointer` the slot's JSON pointer in the card, a list row in it
// named as in the vault's copies, by its id, `blank` what it held, and `at`
// the time of the value, where `copies` (what the fill read) give it.
nlohmann::json card_secret_changes(nlohmann::json blank, nlohmann::json filled, const CardSecretCopies& copies);

// The times of the secret values the snapshot's cards hold as `copies` give
// them: [{workspace, list, card, set: [{pointer, at}]}].
nlohmann::json card_secret_times(nlohmann::json& snapshot, const CardSecretCopies& copies);

// A page's clear of a secret field it was given a value of: the time of that
// value, and when the user cleared it.
struct SecretClear {
    std::uint64_t given = 0;
    std::uint64_t at = 0;
};
// Entry -> field key -> the page's clear of it.
using CardSecretClears = std::map<std::string, std::map<std::string, SecretClear>>;

// The clears a save names, by the entries and keys of their slots; a slot
// that is no card's secret is left out.
CardSecretClears card_secret_clears(const std::vector<records::CardSecretClear>& cleared);

// Why the vault cannot be used now without asking the user to unlock the
// system keyring (or cannot even tell); nullopt when it can.
struct KeyringOutOfReach {
    VaultReach why;
    std::string reason;
};
std::optional<KeyringOutOfReach> card_secrets_out_of_reach(platform::Vault& vault);
VaultReach vault_reach_of(const std::exception& failure);

// What a store remembers of the vault between saves; guarded by its mutex.
struct CardSecretState {
    // The secrets of the last save that landed: the cards the vault is
    // brought in line with, and their fields; and their request key parts.
    CardSecrets desired;
    CardRequestKeys requests;
    // The newest of each field this run knows, given by a page or read,
    // whether the vault took it or not: what the vault is brought in line
    // with, and what loads and reads give the pages where the vault's copy is
    // older or cannot be read.
    CardSecretCopies held;
    // Entry -> the secret text last known to be in the vault; "" for none.
    std::map<std::string, std::string> known;
    // Entries whose secrets the page may lack (a load could not read them, or
    // did not for a locked keyring): a blank value of a field the pages have
    // never sent filled says nothing of it (a page that was given it by a read
    // may not have taken it yet), unless its save says that page was given a
    // value there.
    std::set<std::string> unread;
    // Entry -> the fields of it the pages sent filled.
    std::map<std::string, std::set<std::string>> shown;
    // Entries that left `unread` at a save that sent them whole: the next
    // vault step tells the pages, which read them again.
    std::set<std::string> settled;
    // Entry -> the secret text a locked keyring refused (its unlock prompt
    // dismissed): not asked again while the keyring stays locked.
    std::map<std::string, std::string> refused;
    // A load has been answered: the later ones ask the keyring nothing.
    bool loaded = false;
    // The program is ending: what the vault does not take is kept for the
    // next start (see Vault::keep_for_next_start).
    bool ending = false;
    // File name -> the entries its cards name; filled on the first save.
    std::optional<std::map<std::string, std::set<std::string>>> named;
    // The entries the stored files named at the last settling, and those
    // whose card left them all but whose removal failed.
    std::set<std::string> previous;
    std::set<std::string> gone;
};

// The entries whose secrets the vault has not taken, and its reason.
struct CardSecretsUnstored {
    std::set<std::string> entries;
    std::string reason;
    // The keyring could not be used (locked, or not answering): nothing more
    // is asked of it in this action, for this reason.
    std::optional<KeyringOutOfReach> out_of_reach;
    // Unread entries whose every field the run now knows (the vault's copy
    // gave those the pages lacked, or a save sent them all): the page may
    // read them now.
    std::set<std::string> read;
};

// A landed save's secrets, as of `now`, joined into what the run holds: a
// value that differs from the one held is given now; in an unread card, a
// blank one of a field the pages never sent filled says nothing, unless the
// save names it in `cleared`: the page was given a value there, and its user
// cleared it then.
void card_secrets_given(CardSecretState& state, const CardSecrets& secrets, std::uint64_t now,
                        const CardSecretClears& cleared = {});

// What the run holds of the cards' secrets, with the page's clears joined
// by time, as a save joins them: for an export made before that save lands.
CardSecretCopies card_secrets_cleared(CardSecretCopies held, const CardSecretClears& cleared);

// What a fill read joins what the run holds (see CardSecretState).
void card_secrets_take_read(CardSecretState& state, const CardSecretsUnread& read);

// Brings the vault in line with what the run holds of the cards of a save:
// the fields it knows are written, joined with those of the vault's copy it
// does not know; a card whose every field is blank is removed. A change a locked keyring refused is not
// asked for again while it stays locked, and goes nowhere else; once the
// keyring is out of reach in an action (`asked`: already before this call),
// the rest of that action's changes are not asked for either.
CardSecretsUnstored card_secrets_store(CardSecretState& state, const CardSecrets& secrets, platform::Vault& vault,
                                       const std::optional<KeyringOutOfReach>& asked = std::nullopt);

// The message for cards whose secrets could not be read from the vault.
std::string card_secrets_unread_message(const CardSecretsUnread& unread);

}  // namespace kestrova::storage

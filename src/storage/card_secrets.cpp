#include "storage/card_secrets.hpp"

#include <charconv>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/unix_time.hpp"
#include "platform/vault.hpp"
#include "records/card_secret_clear.hpp"
#include "storage/credential_rule.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;

const std::string kCardSecretsService(platform::kVaultService);

// A card list of a workspace, the entry prefix of its cards, where their
// fixed secret fields sit inside each card, and, for API cards, the members
// whose credentials are secrets too: the values of credential-named headers
// and the credentials of the URLs, the card's and its saved requests'.
struct SecretKind {
    const char* list;
    const char* prefix;
    const char* holder;  // the member that holds the fields; nullptr: the card itself
    std::initializer_list<const char*> fields;
    bool api;
};

const SecretKind kKinds[] = {
    {"apis", "api-card:", "auth", {"token", "password"}, true},
    {"databases", "database-card:", nullptr, {"password"}, false},
};

// A secret slot holds a secret whole, or a URL whose credentials are the secret.
enum class Slot { whole, url };

// One id as a part of an entry name: '%', ':' and control characters are
// percent-encoded, so the parts of a name can always be told apart. An id
// without them keeps the name earlier builds gave it.
std::string entry_part(std::string_view id) {
    constexpr const char* kHex = "0123456789ABCDEF";
    std::string part;
    for (const char c : id) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '%' || byte == ':' || byte < 0x20 || byte == 0x7f) {
            part += '%';
            part += kHex[byte >> 4];
            part += kHex[byte & 0xf];
        } else {
            part += c;
        }
    }
    return part;
}

// A card's entry, the name earlier builds gave it by joining the ids as they
// were ("w2:x" + "y" and "w2" + "x:y" then shared one entry), and the id of
// the card's workspace.
struct CardEntry {
    std::string name;
    std::string legacy;
    std::string workspace;
};

// Calls visit(entry, card, kind) for every card of the snapshot that has
// string ids.
template <class Snapshot, class Visit>
void each_card(Snapshot& snapshot, const Visit& visit) {
    if (!snapshot.is_object()) return;
    auto workspaces = snapshot.find("workspaces");
    if (workspaces == snapshot.end() || !workspaces->is_array()) return;
    for (auto& workspace : *workspaces) {
        if (!workspace.is_object()) continue;
        auto workspace_id = workspace.find("id");
        if (workspace_id == workspace.end() || !workspace_id->is_string()) continue;
        const auto& workspace_text = workspace_id->template get_ref<const std::string&>();
        for (const SecretKind& kind : kKinds) {
            auto cards = workspace.find(kind.list);
            if (cards == workspace.end() || !cards->is_array()) continue;
            for (auto& card : *cards) {
                if (!card.is_object()) continue;
                auto card_id = card.find("id");
                if (card_id == card.end() || !card_id->is_string()) continue;
                const auto& card_text = card_id->template get_ref<const std::string&>();
                visit(CardEntry{kind.prefix + entry_part(workspace_text) + ":" + entry_part(card_text),
                                kind.prefix + workspace_text + ":" + card_text, workspace_text},
                      card, kind);
            }
        }
    }
}

// A list row's part of a secret's key: '@' and the row's id, escaped as in a
// JSON pointer. Earlier builds wrote the row's place there, digits alone, so
// the two forms never meet. A row without an id (written before rows had
// them) is known by the id the page gives it on read: `<fallback>-<place>`.
std::string row_part(const json& row, std::size_t at, std::string_view fallback) {
    const auto id = row.find("id");
    std::string text =
        id != row.end() && id->is_string() ? id->get<std::string>() : std::string(fallback) + "-" + std::to_string(at);
    std::string part = "@";
    for (const char c : text) {
        if (c == '~')
            part += "~0";
        else if (c == '/')
            part += "~1";
        else
            part += c;
    }
    return part;
}

// Calls visit(prefix + "/headers/@<row id>/value", header) for every header
// object of `owner` whose name carries credentials.
template <class Visit>
void each_credential_header(json& owner, const std::string& prefix, const Visit& visit) {
    auto headers = owner.find("headers");
    if (headers == owner.end() || !headers->is_array()) return;
    for (std::size_t i = 0; i < headers->size(); ++i) {
        json& header = (*headers)[i];
        if (!header.is_object()) continue;
        auto name = header.find("key");
        if (name == header.end() || !name->is_string() || !credential_name(name->get_ref<const std::string&>()))
            continue;
        visit(prefix + "/headers/" + row_part(header, i, "header") + "/value", header);
    }
}

// Calls visit(key, object, member, slot) for every secret slot of the card:
// the fixed fields under their own names, and the credential-named header
// values and the URLs of the card and of its saved requests under their JSON
// pointers, each list row in them named by its id.
template <class Visit>
void each_secret(json& card, const SecretKind& kind, const Visit& visit) {
    json* holder = &card;
    if (kind.holder) {
        auto found = card.find(kind.holder);
        holder = found != card.end() && found->is_object() ? &*found : nullptr;
    }
    if (holder)
        for (const char* field : kind.fields) visit(std::string(field), *holder, field, Slot::whole);
    if (!kind.api) return;
    const auto header_value = [&](const std::string& key, json& header) { visit(key, header, "value", Slot::whole); };
    each_credential_header(card, "", header_value);
    visit("/baseUrl", card, "baseUrl", Slot::url);
    auto requests = card.find("requests");
    if (requests == card.end() || !requests->is_array()) return;
    for (std::size_t i = 0; i < requests->size(); ++i) {
        json& request = (*requests)[i];
        if (!request.is_object()) continue;
        const std::string pointer = "/requests/" + row_part(request, i, "request");
        each_credential_header(request, pointer, header_value);
        visit(pointer + "/path", request, "path", Slot::url);
    }
}

// The key parts of the card's saved requests, in their order.
std::vector<std::string> request_parts(const json& card) {
    std::vector<std::string> parts;
    const auto requests = card.find("requests");
    if (requests == card.end() || !requests->is_array()) return parts;
    for (std::size_t i = 0; i < requests->size(); ++i)
        parts.push_back(row_part((*requests)[i].is_object() ? (*requests)[i] : json::object(), i, "request"));
    return parts;
}

// The place an earlier build's key gives a row: canonical digits up to the
// next '/', taken off the front of `rest`.
std::optional<std::size_t> take_place(std::string_view& rest) {
    const std::size_t end = std::min(rest.find('/'), rest.size());
    const std::string_view digits = rest.substr(0, end);
    std::size_t place = 0;
    const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), place);
    if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() ||
        (digits.size() > 1 && digits.front() == '0'))
        return std::nullopt;
    rest.remove_prefix(end);
    return place;
}

// The key of the present form for a key an earlier build gave a header value
// by its row's place: that build wrote the key with the file whose rows it
// counted, and rows read from such a file, which had no ids, take the id
// `header-<place>` (the page's rule on read, which the back end shares in
// row_part). So the key goes to the row that got that id, wherever that row
// has moved since; a row added since has an id of its own and takes nothing
// of it. "" where `rest` holds no such key.
std::string header_key_by_id(std::string_view rest) {
    constexpr std::string_view kHeaders = "/headers/";
    constexpr std::string_view kValue = "/value";
    if (!rest.starts_with(kHeaders)) return "";
    rest.remove_prefix(kHeaders.size());
    const auto place = take_place(rest);
    if (!place || rest != kValue) return "";
    return "/headers/@header-" + std::to_string(*place) + "/value";
}

// The key of the present form for an earlier build's key of a list row's
// secret; "" for a key of the present form, or one it cannot place. Saved
// requests had ids already, but their secrets were keyed by their place:
// `requests` places them by the card as it stands (nullptr: not known),
// which is the file that build wrote with the key until a save of this build
// lands before the key is first read.
std::string key_by_id(std::string_view key, const std::vector<std::string>* requests) {
    if (std::string header = header_key_by_id(key); !header.empty()) return header;
    constexpr std::string_view kRequests = "/requests/";
    if (!requests || !key.starts_with(kRequests)) return "";
    std::string_view rest = key.substr(kRequests.size());
    const auto place = take_place(rest);
    if (!place || *place >= requests->size()) return "";
    const std::string prefix = "/requests/" + (*requests)[*place];
    if (rest == "/path") return prefix + "/path";
    std::string header = header_key_by_id(rest);
    return header.empty() ? "" : prefix + header;
}

std::string field_text(const json& holder, const std::string& field) {
    auto value = holder.find(field);
    return value != holder.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// The ids in the present entry name of some card of the kind: its prefix,
// then two parts as entry_part writes them; nullopt for any other name.
std::optional<std::pair<std::string, std::string>> entry_ids(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) return std::nullopt;
    name.remove_prefix(prefix.size());
    const auto colon = name.find(':');
    if (colon == std::string_view::npos || name.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
    std::string ids[2];
    const std::string_view parts[2] = {name.substr(0, colon), name.substr(colon + 1)};
    for (int at = 0; at < 2; ++at) {
        const std::string_view part = parts[at];
        std::string& decoded = ids[at];
        for (std::size_t i = 0; i < part.size(); ++i) {
            if (part[i] != '%') {
                decoded += part[i];
                continue;
            }
            unsigned byte = 0;
            const auto digits = part.substr(i + 1, 2);
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), byte, 16);
            if (digits.size() != 2 || error != std::errc() || end != digits.data() + 2) return std::nullopt;
            decoded += static_cast<char>(byte);
            i += 2;
        }
        if (entry_part(decoded) != part) return std::nullopt;
    }
    return std::pair(std::move(ids[0]), std::move(ids[1]));
}

bool names_a_card(std::string_view name, std::string_view prefix) { return entry_ids(name, prefix).has_value(); }

// The entries under the names earlier builds gave. Such a name is carried
// over only where it leads back to one card without doubt: it cannot be read
// as any card's present name, and no other card of the snapshot gave it too.
class LegacyEntries {
public:
    LegacyEntries(const json& snapshot, platform::Vault& vault) : vault_(vault) {
        each_card(snapshot, [&](const CardEntry& entry, const json&, const SecretKind&) {
            owners_[entry.legacy].insert(entry.name);
        });
    }

    // The legacy entry's secret, written under the card's own name (and the
    // old entry removed once that write succeeded); throws VaultError.
    std::optional<std::string> carry(const CardEntry& entry, const SecretKind& kind) {
        if (entry.legacy == entry.name || owners_[entry.legacy].size() != 1 || names_a_card(entry.legacy, kind.prefix))
            return std::nullopt;
        auto secret = vault_.read(kCardSecretsService, entry.legacy);
        if (!secret) return std::nullopt;
        try {
            vault_.write(kCardSecretsService, entry.name, *secret);
            vault_.remove(kCardSecretsService, entry.legacy);
        } catch (const platform::VaultError&) {
            // the old entry stays, and the next load carries it again
        }
        return secret;
    }

private:
    platform::Vault& vault_;
    std::map<std::string, std::set<std::string>> owners_;
};

}  // namespace

void card_secret_fields_by_row(SecretFields& copy, const std::vector<std::string>* requests) {
    std::vector<std::pair<std::string, std::string>> moves;
    for (const auto& [key, field] : copy.fields)
        if (std::string now = key_by_id(key, requests); !now.empty()) moves.emplace_back(key, std::move(now));
    // Where the copy has the present key too, the newer value stays; of one
    // time, the present key's.
    for (const auto& [was, now] : moves) {
        auto node = copy.fields.extract(was);
        const auto there = copy.fields.find(now);
        if (there == copy.fields.end() || there->second.at < node.mapped().at) copy.fields[now] = node.mapped();
    }
}

std::optional<CardRef> card_of_entry(std::string_view name) {
    for (const SecretKind& kind : kKinds)
        if (auto ids = entry_ids(name, kind.prefix))
            return CardRef{std::move(ids->first), kind.list, std::move(ids->second)};
    return std::nullopt;
}

json card_refs_json(const std::set<std::string>& entries) {
    json cards = json::array();
    for (const auto& entry : entries)
        if (const auto card = card_of_entry(entry))
            cards.push_back({{"workspace", card->workspace}, {"list", card->list}, {"card", card->card}});
    return cards;
}

CardSecrets card_secrets_take(json& snapshot, CardRequestKeys* requests) {
    CardSecrets secrets;
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        json fields = json::object();
        if (requests && kind.api) (*requests)[entry.name] = request_parts(card);
        each_secret(card, kind, [&](const std::string& key, json& holder, const char* member, Slot slot) {
            const std::string text = field_text(holder, member);
            if (slot == Slot::whole) {
                fields[key] = text;
                if (holder.contains(member)) holder[member] = "";
                return;
            }
            // The file keeps the URL with its credentials left out.
            std::string without = url_without_credentials(text);
            if (without == text) return;
            fields[key] = text;
            holder[member] = std::move(without);
        });
        secrets[entry.name] = std::move(fields);
    });
    return secrets;
}

std::set<std::string> card_secret_names(const json& snapshot) {
    std::set<std::string> names;
    each_card(snapshot, [&](const CardEntry& entry, const json&, const SecretKind&) { names.insert(entry.name); });
    return names;
}

bool card_secret_present(const json& fields) {
    for (const auto& [key, value] : fields.items())
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) return true;
    return false;
}

CardSecretsUnread card_secrets_fill(json& snapshot, platform::Vault* vault, const CardSecretCopies& held,
                                    const std::set<std::string>* only) {
    CardSecretsUnread failed;
    std::optional<LegacyEntries> legacy;
    if (vault) legacy.emplace(snapshot, *vault);
    // Each read of a locked keyring asks the user to unlock it: one dismissed
    // prompt answers for every card of this fill.
    bool dismissed = false;
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        if (only && !only->contains(entry.name)) return;
        // A URL cannot tell whether credentials were left out of it.
        bool blank = false;
        // The fields it holds blank: those it holds (what a page sends) are known.
        std::set<std::string> keys;
        each_secret(card, kind, [&](const std::string& key, json& holder, const char* member, Slot slot) {
            blank = blank || slot == Slot::url || field_text(holder, member).empty();
            if (slot == Slot::whole && field_text(holder, member).empty()) keys.insert(key);
        });
        if (!blank) return;
        SecretFields copy;
        if (const auto mine = held.find(entry.name); mine != held.end()) copy = mine->second;
        if (vault && !dismissed) {
            try {
                std::optional<platform::VaultCopy> stored = vault->read_copy(kCardSecretsService, entry.name);
                if (!stored)
                    if (auto carried = legacy->carry(entry, kind)) stored = platform::VaultCopy{std::move(*carried), 0};
                failed.held[entry.name] = stored ? stored->secret : "";
                SecretFields kept = secret_fields_none(0);
                if (stored) {
                    kept = secret_fields_of(stored->secret, stored->written);
                    const std::vector<std::string> requests = request_parts(card);
                    card_secret_fields_by_row(kept, &requests);
                }
                secret_fields_join(copy, kept);
            } catch (const platform::VaultError& e) {
                dismissed = dynamic_cast<const platform::VaultOutOfReach*>(&e) != nullptr;
                if (failed.reason.empty()) {
                    failed.reason = e.what();
                    failed.why = vault_reach_of(e);
                }
            }
        }
        // A value in the snapshot (an earlier build's file, a URL changed
        // since) wins.
        each_secret(card, kind, [&](const std::string& key, json& holder, const char* member, Slot slot) {
            const auto field = copy.find(key);
            if (!field) return;
            const std::string held_now = field_text(holder, member);
            if (field->value.empty()) return;
            if (slot == Slot::whole ? held_now.empty() : url_without_credentials(field->value) == held_now)
                holder[member] = field->value;
        });
        // A field no copy could give is still to be read.
        if (!copy.knows(keys)) {
            failed.entries.insert(entry.name);
            if (!copy.fields.empty()) failed.partly.insert(entry.name);
        }
        failed.copies[entry.name] = std::move(copy);
    });
    return failed;
}

void card_secrets_join_fields(platform::Vault& vault) {
    vault.join_rule([](const std::string& service, const std::string& account, const platform::VaultCopy& file_copy,
                       const std::optional<platform::VaultCopy>& keyring_copy, platform::Vault::Join& join) {
        if (service != kCardSecretsService || !card_of_entry(account)) return;
        // A copy of unknown time was kept while no keyring ran: as new as this join.
        SecretFields joined =
            secret_fields_of(file_copy.secret, file_copy.written ? file_copy.written : unix_time_ms());
        SecretFields kept =
            keyring_copy ? secret_fields_of(keyring_copy->secret, keyring_copy->written) : secret_fields_none(0);
        // Without the card, only header values keyed by place are placed;
        // the requests' are placed at the next read against the card.
        card_secret_fields_by_row(joined, nullptr);
        card_secret_fields_by_row(kept, nullptr);
        secret_fields_join(joined, kept);
        const SecretText text = secret_fields_text(joined);
        join = {{text.text, text.written}, "", {}};
    });
}

VaultReach vault_reach_of(const std::exception& failure) {
    if (dynamic_cast<const platform::VaultLocked*>(&failure)) return VaultReach::locked;
    if (dynamic_cast<const platform::VaultUnanswered*>(&failure)) return VaultReach::silent;
    if (dynamic_cast<const platform::VaultAway*>(&failure)) return VaultReach::away;
    return VaultReach::failed;
}

namespace {

bool blank_text(const json& holder, const char* member) { return field_text(holder, member).empty(); }

// Whether the card's own settings call for a secret it holds blank: the
// token or password of its kind of authentication, the value of a header
// named for credentials, a database password with a user to go with it.
bool calls_for_blank_secret(json& card, const SecretKind& kind) {
    if (!kind.api) return !blank_text(card, "user") && blank_text(card, "password");
    bool wanted = false;
    each_credential_header(card, "",
                           [&](const std::string&, json& header) { wanted = wanted || blank_text(header, "value"); });
    auto auth = card.find("auth");
    if (wanted || auth == card.end() || !auth->is_object()) return wanted;
    const std::string scheme = field_text(*auth, "kind");
    if (scheme == "bearer" || scheme == "header") return blank_text(*auth, "token");
    return scheme == "basic" && blank_text(*auth, "password");
}

}  // namespace

std::set<std::string> card_secrets_wanted(json& snapshot) {
    std::set<std::string> wanted;
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        if (calls_for_blank_secret(card, kind)) wanted.insert(entry.name);
    });
    return wanted;
}

std::set<std::string> card_secrets_shown(json& snapshot, const CardSecretsUnread& unread) {
    if (unread.why != VaultReach::away) return unread.entries;
    std::set<std::string> shown = unread.partly;
    for (const auto& name : card_secrets_wanted(snapshot))
        if (unread.entries.contains(name)) shown.insert(name);
    return shown;
}

std::vector<CardRef> card_secrets_for_export(json& workspaces, platform::Vault& vault,
                                             const std::set<std::string>& unread, const CardSecretCopies& held) {
    json snapshot{{"workspaces", std::move(workspaces)}};
    std::set<std::string> asked = unread;
    if (vault.keyring_out_of_reach()) asked.merge(card_secrets_wanted(snapshot));
    const std::set<std::string> missing_entries =
        card_secrets_shown(snapshot, card_secrets_fill(snapshot, &vault, held, &asked));
    std::vector<CardRef> missing;
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        if (missing_entries.contains(entry.name))
            missing.push_back({entry.workspace, kind.list, card.at("id").get<std::string>()});
    });
    workspaces = std::move(snapshot["workspaces"]);
    return missing;
}

namespace {

// A slot's JSON pointer in its card, for a key of its kind.
std::string slot_pointer(const SecretKind& kind, const std::string& key) {
    if (key.starts_with('/')) return key;
    return kind.holder ? "/" + std::string(kind.holder) + "/" + key : "/" + key;
}

// The key of the slot `pointer` names in a card of the kind; "" for none.
std::string slot_key(const SecretKind& kind, const std::string& pointer) {
    for (const char* field : kind.fields)
        if (pointer == slot_pointer(kind, field)) return field;
    return kind.api && pointer.starts_with('/') ? pointer : "";
}

// One secret slot of a card: where it is, what it holds and, where the
// copies read give that value, its time.
struct SlotAt {
    std::string workspace;
    std::string list;
    std::string card;
    std::string pointer;
    json value;
    std::optional<std::uint64_t> at;
};

std::vector<SlotAt> secret_slots(json& snapshot, const CardSecretCopies* copies = nullptr) {
    std::vector<SlotAt> slots;
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        const std::string card_id = card.at("id").get<std::string>();
        const SecretFields* copy = nullptr;
        if (copies)
            if (const auto found = copies->find(entry.name); found != copies->end()) copy = &found->second;
        each_secret(card, kind, [&](const std::string& key, json& holder, const char* member, Slot) {
            const auto found = holder.find(member);
            json value = found != holder.end() ? *found : json();
            std::optional<std::uint64_t> at;
            if (const auto field = copy ? copy->find(key) : std::nullopt;
                field && !field->value.empty() && value == field->value)
                at = field->at;
            slots.push_back({entry.workspace, kind.list, card_id, slot_pointer(kind, key), std::move(value), at});
        });
    });
    return slots;
}

// Adds `item` to the slots of its card in `cards`, the last one when it is that card.
void add_to_card(json& cards, const SlotAt& slot, json item) {
    if (cards.empty() || cards.back()["workspace"] != slot.workspace || cards.back()["list"] != slot.list ||
        cards.back()["card"] != slot.card)
        cards.push_back(
            {{"workspace", slot.workspace}, {"list", slot.list}, {"card", slot.card}, {"set", json::array()}});
    cards.back()["set"].push_back(std::move(item));
}

}  // namespace

json card_secret_changes(json blank, json filled, const CardSecretCopies& copies) {
    const auto before = secret_slots(blank);
    const auto after = secret_slots(filled, &copies);
    json changes = json::array();
    // A fill changes values only, so both walks meet the same slots in the same order.
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i) {
        const SlotAt& was = before[i];
        const SlotAt& now = after[i];
        if (now.value == was.value || !now.value.is_string()) continue;
        json item{
            {"pointer", now.pointer}, {"value", now.value}, {"blank", was.value.is_string() ? was.value : json("")}};
        if (now.at) item["at"] = *now.at;
        add_to_card(changes, now, std::move(item));
    }
    return changes;
}

json card_secret_times(json& snapshot, const CardSecretCopies& copies) {
    json times = json::array();
    for (const SlotAt& slot : secret_slots(snapshot, &copies))
        if (slot.at) add_to_card(times, slot, {{"pointer", slot.pointer}, {"at", *slot.at}});
    return times;
}

CardSecretClears card_secret_clears(const std::vector<records::CardSecretClear>& cleared) {
    CardSecretClears clears;
    for (const auto& clear : cleared)
        for (const SecretKind& kind : kKinds)
            if (clear.list == kind.list)
                if (std::string key = slot_key(kind, clear.pointer); !key.empty())
                    clears[kind.prefix + entry_part(clear.workspace) + ":" + entry_part(clear.card)][key] = {
                        clear.given, clear.at};
    return clears;
}

std::string card_secrets_unread_message(const CardSecretsUnread& unread) {
    if (unread.reason.empty())
        return "Parte das senhas e dos tokens de alguns cards ainda não foi lida do cofre de credenciais do sistema: "
               "ela foi guardada quando o chaveiro não podia ser lido. \"Tentar de novo\" no card tenta lê-la de novo.";
    const std::string lead =
        "Não foi possível ler as senhas e os tokens dos cards no cofre de credenciais do sistema: " + unread.reason +
        ". ";
    switch (unread.why) {
        case VaultReach::locked:
            return lead +
                   "Eles continuam guardados lá e aparecem nos cards assim que o chaveiro for desbloqueado "
                   "(\"Tentar de novo\" no card pede a senha dele).";
        case VaultReach::silent:
            return lead +
                   "Eles continuam guardados lá e aparecem nos cards quando ele voltar a responder (\"Tentar de "
                   "novo\" no card pergunta a ele de novo).";
        case VaultReach::away:
            return lead +
                   "O que estiver guardado nele aparece nos cards quando ele puder ser acessado (\"Tentar de "
                   "novo\" no card procura por ele de novo).";
        case VaultReach::failed:
            break;
    }
    return lead + "Eles continuam guardados lá; \"Tentar de novo\" no card tenta lê-los de novo.";
}

}  // namespace kestrova::storage

#include "storage/card_secrets.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "platform/vault.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;

const std::string kCardSecretsService(platform::kVaultService);

// A card list of a workspace, the entry prefix of its cards, where their
// fixed secret fields sit inside each card, and whether the values of its
// credential-named headers are secrets too.
struct SecretKind {
    const char* list;
    const char* prefix;
    const char* holder;  // the member that holds the fields; nullptr: the card itself
    std::initializer_list<const char*> fields;
    bool headers;
};

const SecretKind kKinds[] = {
    {"apis", "api-card:", "auth", {"token", "password"}, true},
    {"databases", "database-card:", nullptr, {"password"}, false},
};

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

// A card's entry, and the name earlier builds gave it by joining the ids as
// they were: "w2:x" + "y" and "w2" + "x:y" then shared one entry.
struct CardEntry {
    std::string name;
    std::string legacy;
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
                                kind.prefix + workspace_text + ":" + card_text},
                      card, kind);
            }
        }
    }
}

// Calls visit(prefix + "/headers/<i>/value", header) for every header object
// of `owner` whose name carries credentials.
template <class Visit>
void each_credential_header(json& owner, const std::string& prefix, const Visit& visit) {
    auto headers = owner.find("headers");
    if (headers == owner.end() || !headers->is_array()) return;
    for (std::size_t i = 0; i < headers->size(); ++i) {
        json& header = (*headers)[i];
        if (!header.is_object()) continue;
        auto name = header.find("key");
        if (name == header.end() || !name->is_string() || !credential_header_name(name->get_ref<const std::string&>()))
            continue;
        visit(prefix + "/headers/" + std::to_string(i) + "/value", header);
    }
}

// Calls visit(key, object, member) for every secret slot of the card: the
// fixed fields under their own names, and the credential-named header values
// of the card and of its saved requests under their JSON pointers.
template <class Visit>
void each_secret(json& card, const SecretKind& kind, const Visit& visit) {
    json* holder = &card;
    if (kind.holder) {
        auto found = card.find(kind.holder);
        holder = found != card.end() && found->is_object() ? &*found : nullptr;
    }
    if (holder)
        for (const char* field : kind.fields) visit(std::string(field), *holder, field);
    if (!kind.headers) return;
    const auto header_value = [&](const std::string& key, json& header) { visit(key, header, "value"); };
    each_credential_header(card, "", header_value);
    auto requests = card.find("requests");
    if (requests == card.end() || !requests->is_array()) return;
    for (std::size_t i = 0; i < requests->size(); ++i)
        if ((*requests)[i].is_object())
            each_credential_header((*requests)[i], "/requests/" + std::to_string(i), header_value);
}

std::string field_text(const json& holder, const std::string& field) {
    auto value = holder.find(field);
    return value != holder.end() && value->is_string() ? value->get<std::string>() : std::string();
}

// The entries under the earlier names, each read once. Its secret goes under
// the new name of every card that named it (the earlier build gave them all
// the same one), and the old entry goes once all of those writes succeeded.
class LegacyEntries {
public:
    explicit LegacyEntries(platform::Vault& vault) : vault_(vault) {}

    // The legacy entry's secret, written under the card's own name; throws VaultError.
    std::optional<std::string> carry(const CardEntry& entry) {
        auto known = read_.find(entry.legacy);
        if (known == read_.end())
            known = read_.emplace(entry.legacy, vault_.read(kCardSecretsService, entry.legacy)).first;
        if (!known->second) return std::nullopt;
        bool& moved = moved_.try_emplace(entry.legacy, true).first->second;
        try {
            vault_.write(kCardSecretsService, entry.name, *known->second);
        } catch (const platform::VaultError&) {
            moved = false;
        }
        return known->second;
    }

    void finish() noexcept {
        for (const auto& [legacy, moved] : moved_) {
            if (!moved) continue;
            try {
                vault_.remove(kCardSecretsService, legacy);
            } catch (const platform::VaultError&) {
                // both names hold it; the next load carries it again
            }
        }
    }

private:
    platform::Vault& vault_;
    std::map<std::string, std::optional<std::string>> read_;
    std::map<std::string, bool> moved_;
};

}  // namespace

bool credential_header_name(std::string_view name) {
    std::string folded;
    for (const char c : name)
        if (c != '-' && c != '_') folded += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    for (const char* word : {"authorization", "cookie", "apikey", "token", "secret", "password"})
        if (folded.find(word) != std::string::npos) return true;
    return false;
}

CardSecrets card_secrets_take(json& snapshot) {
    CardSecrets secrets;
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        json fields = json::object();
        each_secret(card, kind, [&](const std::string& key, json& holder, const char* member) {
            fields[key] = field_text(holder, member);
            if (holder.contains(member)) holder[member] = "";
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

std::set<std::string> card_secrets_fill(json& snapshot, platform::Vault& vault) {
    std::set<std::string> failed;
    LegacyEntries legacy(vault);
    each_card(snapshot, [&](const CardEntry& entry, json& card, const SecretKind& kind) {
        bool blank = false;
        each_secret(card, kind, [&](const std::string&, json& holder, const char* member) {
            blank = blank || field_text(holder, member).empty();
        });
        if (!blank) return;
        std::optional<std::string> stored;
        try {
            stored = vault.read(kCardSecretsService, entry.name);
            if (!stored && entry.legacy != entry.name) stored = legacy.carry(entry);
        } catch (const platform::VaultError&) {
            failed.insert(entry.name);
            return;
        }
        if (!stored) return;
        const json fields = json::parse(*stored, nullptr, false);
        if (!fields.is_object()) return;
        // A value in the snapshot (an earlier build's file) wins.
        each_secret(card, kind, [&](const std::string& key, json& holder, const char* member) {
            if (!field_text(holder, member).empty()) return;
            const std::string value = field_text(fields, key);
            if (!value.empty()) holder[member] = value;
        });
    });
    legacy.finish();
    return failed;
}

std::string card_secrets_vault_failure(const std::string& reason) {
    return "as senhas e os tokens dos cards não foram guardados (" + reason + "); o restante foi salvo.";
}

}  // namespace kestrova::storage

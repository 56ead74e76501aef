#include "storage/card_secrets.hpp"

#include <nlohmann/json.hpp>

#include "platform/vault.hpp"

namespace kestrova::storage {

namespace {

using nlohmann::json;

// A card list of a workspace, the entry prefix of its cards and where their
// secret fields sit inside each card.
struct SecretKind {
    const char* list;
    const char* prefix;
    const char* holder;  // the member that holds the fields; nullptr: the card itself
    std::initializer_list<const char*> fields;
};

const SecretKind kKinds[] = {
    {"apis", "api-card:", "auth", {"token", "password"}},
    {"databases", "database-card:", nullptr, {"password"}},
};

// Calls visit(entry name, the object holding the fields) for every card of
// the snapshot that has string ids.
template <class Snapshot, class Visit>
void each_card(Snapshot& snapshot, const Visit& visit) {
    if (!snapshot.is_object()) return;
    auto workspaces = snapshot.find("workspaces");
    if (workspaces == snapshot.end() || !workspaces->is_array()) return;
    for (auto& workspace : *workspaces) {
        if (!workspace.is_object()) continue;
        auto workspace_id = workspace.find("id");
        if (workspace_id == workspace.end() || !workspace_id->is_string()) continue;
        for (const SecretKind& kind : kKinds) {
            auto cards = workspace.find(kind.list);
            if (cards == workspace.end() || !cards->is_array()) continue;
            for (auto& card : *cards) {
                if (!card.is_object()) continue;
                auto card_id = card.find("id");
                if (card_id == card.end() || !card_id->is_string()) continue;
                auto* holder = &card;
                if (kind.holder) {
                    auto found = card.find(kind.holder);
                    if (found == card.end() || !found->is_object()) continue;
                    holder = &*found;
                }
                visit(std::string(kind.prefix) + workspace_id->template get<std::string>() + ":" +
                          card_id->template get<std::string>(),
                      *holder, kind);
            }
        }
    }
}

std::string field_text(const json& holder, const char* field) {
    auto value = holder.find(field);
    return value != holder.end() && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

CardSecrets card_secrets_take(json& snapshot) {
    CardSecrets secrets;
    each_card(snapshot, [&](const std::string& name, json& holder, const SecretKind& kind) {
        json fields = json::object();
        for (const char* field : kind.fields) {
            fields[field] = field_text(holder, field);
            if (holder.contains(field)) holder[field] = "";
        }
        secrets[name] = std::move(fields);
    });
    return secrets;
}

std::set<std::string> card_secret_names(const json& snapshot) {
    std::set<std::string> names;
    each_card(snapshot, [&](const std::string& name, const json&, const SecretKind&) { names.insert(name); });
    return names;
}

bool card_secret_present(const json& fields) {
    for (const auto& [key, value] : fields.items())
        if (value.is_string() && !value.get_ref<const std::string&>().empty()) return true;
    return false;
}

std::set<std::string> card_secrets_fill(json& snapshot, platform::Vault& vault) {
    std::set<std::string> failed;
    each_card(snapshot, [&](const std::string& name, json& holder, const SecretKind& kind) {
        json own = json::object();
        for (const char* field : kind.fields) own[field] = field_text(holder, field);
        if (card_secret_present(own)) return;
        try {
            const auto stored = vault.read(std::string(platform::kVaultService), name);
            if (!stored) return;
            const json fields = json::parse(*stored, nullptr, false);
            if (!fields.is_object()) return;
            for (const char* field : kind.fields) {
                const std::string value = field_text(fields, field);
                if (!value.empty()) holder[field] = value;
            }
        } catch (const platform::VaultError&) {
            failed.insert(name);
        }
    });
    return failed;
}

}  // namespace kestrova::storage

#include <libsecret/secret.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "base/unix_time.hpp"
#include "platform/bounded_vault.hpp"
#include "platform/data_folders.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/linux/secret_service_watch.hpp"
#include "platform/vault.hpp"

namespace kestrova::platform {

namespace {

// Items are matched by attributes only, so `secret-tool lookup service
// Kestrova username <account>` sees the same entries. "written" keeps when
// the program wrote the item (ms since the Unix epoch): a write the keyring
// takes late, once it answers again, is then still known for the older one.
const SecretSchema kSchema = {"com.kestrova.workspace.Credential",
                              SECRET_SCHEMA_DONT_MATCH_NAME,
                              {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {"written", SECRET_SCHEMA_ATTRIBUTE_STRING},
                               {nullptr, {}}},
                              0,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr,
                              nullptr};

constexpr const char* kLocked =
    "o chaveiro do sistema está bloqueado e não foi desbloqueado (o pedido de senha foi cancelado ou recusado)";

constexpr const char* kOwnerGone =
    "o chaveiro do sistema terminou enquanto respondia, e nenhum outro responde no lugar dele; inicie-o de novo";

// A call to a keyring whose process ended, through the proxy libsecret keeps
// for the process: it still names that process, or the session that process
// opened.
class OwnerGone : public VaultError {
public:
    OwnerGone() : VaultError(kOwnerGone) {}
};

// The keyring's answer that it does not know the session this process opened
// with another keyring: libsecret drops the error's D-Bus name from the errors
// it passes on, so it is given a code of its own before any call.
GQuark no_session() {
    static const GQuark quark = [] {
        const GQuark registered = g_quark_from_static_string("kestrova-secret-no-session");
        g_dbus_error_register_error(registered, 0, "org.freedesktop.Secret.Error.NoSession");
        return registered;
    }();
    return quark;
}

bool owner_gone(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
           g_error_matches(error, no_session(), 0);
}

[[noreturn]] void throw_error(GError* error) {
    const bool locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    const bool gone = error && owner_gone(error);
    const std::string message = error ? error->message : "erro desconhecido do cofre";
    g_clear_error(&error);
    if (locked) throw VaultLocked(kLocked);
    if (gone) throw OwnerGone();
    throw VaultError(message);
}

// The proxy may name a keyring that ended, the bus watch that drops it not
// having heard yet: the call is made once more, of whoever owns the name now.
template <class Work>
auto of_the_owner_now(const Work& work) {
    try {
        return work();
    } catch (const OwnerGone&) {
        secret_service_disconnect();
    }
    return work();
}

// The GCancellable of one call, cancelled when its bounded call is given up
// (libsecret then dismisses an unlock prompt it opened). The calls run on
// BoundedVault's threads, never on the window's: libsecret's sync calls spin
// a private GLib main context and may wait on that prompt.
class Cancellable {
public:
    Cancellable() : cancellable_(g_cancellable_new(), g_object_unref) {
        if (VaultCallCancel* call = vault_call_cancel())
            call->on_cancel([kept = cancellable_] { g_cancellable_cancel(kept.get()); });
    }
    GCancellable* get() const { return cancellable_.get(); }

private:
    std::shared_ptr<GCancellable> cancellable_;
};

// An attribute of an item, "" when it has none.
std::string attribute_of(SecretItem* item, const char* name) {
    GHashTable* attributes = secret_item_get_attributes(item);
    const auto* value = attributes ? static_cast<const char*>(g_hash_table_lookup(attributes, name)) : nullptr;
    std::string text = value ? value : "";
    if (attributes) g_hash_table_unref(attributes);
    return text;
}

// When the program wrote the item; 0 for one written without the time.
std::uint64_t written_of(SecretItem* item) {
    const std::string text = attribute_of(item, "written");
    std::uint64_t written = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), written).ec != std::errc()) return 0;
    return written;
}

// An item found may go before it is read (another writer, another program on
// the same keyring, stored a newer copy and removed it): the keyring then
// answers that nothing is at its path. The search is made again, as often
// as writers may plausibly overlap.
constexpr int kSearchesWhileItemsGo = 5;

bool item_gone(const GError* error) {
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// The items matching `attributes` (taken), searched with `flags`; each to
// be unreferenced by the caller (g_list_free_full).
GList* items_matching(GHashTable* attributes, SecretSearchFlags flags, GCancellable* cancel) {
    GError* error = nullptr;
    SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel, &error);
    if (!secrets) {
        g_hash_table_unref(attributes);
        throw_error(error);
    }
    GList* items = nullptr;
    for (int search = 1;; ++search) {
        items = secret_service_search_sync(secrets, &kSchema, attributes, flags, cancel, &error);
        if (!error || search == kSearchesWhileItemsGo || !item_gone(error)) break;
        g_clear_error(&error);
    }
    g_hash_table_unref(attributes);
    g_object_unref(secrets);
    if (error) throw_error(error);
    return items;
}

GList* items_named(const std::string& service, const std::string& account, SecretSearchFlags flags,
                   GCancellable* cancel) {
    return items_matching(
        secret_attributes_build(&kSchema, "service", service.c_str(), "username", account.c_str(), nullptr), flags,
        cancel);
}

class LibsecretVault final : public Vault {
public:
    LibsecretVault() { (void)no_session(); }

    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        if (auto copy = read_copy(service, account)) return std::move(copy->secret);
        return std::nullopt;
    }

    // The copy written last. An entry of a locked collection is no absent
    // entry: when the unlock prompt is dismissed, the read fails instead of
    // answering "none". Only that copy's secret is loaded, and a copy gone
    // meanwhile is looked for again (see item_gone).
    std::optional<VaultCopy> read_copy(const std::string& service, const std::string& account) override {
        return of_the_owner_now([&] {
            const Cancellable cancel;
            const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
            for (int search = 1;; ++search) {
                GList* items = items_named(service, account, flags, cancel.get());
                SecretItem* newest = nullptr;
                bool locked = false;
                for (GList* item = items; item; item = item->next) {
                    auto* one = static_cast<SecretItem*>(item->data);
                    if (secret_item_get_locked(one))
                        locked = true;
                    else if (!newest || written_of(one) > written_of(newest))
                        newest = one;
                }
                GError* error = nullptr;
                std::optional<VaultCopy> found;
                if (newest && secret_item_load_secret_sync(newest, cancel.get(), &error)) {
                    SecretValue* value = secret_item_get_secret(newest);
                    const char* text = value ? secret_value_get_text(value) : nullptr;
                    found = VaultCopy{text ? text : "", written_of(newest)};
                    if (value) secret_value_unref(value);
                }
                g_list_free_full(items, g_object_unref);
                if (!error) {
                    if (!found && locked) throw VaultLocked(kLocked);
                    return found;
                }
                if (search == kSearchesWhileItemsGo || !item_gone(error)) throw_error(error);
                g_clear_error(&error);
            }
        });
    }

    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        write_copy(service, account, {secret, unix_time_ms()});
    }

    // The copy goes beside the others (their "written" differs), which go
    // once it is stored: but one written later that the keyring took first
    // (a write given up at its bound that the keyring took late is older),
    // unless its time is still to come (written before the clock was set back).
    void write_copy(const std::string& service, const std::string& account, const VaultCopy& copy) override {
        return of_the_owner_now([&] {
            const Cancellable cancel;
            GError* error = nullptr;
            const std::string label = account + "@" + service;
            const std::string written = std::to_string(copy.written);
            gboolean ok = secret_password_store_sync(
                &kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), copy.secret.c_str(), cancel.get(), &error,
                "service", service.c_str(), "username", account.c_str(), "written", written.c_str(), nullptr);
            if (!ok || error) throw_error(error);
            GList* items = items_named(service, account, SECRET_SEARCH_ALL, cancel.get());
            for (GList* item = items; item; item = item->next) {
                auto* one = static_cast<SecretItem*>(item->data);
                const std::uint64_t other = written_of(one);
                if (attribute_of(one, "written") == written || (other > copy.written && other <= unix_time_ms()))
                    continue;
                // One left behind is older: a read still answers the copy written last.
                if (!secret_item_delete_sync(one, cancel.get(), &error)) g_clear_error(&error);
            }
            g_list_free_full(items, g_object_unref);
        });
    }

    bool remove(const std::string& service, const std::string& account) override {
        return of_the_owner_now([&] {
            const Cancellable cancel;
            GError* error = nullptr;
            gboolean removed = secret_password_clear_sync(&kSchema, cancel.get(), &error, "service", service.c_str(),
                                                          "username", account.c_str(), nullptr);
            if (error) throw_error(error);
            return removed != FALSE;
        });
    }

    // Attributes are readable in a locked collection too: this never prompts.
    std::vector<std::string> accounts(const std::string& service) override {
        return of_the_owner_now([&] {
            const Cancellable cancel;
            GList* items = items_matching(secret_attributes_build(&kSchema, "service", service.c_str(), nullptr),
                                          SECRET_SEARCH_ALL, cancel.get());
            std::set<std::string> found;
            for (GList* item = items; item; item = item->next)
                found.insert(attribute_of(static_cast<SecretItem*>(item->data), "username"));
            g_list_free_full(items, g_object_unref);
            found.erase("");
            return std::vector<std::string>(found.begin(), found.end());
        });
    }

    // The default collection's Locked property, asked of the service itself:
    // libsecret's proxies keep what they last heard, and hear nothing on a
    // thread without a main loop. Without D-Bus's own time-out: the caller
    // bounds it, or (BoundedVault's question after an unanswered one) waits
    // for the keyring's answer whenever it comes.
    bool locked() override {
        const Cancellable cancel;
        GError* error = nullptr;
        std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> bus(
            g_bus_get_sync(G_BUS_TYPE_SESSION, cancel.get(), &error), g_object_unref);
        if (!bus) throw_error(error);
        using Reply = std::unique_ptr<GVariant, decltype(&g_variant_unref)>;
        const auto call = [&](const char* path, const char* interface, const char* method, GVariant* args,
                              const GVariantType* type) {
            Reply reply(g_dbus_connection_call_sync(bus.get(), "org.freedesktop.secrets", path, interface, method, args,
                                                    type, G_DBUS_CALL_FLAGS_NONE, G_MAXINT, cancel.get(), &error),
                        g_variant_unref);
            if (!reply) throw_error(error);
            return reply;
        };
        const Reply alias = call("/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "ReadAlias",
                                 g_variant_new("(s)", "default"), G_VARIANT_TYPE("(o)"));
        const char* path = nullptr;
        g_variant_get(alias.get(), "(&o)", &path);
        if (std::string_view(path) == "/") return false;  // no default collection: nothing to unlock
        const Reply property =
            call(path, "org.freedesktop.DBus.Properties", "Get",
                 g_variant_new("(ss)", "org.freedesktop.Secret.Collection", "Locked"), G_VARIANT_TYPE("(v)"));
        const Reply value(g_variant_get_child_value(property.get(), 0), g_variant_unref);
        const Reply inner(g_variant_get_variant(value.get()), g_variant_unref);
        return g_variant_is_of_type(inner.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(inner.get());
    }

    // libsecret keeps one proxy of the service for the process, bound to the
    // owner it first met: a keyring back (or another one) is asked through a
    // new one. One unlocked is the same: the calls under way keep using it.
    VaultHold keyring_watch(std::function<void()> left, std::function<void()> back) override {
        return secret_service_watch(
            std::move(left),
            [back] {
                secret_service_disconnect();
                back();
            },
            back);
    }

    // Whether no Secret Service answers with a default collection to store
    // into; a locked one counts as reachable, since it asks to be unlocked.
    bool keyring_out_of_reach() override {
        return of_the_owner_now([] {
            const Cancellable cancel;
            GError* error = nullptr;
            SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.get(), &error);
            if (!service) {
                g_clear_error(&error);
                return true;
            }
            SecretCollection* collection = secret_collection_for_alias_sync(
                service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, cancel.get(), &error);
            g_object_unref(service);
            // The one this process met ended: that says nothing of the one there now.
            if (error && owner_gone(error)) throw_error(error);
            g_clear_error(&error);
            const bool usable = collection != nullptr;
            if (collection) g_object_unref(collection);
            return !usable;
        });
    }
};

}  // namespace

namespace {

// Never destroyed: a keyring call given up at its bound may still be running
// when the program ends.
BoundedVault& bounded_keyring() {
    static auto* keyring = new BoundedVault(secret_service_vault());
    return *keyring;
}

}  // namespace

Vault& system_vault() {
    static auto* vault = new FallbackVault(
        bounded_keyring(), [] { return !bounded_keyring().keyring_out_of_reach(); },
        [] { return local_data_dir() / "secrets.json"; });
    return *vault;
}

std::shared_ptr<Vault> secret_service_vault() { return std::make_shared<LibsecretVault>(); }

}  // namespace kestrova::platform

#include <libsecret/secret.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/bounded_vault.hpp"
#include "platform/data_folders.hpp"
#include "platform/fallback_vault.hpp"
#include "platform/vault.hpp"

namespace kestrova::platform {

namespace {

// Items are matched by attributes only, so `secret-tool lookup service
// Kestrova username <account>` sees the same entries.
const SecretSchema kSchema = {
    "com.kestrova.workspace.Credential",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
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

[[noreturn]] void throw_error(GError* error) {
    const bool locked = error && g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED);
    const std::string message = error ? error->message : "erro desconhecido do cofre";
    g_clear_error(&error);
    if (locked) throw VaultLocked(kLocked);
    throw VaultError(message);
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

class LibsecretVault final : public Vault {
public:
    // An entry of a locked collection is no absent entry: when the unlock
    // prompt is dismissed, the read fails instead of answering "none".
    std::optional<std::string> read(const std::string& service, const std::string& account) override {
        const Cancellable cancel;
        GError* error = nullptr;
        SecretService* secrets = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.get(), &error);
        if (!secrets) throw_error(error);
        GHashTable* attributes =
            secret_attributes_build(&kSchema, "service", service.c_str(), "username", account.c_str(), nullptr);
        const auto flags =
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        GList* items = secret_service_search_sync(secrets, &kSchema, attributes, flags, cancel.get(), &error);
        g_hash_table_unref(attributes);
        g_object_unref(secrets);
        if (error) throw_error(error);
        std::optional<std::string> found;
        bool locked = false;
        for (GList* item = items; item; item = item->next) {
            auto* one = static_cast<SecretItem*>(item->data);
            SecretValue* value = secret_item_get_locked(one) ? nullptr : secret_item_get_secret(one);
            if (!value) {
                locked = true;
                continue;
            }
            if (!found) found = std::string(secret_value_get_text(value) ? secret_value_get_text(value) : "");
            secret_value_unref(value);
        }
        g_list_free_full(items, g_object_unref);
        if (!found && locked) throw VaultLocked(kLocked);
        return found;
    }

    void write(const std::string& service, const std::string& account, const std::string& secret) override {
        const Cancellable cancel;
        GError* error = nullptr;
        const std::string label = account + "@" + service;
        gboolean ok =
            secret_password_store_sync(&kSchema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancel.get(),
                                       &error, "service", service.c_str(), "username", account.c_str(), nullptr);
        if (!ok || error) throw_error(error);
    }

    bool remove(const std::string& service, const std::string& account) override {
        const Cancellable cancel;
        GError* error = nullptr;
        gboolean removed = secret_password_clear_sync(&kSchema, cancel.get(), &error, "service", service.c_str(),
                                                      "username", account.c_str(), nullptr);
        if (error) throw_error(error);
        return removed != FALSE;
    }

    // The default collection's Locked property, asked of the service itself:
    // libsecret's proxies keep what they last heard, and hear nothing on a
    // thread without a main loop.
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
                                                    type, G_DBUS_CALL_FLAGS_NONE, -1, cancel.get(), &error),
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

    // Whether no Secret Service answers with a default collection to store
    // into; a locked one counts as reachable, since it asks to be unlocked.
    bool keyring_out_of_reach() override {
        const Cancellable cancel;
        GError* error = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.get(), &error);
        if (!service) {
            g_clear_error(&error);
            return true;
        }
        SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
                                                                        SECRET_COLLECTION_NONE, cancel.get(), &error);
        g_clear_error(&error);
        const bool usable = collection != nullptr;
        if (collection) g_object_unref(collection);
        g_object_unref(service);
        return !usable;
    }
};

}  // namespace

namespace {

// Never destroyed: a keyring call given up at its bound may still be running
// when the program ends.
BoundedVault& bounded_keyring() {
    static auto* keyring = new BoundedVault(std::make_shared<LibsecretVault>());
    return *keyring;
}

}  // namespace

Vault& system_vault() {
    static auto* vault = new FallbackVault(
        bounded_keyring(), [] { return !bounded_keyring().keyring_out_of_reach(); },
        [] { return local_data_dir() / "secrets.json"; });
    return *vault;
}

void system_vault_stop() { bounded_keyring().stop(); }

}  // namespace kestrova::platform

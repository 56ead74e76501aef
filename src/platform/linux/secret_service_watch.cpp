#include "platform/linux/secret_service_watch.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace kestrova::platform {

namespace {

// The one watch of the name for the whole process, started at the first
// hold and never ended: a thread running a context of its own.
class NameWatch {
public:
    NameWatch() {
        try {
            std::thread([this] { run(); }).detach();
        } catch (const std::system_error&) {
            // without a thread, nobody hears the keyring leave: calls wait their bound
        }
    }

    std::uint64_t add(std::function<void()> left, std::function<void()> came, std::function<void()> unlocked) {
        std::lock_guard lock(mutex_);
        listeners_.emplace(++last_, Listener{std::move(left), std::move(came), std::move(unlocked)});
        return last_;
    }
    void remove(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        listeners_.erase(id);
    }

private:
    // The bus is taken as libsecret takes it, synchronously: the two never
    // race to set the shared connection up.
    void run() {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (!bus) return;  // no session bus: no keyring to hear leave it
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        g_bus_watch_name_on_connection(bus, "org.freedesktop.secrets", G_BUS_NAME_WATCHER_FLAGS_NONE, appeared,
                                       vanished, this, nullptr);
        // A collection unlocked (by the user, elsewhere) tells its Locked
        // property changed; gnome-keyring also tells the service's
        // CollectionChanged, which says no more than that.
        g_dbus_connection_signal_subscribe(bus, "org.freedesktop.secrets", "org.freedesktop.DBus.Properties",
                                           "PropertiesChanged", nullptr, "org.freedesktop.Secret.Collection",
                                           G_DBUS_SIGNAL_FLAGS_NONE, properties_changed, this, nullptr);
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }
    // Told at once as the watch begins, whether the name has an owner or
    // not (or no bus answers): nothing came back then. An owner replaced
    // is told as vanished, then appeared.
    static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        auto* watch = static_cast<NameWatch*>(self);
        watch->owned_ = true;
        if (std::exchange(watch->began_, true)) watch->tell(&Listener::came);
    }
    static void vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* watch = static_cast<NameWatch*>(self);
        watch->began_ = true;
        if (std::exchange(watch->owned_, false)) watch->tell(&Listener::left);
    }
    static void properties_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
        GVariant* changed = nullptr;
        g_variant_get(parameters, "(&s@a{sv}@as)", nullptr, &changed, nullptr);
        gboolean locked = TRUE;
        const bool told = g_variant_lookup(changed, "Locked", "b", &locked);
        g_variant_unref(changed);
        if (told && !locked) static_cast<NameWatch*>(self)->tell(&Listener::unlocked);
    }

    struct Listener {
        std::function<void()> left;
        std::function<void()> came;
        std::function<void()> unlocked;
    };
    void tell(std::function<void()> Listener::*which) {
        std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : listeners_) (listener.*which)();
    }

    // Read and written on the watch's thread only.
    bool owned_ = false;
    bool began_ = false;
    // Held while the listeners are told, so that one removed hears nothing after.
    std::mutex mutex_;
    std::map<std::uint64_t, Listener> listeners_;
    std::uint64_t last_ = 0;
};

NameWatch& name_watch() {
    static auto* watch = new NameWatch();
    return *watch;
}

}  // namespace

VaultHold secret_service_watch(std::function<void()> left, std::function<void()> came, std::function<void()> unlocked) {
    NameWatch& watch = name_watch();
    const std::uint64_t id = watch.add(std::move(left), std::move(came), std::move(unlocked));
    return VaultHold(&watch, [id](NameWatch* held) { held->remove(id); });
}

}  // namespace kestrova::platform

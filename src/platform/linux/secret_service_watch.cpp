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

    std::uint64_t add(std::function<void()> left) {
        std::lock_guard lock(mutex_);
        listeners_.emplace(++last_, std::move(left));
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
        GMainLoop* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }
    static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self) {
        static_cast<NameWatch*>(self)->owned_ = true;
    }
    // Also told at once when the name has no owner as the watch begins (or no bus answers): nothing left then.
    static void vanished(GDBusConnection*, const gchar*, gpointer self) {
        auto* watch = static_cast<NameWatch*>(self);
        if (!std::exchange(watch->owned_, false)) return;
        std::lock_guard lock(watch->mutex_);
        for (const auto& [id, left] : watch->listeners_) left();
    }

    // Read and written on the watch's thread only.
    bool owned_ = false;
    // Held while the listeners are told, so that one removed hears nothing after.
    std::mutex mutex_;
    std::map<std::uint64_t, std::function<void()>> listeners_;
    std::uint64_t last_ = 0;
};

NameWatch& name_watch() {
    static auto* watch = new NameWatch();
    return *watch;
}

}  // namespace

VaultHold secret_service_left_watch(std::function<void()> left) {
    NameWatch& watch = name_watch();
    const std::uint64_t id = watch.add(std::move(left));
    return VaultHold(&watch, [id](NameWatch* held) { held->remove(id); });
}

}  // namespace kestrova::platform

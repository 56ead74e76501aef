#pragma once

#include <gio/gio.h>

#include <cstring>

#include "tests/support/wait_until.hpp"

// A gnome-keyring of the test's own on its private D-Bus session, whose
// prompts gcr's mock prompter answers (libgcr-base-3, linked by the test).
extern "C" {
const gchar* gcr_mock_prompter_start(void);
void gcr_mock_prompter_stop(void);
void gcr_mock_prompter_expect_password_ok(const gchar* password, const gchar* first_property_name, ...);
void gcr_mock_prompter_expect_password_cancel(void);
gboolean gcr_mock_prompter_is_expecting(void);
void gcr_mock_prompter_set_delay_msec(guint delay_msec);
}

namespace kestrova::test_support {

inline bool secret_service_up() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* owner = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        g_variant_new("(s)", "org.freedesktop.secrets"), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (owner) g_variant_unref(owner);
    g_object_unref(bus);
    return owner != nullptr;
}

// Starts the keyring unlocked with `password`, asking `prompter` (the mock
// prompter's bus name) whenever it prompts; null when it did not come up.
inline GSubprocess* test_keyring_start(const char* password, const char* prompter) {
    GSubprocessLauncher* launcher =
        g_subprocess_launcher_new(GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_SILENCE | G_SUBPROCESS_FLAGS_STDIN_PIPE));
    g_subprocess_launcher_unsetenv(launcher, "GNOME_KEYRING_CONTROL");
    if (prompter) g_subprocess_launcher_setenv(launcher, "GNOME_KEYRING_TEST_PROMPTER", prompter, TRUE);
    GSubprocess* keyring = g_subprocess_launcher_spawn(launcher, nullptr, "gnome-keyring-daemon", "--foreground",
                                                       "--unlock", "--components=secrets", nullptr);
    g_object_unref(launcher);
    if (!keyring) return nullptr;
    GOutputStream* in = g_subprocess_get_stdin_pipe(keyring);
    g_output_stream_write_all(in, password, strlen(password), nullptr, nullptr, nullptr);
    g_output_stream_close(in, nullptr, nullptr);
    return wait_until(secret_service_up) ? keyring : nullptr;
}

// Locks every collection of the keyring, so the next use asks to unlock.
inline void test_keyring_lock() {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant* collections = g_dbus_connection_call_sync(
        bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Service", "Collections"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    if (collections) {
        GVariant* boxed = nullptr;
        g_variant_get(collections, "(v)", &boxed);
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service", "Lock",
            g_variant_new_tuple(&boxed, 1), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_variant_unref(collections);
    }
    g_object_unref(bus);
}

}  // namespace kestrova::test_support

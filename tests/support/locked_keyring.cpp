/*
 * Runs a test of this binary again as a child, in a D-Bus session and scratch home of its own,
 * and, inside such a child, drives the keyring through libsecret and raw D-Bus calls.
 * runInOwnKeyring is the parent's side. lockLoginKeyring, unlockWithPassword and keyringItems run
 * in the child, where the bus returned by sessionBus is the one dbus-run-session started.
 * lockLoginKeyring takes the prompter's bus name before it locks, and unlockWithPassword later
 * opens the collection directly without going through that name.
 */
#include "support/locked_keyring.h"

#include <gio/gio.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <string_view>
#include <utility>
#include <vector>

namespace dorvik::testing {

namespace {

// Sent as the master password by unlockWithPassword; no prompt or other secret is involved.
constexpr std::string_view kPassword = "dorvik-test-password";

// Path of the running test binary, so the child runs the same executable; empty when the link
// cannot be read.
std::string selfPath() {
  g_autofree gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  return self ? self : "";
}

// One session bus connection, made on first use and shared by every later call in this process; it
// is never released.
GDBusConnection* sessionBus() {
  static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  return bus;
}

}  // namespace

ChildRun runInOwnKeyring(const std::string& test, const std::string& flag) {
  // A fresh directory under the temp dir becomes the child's home; if it cannot be made, the run
  // is returned not passed with empty output.
  g_autofree gchar* scratch = g_dir_make_tmp("dorvik-keyring-XXXXXX", nullptr);
  ChildRun run;
  if (!scratch) return run;
  const std::string home = scratch;
  // The owner-only directories that the XDG variables below point at.
  for (const char* sub : {"/data", "/config", "/run"}) g_mkdir((home + sub).c_str(), 0700);
  // dbus-run-session gives the child a bus of its own, and the script then runs this same binary
  // filtered to the one test.
  std::vector<std::string> args = {"dbus-run-session", "--", std::string(DORVIK_SOURCE_DIR) + "/scripts/with-session.sh",
                                   selfPath(), "--gtest_filter=" + test};
  std::vector<gchar*> argv;
  // argv points into the strings of args, so args must outlive the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gchar** env = g_get_environ();
  const std::pair<std::string, std::string> settings[] = {{flag, "1"},
                                                          {"DORVIK_INSIDE_SESSION", "1"},
                                                          {"HOME", home},
                                                          {"XDG_DATA_HOME", home + "/data"},
                                                          {"XDG_CONFIG_HOME", home + "/config"},
                                                          {"XDG_RUNTIME_DIR", home + "/run"}};
  // Each setting overwrites any inherited value, so the child's home, data, config and runtime
  // files all live under the scratch directory.
  for (const auto& [name, value] : settings) env = g_environ_setenv(env, name.c_str(), value.c_str(), TRUE);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  // Blocks until the child exits and captures its standard output; PATH is searched for
  // dbus-run-session.
  const gboolean ran =
      g_spawn_sync(nullptr, argv.data(), env, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, nullptr, &status, &error);
  g_strfreev(env);
  // When nothing was captured, the spawn error's message becomes the output, so a failing run
  // still shows why.
  run.output = out ? out : (error ? error->message : "");
  g_free(out);
  if (error) g_error_free(error);
  // Passing needs a clean exit and gtest's summary for one passed test, so a filter that matched
  // nothing ("0 tests") is not a pass.
  run.passed =
      ran && g_spawn_check_wait_status(status, nullptr) && run.output.find("[  PASSED  ] 1 test") != std::string::npos;
  // The scratch home is removed after every run that made it, whether or not it passed.
  g_autofree gchar* rm = g_strdup_printf("rm -rf %s", scratch);
  g_spawn_command_line_sync(rm, nullptr, nullptr, nullptr, nullptr);
  return run;
}

SecretCollection* lockLoginKeyring() {
  // Takes the keyring prompter's well-known name on the session bus for this process, with the
  // flags given, so a prompt the daemon requests is sent to this process.
  GVariant* owned = g_dbus_connection_call_sync(
      sessionBus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", "org.gnome.keyring.SystemPrompter", 0x2 | 0x4), G_VARIANT_TYPE("(u)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
  EXPECT_NE(owned, nullptr);
  if (owned) g_variant_unref(owned);
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  EXPECT_NE(service, nullptr);
  SecretCollection* login =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  EXPECT_NE(login, nullptr);
  // A one-element list on the stack, because the lock call takes a GList; it needs no freeing.
  GList objects{login, nullptr, nullptr};
  // The call answers how many objects it locked, so 1 means the login collection.
  EXPECT_EQ(secret_service_lock_sync(service, &objects, nullptr, nullptr, &error), 1);
  EXPECT_TRUE(secret_collection_get_locked(login));
  // Only the service reference is dropped; the collection's reference goes to the caller.
  g_object_unref(service);
  return login;
}

void unlockWithPassword(SecretCollection* collection) {
  GError* error = nullptr;
  // Opens a "plain" session directly with the daemon, so the secret can be sent as unencrypted
  // bytes.
  GVariant* session = g_dbus_connection_call_sync(sessionBus(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
                                                  "org.freedesktop.Secret.Service", "OpenSession",
                                                  g_variant_new("(sv)", "plain", g_variant_new_string("")),
                                                  G_VARIANT_TYPE("(vo)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  ASSERT_NE(session, nullptr) << error->message;
  const gchar* sessionPath = nullptr;
  g_variant_get(session, "(v&o)", nullptr, &sessionPath);
  // The secret struct: session path, empty parameters, the password bytes and their content type.
  GVariant* secret =
      g_variant_new("(o@ay@ays)", sessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
                    g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, kPassword.data(), kPassword.size(), 1), "text/plain");
  // The daemon's own interface unlocks the collection with the master password and does not call
  // the prompter name that lockLoginKeyring holds.
  GVariant* unlocked = g_dbus_connection_call_sync(
      sessionBus(), "org.freedesktop.secrets", "/org/freedesktop/secrets",
      "org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
      g_variant_new("(o@(oayays))", g_dbus_proxy_get_object_path(G_DBUS_PROXY(collection)), secret), nullptr,
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
  // sessionPath points into the reply's data, so the reply is released only after the secret has
  // been sent.
  g_variant_unref(session);
  ASSERT_NE(unlocked, nullptr) << error->message;
  g_variant_unref(unlocked);
}

// Counts matching items, answering -1 only when the service cannot be reached.
int keyringItems(const std::string& account) {
  GError* error = nullptr;
  // No session is opened, since no secret is read.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  EXPECT_NE(service, nullptr);
  if (!service) return -1;
  // The table borrows its keys and values, including account's buffer, so it must not outlive
  // account.
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("account"), const_cast<char*>(account.c_str()));
  // ALL returns every matching item rather than the first, and without the unlock or load flags no
  // item is unlocked or read; a failed search gives an empty list and a count of 0.
  GList* items = secret_service_search_sync(service, nullptr, attributes, SECRET_SEARCH_ALL, nullptr, &error);
  const int count = static_cast<int>(g_list_length(items));
  g_list_free_full(items, g_object_unref);
  g_hash_table_unref(attributes);
  g_object_unref(service);
  return count;
}

}  // namespace dorvik::testing

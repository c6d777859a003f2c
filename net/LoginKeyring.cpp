/*
 * Logins for DICOMweb servers are stored, read and cleared in the desktop keyring through
 * libsecret, which is loaded at run time with dlopen. Each call first goes through keyring(),
 * which looks for a session bus, loads the functions once, opens the bus and turns off GLib's
 * exit-on-close. When any of these steps fails, storeInKeyring returns false and readFromKeyring
 * returns nothing. Items are matched on the server and the kind of secret, and an empty secret
 * clears the item.
 */
#include "LoginKeyring.h"

#include <dlfcn.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>

namespace {

// The few functions used, found in libsecret and the GLib it brings.
struct Libsecret {
    // Each pointer takes its type from the header's declaration, so every call is checked against
    // the real prototype, with no link-time dependency.
    decltype(&secret_password_store_sync) store = nullptr;
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_clear_sync) clear = nullptr;
    decltype(&secret_password_free) freePassword = nullptr;
    decltype(&g_error_free) freeError = nullptr;
    decltype(&g_bus_get_sync) sessionBus = nullptr;
    decltype(&g_dbus_connection_set_exit_on_close) setExitOnClose = nullptr;
    decltype(&g_object_unref) unref = nullptr;
};

// It returns false when the symbol is missing, which leaves the pointer null.
template <class Function> bool find(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once, when first needed; never unloaded.
const Libsecret* libsecret() {
    // The static is initialised once, even when several threads race. A failed load is remembered
    // as well and never tried again.
    static const std::optional<Libsecret> loaded = []() -> std::optional<Libsecret> {
        // RTLD_NOW resolves everything at load time, so a broken dependency fails here. The GLib
        // symbols are found through this handle, because dlsym also searches the library's
        // dependencies.
        void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
        Libsecret functions;
        if (library == nullptr ||
            !(find(library, "secret_password_store_sync", functions.store) &&
              find(library, "secret_password_lookup_sync", functions.lookup) &&
              find(library, "secret_password_clear_sync", functions.clear) &&
              find(library, "secret_password_free", functions.freePassword) &&
              find(library, "g_error_free", functions.freeError) &&
              find(library, "g_bus_get_sync", functions.sessionBus) &&
              find(library, "g_dbus_connection_set_exit_on_close", functions.setExitOnClose) &&
              find(library, "g_object_unref", functions.unref)))
            return std::nullopt;
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

// libsecret and GLib when a session bus is there to reach the keyring on. GLib ends the process
// when that bus goes away, as a desktop session ending would: the viewer stays instead.
const Libsecret* keyring() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    // A bus counts as present when DBUS_SESSION_BUS_ADDRESS is non-empty or XDG_RUNTIME_DIR/bus
    // exists. Without either, libsecret is never loaded.
    const bool bus = (address != nullptr && *address != '\0') ||
                     (runtime != nullptr && *runtime != '\0' &&
                      std::filesystem::exists(std::filesystem::path(runtime) / "bus", error));
    const Libsecret* functions = bus ? libsecret() : nullptr;
    if (functions == nullptr) return nullptr;
    GError* failure = nullptr;
    // This runs on every call, just before libsecret is used. g_bus_get_sync returns GLib's shared
    // session connection.
    GDBusConnection* connection = functions->sessionBus(G_BUS_TYPE_SESSION, nullptr, &failure);
    if (connection == nullptr) {
        // The error may be unset even on failure, so it is freed only when set.
        if (failure != nullptr) functions->freeError(failure);
        return nullptr;
    }
    functions->setExitOnClose(connection, FALSE);
    // This drops only the reference this function took.
    functions->unref(connection);
    return functions;
}

// One item a server and kind of secret.
const SecretSchema* loginSchema() {
    // A schema's attribute list ends at the first entry with a null name. made{} zeroes the rest,
    // so server and kind are the only attributes.
    static const SecretSchema schema = [] {
        SecretSchema made{};
        made.name = "org.di-browser.DicomWebLogin";
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0] = {"server", SECRET_SCHEMA_ATTRIBUTE_STRING};
        made.attributes[1] = {"kind", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return made;
    }();
    return &schema;
}

const char* kindName(LoginSecret kind) {
    // Any kind other than password is stored as token.
    return kind == LoginSecret::password ? "password" : "token";
}

// False, and the error freed, when the call failed.
bool succeeded(const Libsecret& functions, GError* failure) {
    if (failure == nullptr) return true;
    functions.freeError(failure);
    return false;
}

} // namespace

bool storeInKeyring(const std::string& server, LoginSecret kind, const std::string& secret) {
    const Libsecret* functions = keyring();
    if (functions == nullptr) return false;
    GError* failure = nullptr;
    // An empty secret removes the item instead of storing an empty one. The call succeeds when no
    // error is set, whether or not an item existed.
    if (secret.empty()) {
        functions->clear(loginSchema(), nullptr, &failure, "server", server.c_str(), "kind",
                         kindName(kind), nullptr);
        return succeeded(*functions, failure);
    }
    const std::string label =
        "DI_Browser: DICOMweb " + std::string(kindName(kind)) + " for " + server;
    const gboolean stored = functions->store(
        loginSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &failure,
        "server", server.c_str(), "kind", kindName(kind), nullptr);
    // Either an error being set or a FALSE return counts as failure.
    return succeeded(*functions, failure) && stored;
}

std::optional<std::string> readFromKeyring(const std::string& server, LoginSecret kind) {
    const Libsecret* functions = keyring();
    if (functions == nullptr) return std::nullopt;
    GError* failure = nullptr;
    gchar* secret = functions->lookup(loginSchema(), nullptr, &failure, "server", server.c_str(),
                                      "kind", kindName(kind), nullptr);
    // A missing item gives a null secret without an error, and that is answered as nothing.
    if (!succeeded(*functions, failure) || secret == nullptr) return std::nullopt;
    std::string kept(secret);
    // The text is copied out before secret_password_free releases libsecret's buffer.
    functions->freePassword(secret);
    return kept;
}

#pragma once
// Passwords and tokens of DICOMweb servers in the desktop's keyring: the Secret Service (GNOME
// Keyring, KWallet) through libsecret. libsecret and GLib are loaded only when a login is stored
// or read, so that a program that uses no server starts without them. Where no session bus runs
// (a terminal without a desktop, tests, CI) or no keyring answers, nothing is kept there and the
// caller keeps the login as before, saying nothing.
#include <optional>
#include <string>

enum class LoginSecret { password, token };

// True when the keyring took the secret for the server (an empty one removes it).
bool storeInKeyring(const std::string& server, LoginSecret kind, const std::string& secret);
// The secret the keyring keeps for the server; nothing when it keeps none or no keyring answers.
std::optional<std::string> readFromKeyring(const std::string& server, LoginSecret kind);

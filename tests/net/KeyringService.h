#pragma once
// A desktop keyring of the tests' own: a private D-Bus session bus (Debian's dbus-daemon) with
// GNOME Keyring's Secret Service on it, unlocked with a password of the test's, keeping its
// keyrings in a folder of its own. While it lives, DBUS_SESSION_BUS_ADDRESS names its bus; both
// processes end with it.
#include "TemporaryFolder.h"

#include <optional>
#include <string>
#include <sys/types.h>

class KeyringService {
  public:
    // Why it cannot run here (a program missing); nothing when it can.
    static std::optional<std::string> missing();

    KeyringService();
    ~KeyringService();
    KeyringService(const KeyringService&) = delete;
    KeyringService& operator=(const KeyringService&) = delete;

    // True once both answer (waited for at most 10 s).
    bool started() const { return started_; }

  private:
    TemporaryFolder home_;
    pid_t bus_ = -1;
    pid_t keyring_ = -1;
    std::optional<std::string> previousAddress_;
    bool started_ = false;
};

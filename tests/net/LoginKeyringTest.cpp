// Logins in a real desktop keyring: GNOME Keyring's Secret Service on a session bus of the
// test's own. Without a session bus nothing is kept there, and nothing is said.
#include "LoginKeyring.h"
#include "KeyringService.h"
#include "Messages.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The key both tests store logins under.
const std::string pacs = "http://pacs:8042/dicom-web";

// With no bus address and XDG_RUNTIME_DIR pointing at an empty temporary folder, no session bus
// can be found. So both calls must fail without recording any message. The saved values are
// restored at the end, and a failed EXPECT does not skip this, since EXPECT carries on.
TEST(LoginKeyring, KeepsNothingWithoutASessionBus) {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Copied into strings because the setenv and unsetenv below may invalidate the pointers getenv
    // returned.
    const std::string savedAddress = address != nullptr ? address : "";
    const std::string savedRuntime = runtime != nullptr ? runtime : "";
    const TemporaryFolder noBus;
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", noBus.path().c_str(), 1);
    const ScopedMessageRecorder messages;
    EXPECT_FALSE(storeInKeyring(pacs, LoginSecret::password, "secret"));
    EXPECT_FALSE(readFromKeyring(pacs, LoginSecret::password));
    EXPECT_TRUE(messages.messages().empty());
    if (address != nullptr) setenv("DBUS_SESSION_BUS_ADDRESS", savedAddress.c_str(), 1);
    if (runtime != nullptr)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

// Skips when the programs are missing, but fails if they exist and the service does not answer
// within 10 s. Storing again overwrites, a URL's password and token are kept apart, and a longer
// path is a separate entry. Storing an empty token leaves nothing to read.
TEST(LoginKeyring, KeepsEachServersPasswordAndTokenApart) {
    if (const auto why = KeyringService::missing()) GTEST_SKIP() << *why;
    const KeyringService keyring;
    ASSERT_TRUE(keyring.started());
    EXPECT_TRUE(storeInKeyring(pacs, LoginSecret::password, "secret"));
    EXPECT_EQ(readFromKeyring(pacs, LoginSecret::password), "secret");
    EXPECT_TRUE(storeInKeyring(pacs, LoginSecret::token, "a-token"));
    EXPECT_TRUE(storeInKeyring(pacs + "/other", LoginSecret::password, "other"));
    EXPECT_TRUE(storeInKeyring(pacs, LoginSecret::password, "changed"));
    EXPECT_EQ(readFromKeyring(pacs, LoginSecret::password), "changed");
    EXPECT_EQ(readFromKeyring(pacs, LoginSecret::token), "a-token");
    EXPECT_EQ(readFromKeyring(pacs + "/other", LoginSecret::password), "other");
    EXPECT_FALSE(readFromKeyring("http://elsewhere", LoginSecret::password));
    EXPECT_TRUE(storeInKeyring(pacs, LoginSecret::token, ""));
    EXPECT_FALSE(readFromKeyring(pacs, LoginSecret::token));
}

} // namespace

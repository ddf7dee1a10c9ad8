/*
 * Tests keeping profile passwords in the desktop keyring. KeyringKey builds an entry name from
 * login, host, port and profile name, and Write/Read/DeleteKeyringPassword work on such entries.
 * ProfilePassword takes the password from the profile itself or from the keyring, and throws when
 * the keyring has no entry. TTestKeyring reads and writes entries independently of the code under
 * test, and the fixture skips its tests when that keyring reports an error; the key tests need no
 * keyring.
 */
#include "TestKeyring.h"
#include "TestPrinters.h"

#include "uAppSettings.h"
#include "uConnectionInfo.h"
#include "uPasswordStore.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
// Runs ABody with no session bus in the environment, as a login without a desktop has.
template <typename TBody> void WithoutSessionBus(TBody ABody)
{
    // A variable that was unset or empty before is left unset afterwards, since only non-empty
    // values are put back.
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    // XDG_RUNTIME_DIR is cleared too, so no bus socket under the runtime directory can be found
    // either.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("XDG_RUNTIME_DIR");
    ABody();
    if (!address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    if (!runtime.isEmpty())
        qputenv("XDG_RUNTIME_DIR", runtime);
}

// No port is set, so keys built from this profile use 3306, as the next test shows.
TConnectionInfoItem KeyringProfile(const QString &AName)
{
    TConnectionInfoItem profile;
    profile.SetConnectionName(AName);
    profile.SetSQL_HostName(QStringLiteral("db.example"));
    profile.SetSQL_Login(QStringLiteral("ann"));
    profile.SetSQL_PasswordInKeyring(true);
    return profile;
}

class TPasswordStoreTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        if (!TTestKeyring::Shared().Error().isEmpty())
            GTEST_SKIP() << "no keyring for the test: " << TTestKeyring::Shared().Error().toStdString();
    }
    static const TTestKeyring &Keyring() { return TTestKeyring::Shared(); }
};
} // namespace

TEST(TPasswordStoreKeyTest, KeyNamesLoginServerPortAndProfile)
{
    TConnectionInfoItem profile = KeyringProfile(QStringLiteral("Shop %1 live"));
    // The format is login@host:port/name; the "%1" in the name stays literal and is not treated as
    // a placeholder.
    EXPECT_EQ(KeyringKey(profile), QStringLiteral("ann@db.example:3306/Shop %1 live"));
    profile.SetSQL_Port(QStringLiteral("3307"));
    EXPECT_EQ(KeyringKey(profile), QStringLiteral("ann@db.example:3307/Shop %1 live"));
}

// The window and vaultrix-cli run where no desktop is: the answer comes at once, in words.
TEST(TPasswordStoreKeyTest, NoSessionBusFailsAtOnce)
{
    WithoutSessionBus([] {
        QString reason;
        EXPECT_FALSE(KeyringAvailable(&reason));
        // The reason is returned at once as exact words; it is not a timeout or an error code.
        EXPECT_EQ(reason, QStringLiteral("there is no desktop session bus (D-Bus)"));
        const TKeyringResult read = ReadKeyringPassword(QStringLiteral("any"));
        EXPECT_EQ(read.Outcome, TKeyringOutcome::Unavailable);
        // The failure description begins with that same reason.
        EXPECT_TRUE(DescribeKeyringFailure(read).startsWith(reason)) << DescribeKeyringFailure(read).toStdString();
        // A profile that keeps its password in the file never asks the keyring.
        TConnectionInfoItem plain;
        plain.SetSQL_Passw(QStringLiteral("in-file"));
        // This works even without a bus, because the keyring is not consulted.
        EXPECT_EQ(ProfilePassword(plain), QStringLiteral("in-file"));
    });
}

TEST_F(TPasswordStoreTest, StoresReadsAndDeletes)
{
    // Quotes, a backslash, non-ASCII text and an emoji in both key and password prove a byte-exact
    // round trip.
    const QString key = QStringLiteral("ann@db:3306/store \"ä\"");
    const QString password = QStringLiteral("p ä'\"\\ 😀");
    EXPECT_TRUE(KeyringAvailable());
    ASSERT_TRUE(WriteKeyringPassword(key, password).Ok());
    EXPECT_EQ(Keyring().Lookup(key), password); // where another program finds it
    const TKeyringResult read = ReadKeyringPassword(key);
    EXPECT_EQ(read.Outcome, TKeyringOutcome::Done);
    EXPECT_EQ(read.Password, password);
    // A second write under the same key replaces the password rather than adding another entry.
    ASSERT_TRUE(WriteKeyringPassword(key, QStringLiteral("second")).Ok());
    EXPECT_EQ(ReadKeyringPassword(key).Password, QStringLiteral("second"));

    EXPECT_TRUE(DeleteKeyringPassword(key).Ok());
    EXPECT_EQ(Keyring().Lookup(key), std::nullopt);
    EXPECT_EQ(ReadKeyringPassword(key).Outcome, TKeyringOutcome::NotFound);
    // Delete is idempotent; RemoveKeyringEntry's empty string likewise means no error.
    EXPECT_TRUE(DeleteKeyringPassword(key).Ok()) << "removing what is gone is no failure";
    EXPECT_TRUE(RemoveKeyringEntry(key).isEmpty());
}

// A profile that keeps its password in the keyring gets it from there; a missing entry is said in
// words that name the profile and what to do.
TEST_F(TPasswordStoreTest, ProfilePasswordComesFromTheKeyring)
{
    const TConnectionInfoItem profile = KeyringProfile(QStringLiteral("from keyring"));
    // Stored under the very key KeyringKey computes, which is where ProfilePassword looks.
    ASSERT_TRUE(Keyring().Store(KeyringKey(profile), QStringLiteral("kept-pw")));
    EXPECT_EQ(ProfilePassword(profile), QStringLiteral("kept-pw"));

    const TConnectionInfoItem missing = KeyringProfile(QStringLiteral("never stored"));
    try {
        // A missing entry is reported as a std::runtime_error whose text names the profile and the
        // key.
        ProfilePassword(missing);
        ADD_FAILURE() << "a missing entry gave a password";
    } catch (const std::runtime_error &error) {
        EXPECT_EQ(QString::fromUtf8(error.what()),
                  QStringLiteral("The password for profile \"never stored\" is kept in the keyring under "
                                 "\"ann@db.example:3306/never stored\", but the keyring holds no such entry. Enter "
                                 "the password again in the profile, or give it to vaultrix-cli with MYSQL_PWD or "
                                 "--password-stdin."));
    }
}

// The profiles file of a keyring profile holds no password, also after the settings saved it.
TEST_F(TPasswordStoreTest, SavedKeyringProfileLeavesThePasswordOutOfTheFile)
{
    QTemporaryDir folder;
    TAppSettings settings(folder.path());
    auto profile = std::make_unique<TConnectionInfoItem>(KeyringProfile(QStringLiteral("saved")));
    // A password set in memory must still not be written to the file, because the profile uses the
    // keyring.
    profile->SetSQL_Passw(QStringLiteral("held-in-memory"));
    settings.ConnectionInfoList()->Add(std::move(profile));
    ASSERT_TRUE(settings.SaveConnectionsToFile());
    QFile file(settings.ConnectionsFileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_FALSE(bytes.contains("held-in-memory"));
    // No password key is written at all, only the keyring flag.
    EXPECT_FALSE(bytes.contains("\"SQL Passw\""));
    EXPECT_TRUE(bytes.contains("\"SQL Password In Keyring\":\"true\""));
}

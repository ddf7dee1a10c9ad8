/*
 * Runs vaultrix-cli against a keyring the test starts for itself and checks where a profile's
 * password ends up and how it is found again. The fixture points DBUS_SESSION_BUS_ADDRESS at that
 * keyring for the runs that follow, so a profile added with --keyring writes its entry there. Key
 * builds the entry name the program is expected to use, and ProfilesFile reads settings.cnf to
 * show what stayed out of it. The last test uses the plain fixture instead: each run gets an
 * environment with no bus, or with a bus that has no keyring service, and --keyring must be
 * refused with nothing written.
 */
#include "CliSupport.h"
#include "TestKeyring.h"
#include "TestServer.h"

#include <QFile>

namespace {
// vaultrix-cli on a keyring of the test's own.
class TCliKeyringTest : public TCliTest
{
  protected:
    // Skips rather than fails when the private keyring could not be started, since every test of
    // this fixture needs it. Otherwise the bus address is added to the environment handed to
    // SetEnvironment, so it must run before any Run call.
    void SetUp() override
    {
        if (!FKeyring.Error().isEmpty())
            GTEST_SKIP() << "no keyring for the test: " << FKeyring.Error().toStdString();
        QProcessEnvironment environment = Environment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FKeyring.Address());
        SetEnvironment(environment);
    }

    // Builds "profiles add --name AName" plus the server target for ADatabase and --keyring. The
    // password is not among the arguments; the callers hand it to Run as a second argument.
    QStringList AddArguments(const QString &AName, const QString &ADatabase) const
    {
        return QStringList{QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), AName} +
               Target(ADatabase) + QStringList{QStringLiteral("--keyring")};
    }
    // Returns the raw bytes of settings.cnf, or an empty array when the file cannot be opened.
    QByteArray ProfilesFile() const
    {
        QFile file(SettingsDir() + QStringLiteral("/settings.cnf"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Builds the entry name as user@host:port/profile from the shared test server. For example,
    // user u, host h, port 3306 and profile kept give u@h:3306/kept.
    static QString Key(const QString &AName)
    {
        const TTestServer &server = TTestServer::Get();
        return server.User + QLatin1Char('@') + server.Host + QLatin1Char(':') + server.Port + QLatin1Char('/') + AName;
    }

    // Started together with the fixture. Error is empty only when it came up, and Lookup and Clear
    // read and delete entries by key.
    TTestKeyring FKeyring;
};
} // namespace

// The whole way: added with --keyring, the password is in the keyring and not in settings.cnf, a
// backup connects with it, MYSQL_PWD and --password-stdin win over it, and removing the profile
// removes its entry.
TEST_F(TCliKeyringTest, KeyringProfileBacksUpAndIsRemovedWithItsEntry)
{
    // One row in the profile's database, so the backup below has an INSERT to show that it really
    // connected.
    TScratchDatabase database(QStringLiteral("cli_keyring"));
    database.Exec(QStringLiteral("CREATE TABLE kept (id INT PRIMARY KEY)"));
    database.Exec(QStringLiteral("INSERT INTO kept VALUES (7)"));
    const QString password = TTestServer::Get().Password;
    const QString key = Key(QStringLiteral("kept"));

    // Adds the profile with the server's real password on standard input. The keyring entry under
    // Key("kept") must then hold exactly that password.
    TCliResult result = Run(AddArguments(QStringLiteral("kept"), database.Name()), password + QLatin1Char('\n'));
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(FKeyring.Lookup(key), password);
    const QByteArray file = ProfilesFile();
    // An empty password counts as a failure here, because searching the file for it could not show
    // that the file leaves it out.
    EXPECT_FALSE(password.isEmpty() || file.contains(password.toUtf8())) << file.toStdString();
    // No key starting with "SQL Passw" may appear at all, while the flag below records that the
    // password lives in the keyring.
    EXPECT_FALSE(file.contains("\"SQL Passw\""));
    EXPECT_TRUE(file.contains("\"SQL Password In Keyring\":\"true\""));

    const QString output = TempPath(QStringLiteral("kept.sql"));
    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("kept"),
                             QStringLiteral("--output"), output};
    // No password is given for this run, so the backup can only have connected with the keyring
    // entry.
    result = Run(backup);
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    QFile script(output);
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_TRUE(script.readAll().contains("INSERT INTO `kept`"));

    // A wrong password given for the run is used, not the keyring's: the connect fails.
    result = RunWithPassword(WrongPassword, backup);
    // Exit 2 and "access denied" show that the run's own password was tried, even though the
    // keyring holds the right one.
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("access denied"))) << result.Err.toStdString();
    // The same holds for a password read from standard input with --password-stdin.
    result = Run(backup + QStringList{QStringLiteral("--password-stdin")}, WrongPassword + QLatin1Char('\n'));
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("access denied"))) << result.Err.toStdString();

    // Removing the profile must also delete its keyring entry, with nothing written to standard
    // error.
    result = Run({QStringLiteral("profiles"), QStringLiteral("remove"), QStringLiteral("kept")});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.isEmpty()) << result.Err.toStdString();
    EXPECT_EQ(FKeyring.Lookup(key), std::nullopt);
}

// An entry removed behind the program's back is said in words, with what to do.
TEST_F(TCliKeyringTest, AMissingEntryIsSaid)
{
    TScratchDatabase database(QStringLiteral("cli_keyring_gone"));
    const QString key = Key(QStringLiteral("gone"));
    ASSERT_EQ(Run(AddArguments(QStringLiteral("gone"), database.Name()), TTestServer::Get().Password).Code, 0);
    // Deletes the entry directly in the keyring, while settings.cnf still says the password is
    // kept there.
    ASSERT_TRUE(FKeyring.Clear(key));
    const TCliResult result = Run({QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("gone"),
                                   QStringLiteral("--output"), TempPath(QStringLiteral("gone.sql"))});
    EXPECT_EQ(result.Code, 2);
    // The whole message is compared with the entry's key filled in, so both the wording and the
    // key format stay fixed.
    EXPECT_EQ(result.Err, QStringLiteral("vaultrix-cli: The password for profile \"gone\" is kept in the keyring under "
                                         "\"%1\", but the keyring holds no such entry. Enter the password again in "
                                         "the profile, or give it to vaultrix-cli with MYSQL_PWD or "
                                         "--password-stdin.\n")
                              .arg(key));
    // The failed run must not leave an output file behind.
    EXPECT_FALSE(QFile::exists(TempPath(QStringLiteral("gone.sql"))));
}

// Without a Secret Service --keyring is refused before the password is read, and nothing is added.
TEST_F(TCliTest, KeyringIsRefusedWithoutASecretService)
{
    // A bus started without a keyring service on it. Its Error is non-empty when even the bus
    // could not be started.
    TTestKeyring bareBus(false);
    // Each case gives the run's environment and the reason the refusal must name. OnBareBus marks
    // the case that depends on bareBus having started.
    const struct
    {
        const char *Name;
        bool OnBareBus;
        QProcessEnvironment Environment;
        const char *Because;
    } cases[] = {
        {"no session bus", false, TTestKeyring::WithoutBus(Environment()), "there is no desktop session bus (D-Bus)"},
        {"a bus without the service", true, bareBus.Environment(Environment()),
         "no keyring (Secret Service) runs in this desktop session"},
    };
    const QProcessEnvironment base = Environment();
    for (const auto &c : cases) {
        // A case that needs the bare bus is reported as a failure, not skipped, when that bus is
        // missing. The loop then goes on to the next case.
        if (c.OnBareBus && !bareBus.Error().isEmpty()) {
            ADD_FAILURE() << c.Name << ": " << bareBus.Error().toStdString();
            continue;
        }
        QProcessEnvironment environment = c.Environment;
        // The settings stay the test's own.
        for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("XDG_CONFIG_HOME"),
                                    QStringLiteral("XDG_DATA_HOME"), QStringLiteral("VAULTRIX_SETTINGS_DIR")})
            environment.insert(name, base.value(name));
        SetEnvironment(environment);
        const TCliResult result =
            Run({QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"), QStringLiteral("k"),
                 QStringLiteral("--host"), QStringLiteral("db"), QStringLiteral("--user"), QStringLiteral("u"),
                 QStringLiteral("--database"), QStringLiteral("d"), QStringLiteral("--keyring")},
                WrongPassword);
        // Exit 2, the full message naming the settings folder, and no settings.cnf together show
        // that the refusal came before anything was saved.
        EXPECT_EQ(result.Code, 2) << c.Name;
        EXPECT_EQ(result.Err, QStringLiteral("vaultrix-cli: --keyring: the password cannot be kept in the keyring, "
                                             "because %1. Leave out --keyring to keep it in %2/settings.cnf, which "
                                             "only you can read.\n")
                                  .arg(QString::fromLatin1(c.Because), SettingsDir()))
            << c.Name;
        EXPECT_FALSE(QFile::exists(SettingsDir() + QStringLiteral("/settings.cnf"))) << c.Name;
    }
    // Restores the fixture's own environment, so the last case's bus settings do not carry over to
    // later runs.
    SetEnvironment(base);
}

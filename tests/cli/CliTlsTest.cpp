/*
 * Runs backup, restore and profiles add against a private server that takes TCP logins only over
 * TLS; one server is started for the whole suite and shared by its tests. SetUp opens an admin
 * connection and makes a fresh pair of numbered source and target databases, the source holding
 * one small table. Cli runs the program with that server's password in MYSQL_PWD, Server gives its
 * connection options, and Ca gives options that verify the server with one of its CA files. The
 * tests check the restored rows, the encryption the run log reports, connect and usage errors, and
 * stored TLS settings.
 */
#include "CliSupport.h"
#include "TestServer.h"

#include <QFile>

#include <memory>

namespace {
// vaultrix-cli against a server of the suite's own that takes TCP logins only over TLS.
class TCliTlsTest : public TCliTest
{
  protected:
    // One server serves the suite; SetUp checks its Error, so a server that failed to start fails
    // each test with the reason.
    static void SetUpTestSuite() { FServer = std::make_unique<TPrivateServer>(true); }
    static void TearDownTestSuite() { FServer.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(FServer->Error().isEmpty()) << FServer->Error().toStdString();
        // The test's own connection takes the default, which is TLS when the server offers it.
        FAdmin.Open(FServer->Options());
        // serial is shared by every test of the suite, so the first test gets tls_src_1 and
        // tls_dst_1 and the second tls_src_2 and tls_dst_2. Dropping first lets creation succeed
        // even if a database of that name already exists.
        static int serial = 0;
        FSource = QStringLiteral("tls_src_%1").arg(++serial);
        FTarget = QStringLiteral("tls_dst_%1").arg(serial);
        for (const QString &name : {FSource, FTarget})
            FAdmin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1; CREATE DATABASE %1").arg(name));
        // Row 1 has a non-ASCII name and row 2 a NULL one, so the restored rows cover both.
        FAdmin.Execute(QStringLiteral("CREATE TABLE %1.t (id INT PRIMARY KEY, name VARCHAR(20)); "
                                      "INSERT INTO %1.t VALUES (1, 'Zoë'), (2, NULL)")
                           .arg(FSource));
    }

    TCliResult Cli(const QStringList &AArguments) { return RunWithPassword(FServer->Address().Password, AArguments); }
    QStringList Server(const QString &ADatabase) const { return Target(ADatabase, FServer->Address()); }
    // Which of the server's files is given decides whether verification can succeed.
    QStringList Ca(const QString &AFile) const
    {
        return {QStringLiteral("--tls"), QStringLiteral("verify-ca"), QStringLiteral("--tls-ca"),
                FServer->TlsFile(AFile)};
    }

    QString Rows(const QString &ADatabase)
    {
        TMySqlQuery query(&FAdmin);
        // GROUP_CONCAT returns the whole table as one string in id order, with NULL shown as -;
        // the source gives 1:Zoë,2:-.
        query.Open(
            QStringLiteral("SELECT GROUP_CONCAT(id, ':', IFNULL(name, '-') ORDER BY id) FROM %1.t").arg(ADatabase));
        return query.AsString(0);
    }

    static inline std::unique_ptr<TPrivateServer> FServer;
    TMySqlConnection FAdmin;
    QString FSource;
    QString FTarget;
};

// A missing or unreadable file gives an empty string, which the callers' checks then fail on.
QString ReadText(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// The defaults take TLS where the server offers it, and verify-ca checks the server with its CA; the
// run log says how each run's connection was encrypted.
TEST_F(TCliTlsTest, BackupAndRestoreWithTheDefaultsAndWithTheServersCa)
{
    // Logging is turned on before either run, so both runs write to the day's log.
    const QString log = EnableLog();
    const QString file = TempPath(QStringLiteral("tls.sql"));
    const TCliResult backup =
        Cli(QStringList{QStringLiteral("backup")} + Server(FSource) + QStringList{QStringLiteral("--output"), file});
    ASSERT_EQ(backup.Code, 0) << backup.Err.toStdString();
    // The restore goes into the empty target with verify-ca and the server's CA, while the backup
    // took the defaults.
    const TCliResult restore = Cli(QStringList{QStringLiteral("restore")} + Server(FTarget) +
                                   Ca(QStringLiteral("ca.pem")) + QStringList{file});
    ASSERT_EQ(restore.Code, 0) << restore.Err.toStdString();
    EXPECT_EQ(Rows(FTarget), QStringLiteral("1:Zoë,2:-"));

    const QString text = ReadText(log);
    // The backup's block comes first, so text before === restore belongs to the backup and the
    // rest to the restore; a position above 0 also shows that something was logged before it.
    const qsizetype restoreBlock = text.indexOf(QStringLiteral("=== restore "));
    ASSERT_GT(restoreBlock, 0) << text.toStdString();
    EXPECT_TRUE(
        text.left(restoreBlock)
            .contains(QStringLiteral("\nEncryption: TLS 1.3, TLS_AES_256_GCM_SHA384, certificate not verified\n")))
        << text.toStdString();
    // Under verify-ca the restore's certificate was checked, but not the server name; the File
    // line that follows ties the entry to this run's script.
    EXPECT_TRUE(text.mid(restoreBlock)
                    .contains(QStringLiteral(", certificate verified (server name not checked)\nFile: ") + file))
        << text.toStdString();
}

TEST_F(TCliTlsTest, ConnectFailuresSayWhatToChange)
{
    // Each failure must be reported for both commands, with exit status 2 and a message that says
    // what to change.
    const struct
    {
        const char *Name;
        QStringList Options;
        const char *Says;
    } cases[] = {
        {"wrong CA", Ca(QStringLiteral("other-ca.pem")),
         "the server's certificate could not be verified with the CA file ["},
        {"TLS off",
         {QStringLiteral("--tls"), QStringLiteral("off")},
         "the server takes this login only over an encrypted connection (TLS), and the profile has TLS off"},
    };
    for (const auto &c : cases)
        for (const QString &command : {QStringLiteral("backup"), QStringLiteral("restore")}) {
            QStringList arguments = QStringList{command} + Server(FSource) + c.Options;
            // restore needs a FILE, and none.sql does not exist; each case still expects the
            // connect error.
            if (command == QLatin1String("restore"))
                arguments << TempPath(QStringLiteral("none.sql"));
            const TCliResult result = Cli(arguments);
            EXPECT_EQ(result.Code, 2) << c.Name;
            EXPECT_TRUE(result.Err.contains(QString::fromUtf8(c.Says))) << c.Name << ": " << result.Err.toStdString();
        }
}

// A stored profile keeps its TLS settings; --tls options change them for one run only.
TEST_F(TCliTlsTest, ProfilesKeepTheirTlsSettings)
{
    // The profile stores verify-identity with the server's CA, and the first backup below succeeds
    // with it.
    const TCliResult added = Cli(QStringList{QStringLiteral("profiles"), QStringLiteral("add"),
                                             QStringLiteral("--name"), QStringLiteral("tls")} +
                                 Server(FSource) +
                                 QStringList{QStringLiteral("--tls"), QStringLiteral("verify-identity"),
                                             QStringLiteral("--tls-ca"), FServer->TlsFile(QStringLiteral("ca.pem"))});
    ASSERT_EQ(added.Code, 0) << added.Err.toStdString();
    // The check matches the stored JSON text in settings.cnf exactly, so the key names, their
    // order and the CA path all matter.
    EXPECT_TRUE(ReadText(SettingsDir() + QStringLiteral("/settings.cnf"))
                    .contains(QStringLiteral("\"SQL TLS Mode\":\"verify-identity\",\"SQL TLS CA\":\"") +
                              FServer->TlsFile(QStringLiteral("ca.pem")) + QLatin1Char('"')));

    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("tls"),
                             QStringLiteral("--output"), TempPath(QStringLiteral("p.sql"))};
    const TCliResult stored = Cli(backup);
    EXPECT_EQ(stored.Code, 0) << stored.Err.toStdString();
    // The other CA given on the command line replaces the stored one for this run only; the next
    // run, with the profile alone, succeeds again.
    const TCliResult changed = Cli(backup + Ca(QStringLiteral("other-ca.pem")));
    EXPECT_EQ(changed.Code, 2);
    EXPECT_TRUE(changed.Err.contains(QStringLiteral("could not be verified with the CA file [") +
                                     FServer->TlsFile(QStringLiteral("other-ca.pem"))))
        << changed.Err.toStdString();
    EXPECT_EQ(Cli(backup).Code, 0);
}

TEST_F(TCliTlsTest, TlsOptionsThatCannotWorkAreUsageErrors)
{
    // Each option set is refused with status 2. --tls-ca= with nothing after the equals sign
    // counts as naming no file.
    const struct
    {
        QStringList Options;
        const char *Says;
    } cases[] = {
        {{QStringLiteral("--tls"), QStringLiteral("always")},
         "--tls takes preferred, required, verify-ca, verify-identity, off, not \"always\""},
        {{QStringLiteral("--tls-ca"), QStringLiteral("ca.pem")}, "--tls-ca is used only to verify the server"},
        {{QStringLiteral("--tls"), QStringLiteral("verify-ca")},
         "verify-ca checks the server's certificate against a "
         "CA file"},
        {{QStringLiteral("--tls-cert"), QStringLiteral("c.pem")}, "A client certificate goes with its key"},
        {{QStringLiteral("--tls"), QStringLiteral("off"), QStringLiteral("--tls-key"), QStringLiteral("k.pem")},
         "--tls off sends no client certificate"},
        {{QStringLiteral("--tls"), QStringLiteral("required"), QStringLiteral("--tls-ca=")}, "--tls-ca names no file"},
    };
    for (const auto &c : cases) {
        const TCliResult result = Cli(QStringList{QStringLiteral("backup")} + Server(FSource) + c.Options);
        EXPECT_EQ(result.Code, 2);
        EXPECT_TRUE(result.Err.contains(QString::fromUtf8(c.Says))) << result.Err.toStdString();
    }
}

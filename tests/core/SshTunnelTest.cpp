#include "SshServer.h"
#include "TestServer.h"

#include "uMySqlClient.h"
#include "uUtils.h"

#include <QFile>

#include <errmsg.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// The test database server reached through a private sshd, with the program's known_hosts in the
// sshd's folder.
class TSshTunnelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        FSshd = std::make_unique<TSshServer>();
        if (!FSshd->Skip().isEmpty())
            GTEST_SKIP() << "sshd cannot run here: " << FSshd->Skip().toStdString();
        FEnvironment = std::make_unique<TSshEnvironment>(*FSshd);
    }

    TMySqlConnectOptions Options() const
    {
        TMySqlConnectOptions options = TestServerOptions();
        options.Ssh = FSshd->Options();
        return options;
    }

    int LogCount(const QString &AText) const { return static_cast<int>(FSshd->Log().count(AText)); }

    std::unique_ptr<TSshServer> FSshd;
    std::unique_ptr<TSshEnvironment> FEnvironment;
};

// What a connect with AOptions threw, with its number; empty when it connected.
QString Failure(const TMySqlConnectOptions &AOptions, unsigned int *ANumber = nullptr)
{
    TMySqlConnection connection;
    try {
        connection.Open(AOptions);
        TMySqlQuery(&connection).Open(QStringLiteral("SELECT 1"));
    } catch (const EDatabaseError &error) {
        if (ANumber)
            *ANumber = error.ErrorNumber();
        return error.Message();
    }
    return QString();
}
} // namespace

// Every connection of the same options goes through one SSH session, which closes with the last of
// them; the forwards reach the database's port, and without sshd there is no way there.
TEST_F(TSshTunnelTest, ConnectionsShareOneSessionThatEndsWithTheLast)
{
    FSshd->TrustHostKey();
    {
        TMySqlConnection first;
        TMySqlConnection second;
        first.Open(Options());
        second.Open(Options());
        TMySqlQuery query(&second);
        query.Open(QStringLiteral("SELECT 6 * 7"));
        EXPECT_EQ(query.AsString(0), QStringLiteral("42"));
        EXPECT_TRUE(first.Encryption().endsWith(QStringLiteral(", through SSH ") + SshAddress(FSshd->Options())))
            << first.Encryption().toStdString();
        EXPECT_EQ(LogCount(QStringLiteral("Accepted publickey")), 1);
        EXPECT_EQ(LogCount(QStringLiteral("target 127.0.0.1 port ") + TTestServer::Get().Port), 2)
            << FSshd->Log().toStdString();
    }
    TMySqlConnection again;
    again.Open(Options());
    EXPECT_EQ(LogCount(QStringLiteral("Accepted publickey")), 2);
    again.Close();

    FSshd->Kill();
    unsigned int number = 0;
    const QString failure = Failure(Options(), &number);
    EXPECT_EQ(number, SshUnreachableError) << failure.toStdString();
    EXPECT_TRUE(failure.contains(QLatin1String("the SSH server refused the connection"))) << failure.toStdString();
}

// An SSH server that goes away under an open connection: the next call fails as a lost connection,
// in words that name the tunnel, not as a database that went away by itself.
TEST_F(TSshTunnelTest, ALostTunnelFailsTheConnectionInWordsThatNameIt)
{
    FSshd->TrustHostKey();
    TMySqlConnection connection;
    connection.Open(Options());
    FSshd->Kill();
    try {
        connection.Execute(QStringLiteral("SELECT SLEEP(0)"));
        FAIL() << "the call went through a tunnel that is gone";
    } catch (const EDatabaseError &error) {
        EXPECT_EQ(error.ErrorNumber(), static_cast<unsigned int>(CR_SERVER_LOST));
        EXPECT_TRUE(error.Message().startsWith(QLatin1String("The SSH tunnel to the database closed")))
            << error.Message().toStdString();
        EXPECT_TRUE(error.Message().contains(SshAddress(FSshd->Options()))) << error.Message().toStdString();
    }
}

// A host key known_hosts lacks fails with its fingerprint; it is written there only when accepted,
// and with a fingerprint given, only when it is that one.
TEST_F(TSshTunnelTest, AnUnknownHostKeyIsTakenOnlyWhenAccepted)
{
    TMySqlConnectOptions options = Options();
    const auto unknown = [&]() -> QString {
        try {
            TMySqlConnection().Open(options);
        } catch (const ESshHostKeyUnknown &error) {
            EXPECT_TRUE(error.Message().contains(error.Fingerprint())) << error.Message().toStdString();
            return error.Fingerprint();
        }
        return QString();
    };
    EXPECT_EQ(unknown(), FSshd->HostFingerprint());
    options.Ssh.AcceptNewHostKey = true;
    options.Ssh.AcceptFingerprint = QStringLiteral("SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(unknown(), FSshd->HostFingerprint());
    EXPECT_FALSE(QFile::exists(FSshd->KnownHosts()));

    options.Ssh.AcceptFingerprint = FSshd->HostFingerprint();
    EXPECT_EQ(Failure(options), QString());
    EXPECT_TRUE(ReadTextFile(FSshd->KnownHosts()).startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(FSshd->Port())))
        << ReadTextFile(FSshd->KnownHosts()).toStdString();
    EXPECT_EQ(Failure(Options()), QString());
}

namespace {
struct TFailureCase
{
    const char *Name;
    // sshd_config lines of the case's own server.
    QStringList Config;
    std::function<void(TSshServer &, TMySqlConnectOptions &)> Prepare;
    unsigned int Number;
    const char *Holds;
};
} // namespace

// Each way the tunnel fails is said in words of its own, with what to do; a changed host key is
// refused even where new keys are accepted, and known_hosts is left as it was.
TEST_F(TSshTunnelTest, EachFailureIsSaidInItsOwnWords)
{
    const auto trusted = [](TSshServer &AServer, TMySqlConnectOptions &) { AServer.TrustHostKey(); };
    const TFailureCase cases[] = {
        {"changed host key",
         {},
         [](TSshServer &AServer, TMySqlConnectOptions &AOptions) {
             AServer.TrustOtherHostKey();
             AOptions.Ssh.AcceptNewHostKey = true;
         },
         SshHostKeyChangedError,
         "host key has changed"},
        {"key the server does not take",
         {},
         [](TSshServer &AServer, TMySqlConnectOptions &AOptions) {
             AServer.TrustHostKey();
             AOptions.Ssh.KeyFile = AServer.MakeKey(QStringLiteral("stranger"));
         },
         SshAuthError,
         "refused the login of"},
        {"key file missing",
         {},
         [](TSshServer &AServer, TMySqlConnectOptions &AOptions) {
             AServer.TrustHostKey();
             AOptions.Ssh.KeyFile = AServer.SshDir() + QStringLiteral("/no_such_key");
         },
         SshKeyFileError,
         "cannot be read"},
        {"forwarding off",
         {QStringLiteral("AllowTcpForwarding no")},
         trusted,
         SshForwardRefusedError,
         "does not let this login forward connections"},
        {"database not listening on the far side",
         {},
         [](TSshServer &AServer, TMySqlConnectOptions &AOptions) {
             AServer.TrustHostKey();
             AOptions.Port = QString::number(FreeLoopbackPort());
         },
         SshTargetUnreachableError,
         "could not reach the database"},
    };
    for (const TFailureCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TSshServer server(c.Config);
        ASSERT_TRUE(server.Skip().isEmpty()) << server.Skip().toStdString();
        const TSshEnvironment environment(server);
        TMySqlConnectOptions options = TestServerOptions();
        options.Ssh = server.Options();
        c.Prepare(server, options);
        const QString knownHosts = ReadTextFile(server.KnownHosts());
        unsigned int number = 0;
        const QString failure = Failure(options, &number);
        EXPECT_EQ(number, c.Number) << failure.toStdString();
        EXPECT_TRUE(failure.contains(QString::fromUtf8(c.Holds))) << failure.toStdString();
        EXPECT_TRUE(failure.startsWith(QStringLiteral("Could not connect to ") + ServerAddress(options) +
                                       QStringLiteral(" through SSH ") + SshAddress(options.Ssh)))
            << failure.toStdString();
        EXPECT_EQ(ReadTextFile(server.KnownHosts()), knownHosts);
    }
}

/*
 * Connects with each TLS mode to a private server that requires TLS and to the shared test server,
 * which offers none. Outcome turns a connect into "connected: " plus the connection's encryption
 * text, or "failed: " plus the message. Check compares that with the expected prefix and a
 * fragment of the text. When a connect succeeds, Outcome also checks that the server's Ssl_cipher
 * agrees with the library's account of the encryption.
 */
#include "TestServer.h"

#include "uMySqlClient.h"
#include "uUtils.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
// What a connect with AOptions says: the encryption when it connects, else the failure.
QString Outcome(const TMySqlConnectOptions &AOptions)
{
    // Only the connect is inside the try, so a failure in the status query below fails the test
    // instead of becoming an outcome.
    TMySqlConnection connection;
    try {
        // Catching std::exception turns every failure type into text, however the connect failed.
        connection.Open(AOptions);
    } catch (const std::exception &error) {
        return QStringLiteral("failed: ") + ErrorMessage(error);
    }
    TMySqlQuery query(&connection);
    // Column 1 holds the cipher's value, which is empty on a connection without TLS.
    query.Open(QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
    // The server's view agrees with the library's.
    EXPECT_EQ(!query.AsString(1).isEmpty(), connection.Encryption().startsWith(QLatin1String("TLS ")))
        << connection.Encryption().toStdString();
    return QStringLiteral("connected: ") + connection.Encryption();
}

// One server for the suite, with the script's certificates, that takes TCP logins only over TLS; the
// shared test server offers no TLS at all.
class TTlsConnectionTest : public ::testing::Test
{
  protected:
    // One private server serves every test in the suite and is released once at the end.
    static void SetUpTestSuite() { FServer = std::make_unique<TPrivateServer>(true); }
    static void TearDownTestSuite() { FServer.reset(); }
    // Each test stops at once with the server's own error if it failed to start.
    void SetUp() override { ASSERT_TRUE(FServer->Error().isEmpty()) << FServer->Error().toStdString(); }

    // The CA file is looked up by name among the server's TLS files; an empty name leaves CaFile
    // unset, which is what the "verify-ca without a CA file" case needs.
    static TMySqlConnectOptions TlsServer(TTlsMode AMode, const QString &ACaFile = QString())
    {
        TMySqlConnectOptions options = FServer->Options();
        options.Tls.Mode = AMode;
        if (!ACaFile.isEmpty())
            options.Tls.CaFile = FServer->TlsFile(ACaFile);
        return options;
    }

    // A static inline member can be defined in the class itself.
    static inline std::unique_ptr<TPrivateServer> FServer;
};

struct TCase
{
    const char *Name;
    // The options are built only when the case runs, from the suite server as it is then.
    std::function<TMySqlConnectOptions()> Options;
    // Outcome starts with "connected: TLS 1." and holds this, or starts with "failed: " and holds it.
    bool Connects;
    const char *Holds;
};

void Check(const TCase &ACase, const QString &AOutcome)
{
    const QString holds = QString::fromUtf8(ACase.Holds);
    EXPECT_TRUE(AOutcome.startsWith(ACase.Connects ? QLatin1String("connected: ") : QLatin1String("failed: ")))
        << ACase.Name << ": " << AOutcome.toStdString();
    // Both checks always run, so a failure shows the wrong prefix and the missing fragment
    // together.
    EXPECT_TRUE(AOutcome.contains(holds)) << ACase.Name << ": " << AOutcome.toStdString();
}
} // namespace

TEST_F(TTlsConnectionTest, EachModeAgainstAServerThatRequiresTls)
{
    auto withName = [](const QString &AHost, const QString &ACa) {
        TMySqlConnectOptions options = TlsServer(TTlsMode::VerifyIdentity, ACa);
        options.HostName = AHost;
        return options;
    };
    auto withClientCertificate = [] {
        TMySqlConnectOptions options = TlsServer(TTlsMode::Required);
        options.Tls.CertFile = FServer->TlsFile(QStringLiteral("client-cert.pem"));
        options.Tls.KeyFile = FServer->TlsFile(QStringLiteral("client-key.pem"));
        return options;
    };
    // Only the preferred case pins a protocol and cipher; the rest match just the verification
    // text.
    const TCase cases[] = {
        {"preferred", [] { return TlsServer(TTlsMode::Preferred); }, true,
         "TLS 1.3, TLS_AES_256_GCM_SHA384, "
         "certificate not verified"},
        {"required", [] { return TlsServer(TTlsMode::Required); }, true, ", certificate not verified"},
        {"required with a client certificate", withClientCertificate, true, ", certificate not verified"},
        {"verify-ca", [] { return TlsServer(TTlsMode::VerifyCa, QStringLiteral("ca.pem")); }, true,
         ", certificate verified (server name not checked)"},
        {"verify-identity", [&] { return withName(QStringLiteral("127.0.0.1"), QStringLiteral("ca.pem")); }, true,
         ", certificate and server name verified"},
        // The server says "Access denied" to a login without TLS; a second try tells why.
        {"off", [] { return TlsServer(TTlsMode::Off); }, false,
         "takes this login only over an encrypted connection (TLS), and the profile has TLS off. Set the TLS mode "
         "to \"preferred\""},
        {"verify-ca with the wrong CA", [] { return TlsServer(TTlsMode::VerifyCa, QStringLiteral("other-ca.pem")); },
         false, "the server's certificate could not be verified with the CA file ["},
        {"verify-identity with the wrong name",
         [&] { return withName(QStringLiteral("127.0.0.2"), QStringLiteral("ca.pem")); }, false,
         "the server's certificate does not hold the name \"127.0.0.2\". Give as server address a name the "
         "certificate holds, or set the TLS mode to \"verify-ca\""},
        {"verify-identity against the system's CAs", [&] { return withName(QStringLiteral("127.0.0.1"), QString()); },
         false, "could not be verified by the system's trusted CAs"},
        {"verify-ca with a CA file that is not there",
         [] { return TlsServer(TTlsMode::VerifyCa, QStringLiteral("missing.pem")); }, false,
         "missing.pem] cannot be read: "},
        {"verify-ca without a CA file", [] { return TlsServer(TTlsMode::VerifyCa); }, false,
         "verify-ca checks the server's certificate against a CA file: give the CA file"},
    };
    for (const TCase &c : cases)
        Check(c, Outcome(c.Options()));
}

// With TLS off and a wrong password the second try is denied too: the words stay those of a wrong password.
TEST_F(TTlsConnectionTest, AWrongPasswordWithTlsOffIsStillAWrongPassword)
{
    // The wrong password gets a second denial, and the expected words are still those of a bad
    // login.
    TMySqlConnectOptions options = TlsServer(TTlsMode::Off);
    options.Password = QStringLiteral("not-the-password");
    Check({"off, wrong password", {}, false, "access denied. Check the user name (login) and the password."},
          Outcome(options));
}

TEST(TTlsPlainServerTest, EachModeAgainstAServerWithoutTls)
{
    // Any CA file: the server offers no TLS to check it with.
    QTemporaryDir folder;
    // An empty file is enough, because the CA file is never read against a server that offers no
    // TLS.
    const QString ca = folder.filePath(QStringLiteral("ca.pem"));
    QFile file(ca);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Each mode gives a lambda that copies the path, so the case's options are built later, when
    // it runs.
    auto mode = [&ca](TTlsMode AMode) {
        return [AMode, ca] {
            TMySqlConnectOptions options = TestServerOptions();
            options.Tls.Mode = AMode;
            options.Tls.CaFile = ca;
            return options;
        };
    };
    // All three modes that demand TLS are expected to fail with these same words.
    const char *notOffered = "the server offers no encrypted connection (TLS), and the profile's TLS mode";
    // The modes that connect include "connected: " in their fragment, which also pins the "none: "
    // text right after it.
    const TCase cases[] = {
        {"preferred", mode(TTlsMode::Preferred), true, "connected: none: the server offers no TLS"},
        {"off", mode(TTlsMode::Off), true, "connected: none: TLS is off in the profile"},
        {"required", mode(TTlsMode::Required), false, notOffered},
        {"verify-ca", mode(TTlsMode::VerifyCa), false, notOffered},
        {"verify-identity", mode(TTlsMode::VerifyIdentity), false, notOffered},
    };
    for (const TCase &c : cases)
        Check(c, Outcome(c.Options()));
}

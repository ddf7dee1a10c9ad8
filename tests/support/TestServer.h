#pragma once

#include "TestPrinters.h"

#include "uConnectionInfo.h"
#include "uMySqlClient.h"

#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// The shared private server, as the environment or the server fixture's file (ctest) describes it.
struct TTestServer
{
    QString Host;
    QString Port;
    QString Socket;
    QString User;
    QString Password;

    // Fails the calling test (with how to start the server) when the environment lacks it.
    static const TTestServer &Get();
    TMySqlConnectOptions Options(const QString &ADatabase = QString()) const;
};

// A database of its own for one test, dropped again when the object goes.
class TScratchDatabase
{
  public:
    // AName gets a unique suffix, so tests running in parallel never share a database.
    explicit TScratchDatabase(const QString &AName);
    ~TScratchDatabase();
    TScratchDatabase(const TScratchDatabase &) = delete;
    TScratchDatabase &operator=(const TScratchDatabase &) = delete;

    const QString &Name() const { return FName; }
    // A profile that reaches this database over TCP.
    std::unique_ptr<TConnectionInfoItem> MakeProfile() const;
    // A connection of the test's own to this database, for setting up and checking.
    TMySqlConnection &Admin() { return FAdmin; }
    void Exec(const QString &ASQL) { FAdmin.Execute(ASQL); }
    // All rows of a query, columns joined by a tab, rows by a line feed; NULL as \N.
    QString Rows(const QString &ASQL);

  private:
    QString FName;
    TMySqlConnection FAdmin;
};

// A login of one test's own on one scratch database, with only the privileges given on it and none
// beyond (no SUPER, no RELOAD), as on a managed server. Dropped again when the object goes.
class TTestLogin
{
  public:
    explicit TTestLogin(TScratchDatabase &ADatabase, const QString &APrivileges = QStringLiteral("ALL"));
    ~TTestLogin();
    TTestLogin(const TTestLogin &) = delete;
    TTestLogin &operator=(const TTestLogin &) = delete;

    const QString &User() const { return FUser; }
    // A profile of the database for this login.
    std::unique_ptr<TConnectionInfoItem> MakeProfile() const;

  private:
    TScratchDatabase &FDatabase;
    QString FUser;
};

// A server of one test's own, started by scripts/mariadb-server in a temporary folder, for a test
// that freezes it or one that needs TLS: the tests running beside it use the shared server and
// never notice. Resumed and stopped when the object goes, also after a failed check.
class TPrivateServer
{
  public:
    // ATls: with the script's test certificates, taking TCP connections only over TLS.
    explicit TPrivateServer(bool ATls = false);
    ~TPrivateServer();
    TPrivateServer(const TPrivateServer &) = delete;
    TPrivateServer &operator=(const TPrivateServer &) = delete;

    // Empty when the server runs, else why it does not.
    const QString &Error() const { return FError; }
    const TTestServer &Address() const { return FAddress; }
    TMySqlConnectOptions Options(const QString &ADatabase = QString()) const;
    // A file the script made for a TLS server: ca.pem (signed the server's certificate, which holds
    // localhost and 127.0.0.1), other-ca.pem (signed nothing), client-cert.pem, client-key.pem.
    QString TlsFile(const QString &AName) const { return FTlsDir + QLatin1Char('/') + AName; }

    // Stops the server's process where it stands (SIGSTOP): it keeps its connections but answers
    // nothing, as a server that hangs. Resume lets it go on (SIGCONT).
    void Freeze();
    void Resume();
    // Ends the server's process at once (SIGKILL), as a crash would, and returns when it is gone.
    void Kill();

  private:
    QTemporaryDir FDir;
    QString FError;
    TTestServer FAddress;
    QString FTlsDir;
    qint64 FPid = 0;
};

// Connection options for the test server itself, no database chosen.
TMySqlConnectOptions TestServerOptions(const QString &ADatabase = QString());

// A file's text as UTF-8; empty when it cannot be read.
QString ReadTextFile(const QString &AFileName);

// Asks ACondition every APollMs until it holds (true) or ATimeoutMs have passed (false). For what the
// server or another process does in its own time, such as ending a closed session.
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 30000, int APollMs = 10);
// InnoDB's information_schema tables (INNODB_TRX, ...) come from a cache that is renewed only after
// 100 ms without a read: a faster poll would read the same old rows for ever.
constexpr int InnoDbInfoPollMs = 200;

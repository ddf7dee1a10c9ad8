#pragma once

#include "TestPrinters.h"

#include "uConnectionInfo.h"
#include "uMySqlClient.h"

#include <QString>

#include <functional>
#include <memory>

// The private server that scripts/test starts, as the environment describes it.
struct TTestServer
{
    QString Host;
    QString Port;
    QString Socket;
    QString User;
    QString Password;

    // Fails the calling test (with how to start the server) when the environment lacks it.
    static const TTestServer &Get();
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

// Connection options for the test server itself, no database chosen.
TMySqlConnectOptions TestServerOptions(const QString &ADatabase = QString());

// Asks ACondition every few milliseconds until it holds (true) or ATimeoutMs have passed (false).
// For what the server or another process does in its own time, such as ending a closed session.
bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs = 30000);

#pragma once

#include "uMySqlClient.h"

#include <QHash>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TConnectionInfoItem;

// What the server tells about one table of the database, for the user to choose by.
struct TTableInfo
{
    bool View = false;
    bool Sequence = false;
    // The server's estimates; -1 when it keeps none (views).
    qint64 Rows = -1;
    qint64 Bytes = -1;
};

// One connect on a thread of its own, so that whoever waits for it stays live. The thread calls
// AOnDone once it has connected or failed, unless the attempt was cancelled first. Cancel returns at
// once and holds nothing: the thread ends by itself and closes whatever it made meanwhile, so a
// cancelled attempt never hands over a connection. Dropping the attempt cancels it.
class TConnectAttempt
{
  public:
    TConnectAttempt(const TMySqlConnectOptions &AOptions, std::function<void()> AOnDone);
    ~TConnectAttempt();
    TConnectAttempt(const TConnectAttempt &) = delete;
    TConnectAttempt &operator=(const TConnectAttempt &) = delete;

    const TMySqlConnectOptions &Options() const { return FOptions; }
    // After Cancel, AOnDone is not called, nor is it running.
    void Cancel();
    bool Done() const;
    // Once done: the open connection, which the caller may take over; throws the failure instead.
    TMySqlConnection &Connection();

  private:
    struct TState;
    TMySqlConnectOptions FOptions;
    std::shared_ptr<TState> FState;
};

// Owns the program's one MySQL connection and the one query bound to it.
class TConnectionWorker
{
  public:
    TConnectionWorker();
    ~TConnectionWorker();
    TConnectionWorker(const TConnectionWorker &) = delete;
    TConnectionWorker &operator=(const TConnectionWorker &) = delete;

    // Drops any open connection and connects anew with the current profile; throws on failure.
    void GetConnectionParameters();
    // What GetConnectionParameters connects with, for a TConnectAttempt; throws without a profile.
    TMySqlConnectOptions ConnectParameters() const;
    // Makes the connection of a finished AAttempt (made with ConnectParameters) the worker's own, as
    // GetConnectionParameters would have left it; throws the attempt's failure.
    void TakeConnection(TConnectAttempt &AAttempt);
    // The same, but into no database, so that one still to be created is no failure.
    void ConnectToServer();
    // The names SHOW TABLES gives for the connected database, in the server's order.
    QStringList GetTableNameList();
    // Kind, estimated rows and size of every table of the connected database, by name.
    QHash<QString, TTableInfo> GetTableInfoList();

    // Which profile was chosen last, as the caller gave it: an address to compare, not to read
    // through, since the profile may have been changed or deleted meanwhile; Profile() is the copy.
    const void *ConnectionInfoItem() const { return FConnectionInfoItem; }
    // Takes a copy of AItem (null for none); connects and run records use that copy. APassword, when
    // given, is the copy's password instead of AItem's: the one a profile keeps in the keyring.
    void SetConnectionInfoItem(const TConnectionInfoItem *AItem, const QString *APassword = nullptr);
    // The worker's own copy of the chosen profile, null when none is chosen.
    const TConnectionInfoItem *Profile() const { return FProfile.get(); }
    TMySqlQuery *Query() { return &FQuery; }
    TMySqlConnection *Connection() { return &FConnection; }
    // Seconds of silence after which a run's calls on the server give up, 0 for no limit: the run
    // sets it before it connects, and every connection of the run takes it from RunConnectOptions.
    unsigned int RunTimeout() const { return FRunTimeout; }
    void SetRunTimeout(unsigned int ASeconds) { FRunTimeout = ASeconds; }
    // The profile's options with the run's read and write limits: what the worker connects with, and
    // what a run's extra connections should copy. The limits come a little after the run's own watch,
    // which stops the statement on the server first.
    TMySqlConnectOptions RunConnectOptions() const;

    // A call that stops the statement the connection is running now, through KILL QUERY on a
    // second connection with the same profile. When KILL QUERY cannot be delivered at once, or was
    // delivered by an earlier call of the same stopper and the statement still holds the connection,
    // the server is not answering: the connection is abandoned, which ends the blocked call, and
    // ConnectionCut says so. The call may run on any thread and blocks for at most a second. Does
    // nothing when there is no connection.
    std::function<void()> MakeStatementStopper();
    // A stopper abandoned the connection since the last connect; the next GetTableNameList or
    // GetTableInfoList connects anew.
    bool ConnectionCut() const { return FConnectionCut.load(); }
    // A run cut connections of its own (or this one) because the server did not answer.
    void MarkConnectionCut() { FConnectionCut = true; }

  private:
    void Connect(const TMySqlConnectOptions &AOptions);
    // Closes what is open and records AOptions as the last connect's; gives them with the run's limits.
    TMySqlConnectOptions BeginConnect(const TMySqlConnectOptions &AOptions);
    // After a stopper has cut the connection, the same connect again.
    void ReconnectIfCut();

    const void *FConnectionInfoItem = nullptr;
    std::unique_ptr<const TConnectionInfoItem> FProfile;
    TMySqlConnection FConnection;
    TMySqlQuery FQuery;
    unsigned int FRunTimeout = 0;
    TMySqlConnectOptions FLastOptions;
    std::atomic<bool> FConnectionCut = false;
};

TConnectionWorker *GetConnectionWorker();

#pragma once

#include "uEvents.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

class QObject;
class TConnectionWorker;
class TMySqlConnection;
class TScriptReader;

// Executes a SQL script file against the database of the connection worker's current profile (or
// another one on the same server), statement by statement as the stock mariadb client cuts them
// (TStatementSplitter). A failed statement is recorded and the run goes on; a lost connection, a
// NUL byte and an unfinished last statement end it with one line each. Lines are named to the user
// 1-based, as an editor counts them; only the " in Row count" suffix of a failed statement keeps
// the 0-based index of the line on which the statement ended. INSERT statements run in transaction
// groups (see TStatementSender in the source), and a gzip or zstd script is read through its
// decompressor. With two connections allowed, a second connection reads the script too and runs
// rows side by side with the first where their order cannot matter (TLaneCoordinator).
class TRestorer
{
  public:
    // Runs on AWorker's connection, with its profile; the worker is not owned.
    explicit TRestorer(TConnectionWorker *AWorker) : FWorker(AWorker) {}
    TRestorer(const TRestorer &) = delete;
    TRestorer &operator=(const TRestorer &) = delete;

    // One whole restore of the named script; true when it ran to its end without any error.
    bool CreateRestore(const QString &AFilename);
    void AddErrorMsg(const QString &AMessage);
    void OnCancelRestore(QObject *Sender);

    // The database the next runs restore into; empty means the profile's.
    const QString &Database() const { return FDatabase; }
    void SetDatabase(const QString &AValue) { FDatabase = AValue; }
    // Whether the next runs create that database when it is missing.
    bool CreateDatabase() const { return FCreateDatabase; }
    void SetCreateDatabase(bool AValue) { FCreateDatabase = AValue; }
    // Whether the next runs drop every object of the database before the script.
    bool ClearDatabase() const { return FClearDatabase; }
    void SetClearDatabase(bool AValue) { FClearDatabase = AValue; }
    // How many connections the next runs may use, 1 or 2.
    int Connections() const { return FConnections; }
    void SetConnections(int AValue) { FConnections = qBound(1, AValue, 2); }

    int RowCounter() const { return FRowCounter; }
    bool WasError() const { return FWasError; }
    bool WasCanceled() const { return FWasCanceled; }
    const QStringList &ErrorList() const { return FErrorList; }
    // The 1-based number of the last script line the run read, 0 before the first.
    int LineReached() const { return FLineReached; }

    void SetOnStartProgress(TProgressEvent AEvent) { FOnStartProgress = std::move(AEvent); }
    void SetOnProgress(TProgressEvent AEvent) { FOnProgress = std::move(AEvent); }
    void SetOnFinishProgress(TProgressEvent AEvent) { FOnFinishProgress = std::move(AEvent); }
    // Called after each statement is sent: the share of the script read and the table it names.
    void SetOnDetail(TDetailEvent AEvent) { FOnDetail = std::move(AEvent); }

  private:
    struct TLane;

    void Connect();
    // The execution loop over the lines of the opened script.
    bool ExecuteSQL(TScriptReader &AScript);
    // One connection's pass over the script.
    void RunLane(TLane &ALane);
    // The second connection into the same database, or null when a run should use one.
    std::unique_ptr<TMySqlConnection> OpenSecondConnection();

    TConnectionWorker *FWorker;
    bool FWasError = false;
    QStringList FErrorList;
    int FRowCounter = 0;
    int FLineReached = 0;
    QString FRestoreFileName;
    QString FDatabase;
    bool FCreateDatabase = false;
    bool FClearDatabase = false;
    int FConnections = 2;
    TProgressEvent FOnFinishProgress;
    TProgressEvent FOnStartProgress;
    TProgressEvent FOnProgress;
    TDetailEvent FOnDetail;
    // Raised from whichever thread the user's cancel arrives on.
    std::atomic<bool> FWasCanceled = false;
};

TRestorer *GetRestorer();

// What a clear of a database drops, counted before asking the user.
struct TDatabaseObjects
{
    bool Exists = false;
    int Tables = 0;
    int Views = 0;
    int Routines = 0;
    int Events = 0;
};

TDatabaseObjects CountDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase);
// Drops every table, view, stored procedure and function and event of the database, with foreign
// key checks off so that the order does not matter.
void ClearDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase);

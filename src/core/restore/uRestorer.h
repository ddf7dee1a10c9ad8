#pragma once

#include "uDatabaseObjects.h"
#include "uEvents.h"
#include "uManifest.h"
#include "uRestorePreview.h"
#include "uRestoreRouter.h"
#include "uScriptDialect.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QObject;
class TConnectionWorker;
class TMySqlConnection;
struct TMySqlConnectOptions;
class TScriptReader;
class TStatementSplitter;
struct TLineError;

// What a restore says of a script name that is there but is a folder, a FIFO or a device.
QString NotARegularFileMessage(const QString &AFileName);

// Executes a SQL script file against the database of the connection worker's current profile (or
// another one on the same server), statement by statement as the stock mariadb client cuts them
// (TStatementSplitter). A failed statement is recorded and the run goes on; a lost connection, a
// NUL byte and an unfinished last statement end it with one line each. Lines are named to the user
// 1-based, as an editor counts them; only the " in Row count" suffix of a failed statement keeps
// the 0-based index of the line on which the statement ended.
//
// The script is opened once and read once: each statement is classified (ClassifyStatement),
// routed (TRestoreRouter) and run by the sender of one of the run's connections
// (TRestorePipeline), so that what the restore leaves is what one connection running the script
// in order leaves. The restore writes only into the database named for it.
class TRestorer
{
  public:
    // The scale of the progress callbacks: the share of the file read.
    static constexpr int ProgressScale = 100;

    // Runs on AWorker's connection, with its profile; the worker is not owned.
    explicit TRestorer(TConnectionWorker *AWorker) : FWorker(AWorker) {}
    TRestorer(const TRestorer &) = delete;
    TRestorer &operator=(const TRestorer &) = delete;

    // One whole restore of the named script; true when it ran to its end without any error.
    bool CreateRestore(const QString &AFilename);
    // What a restore of the named script with the settings below would do otherwise than the script
    // says, from a read of the whole script with nothing sent. Works on the worker's open connection
    // as it is (the server's flavour, collations and databases) and changes nothing there; throws
    // when the file cannot be opened or the server fails.
    TRestorePreview Preview(const QString &AFilename);
    void AddErrorMsg(const QString &AMessage);
    void OnCancelRestore(QObject *Sender);
    // A flag that cancels the run as OnCancelRestore does once it is raised, looked at before
    // every statement (a signal handler may raise it); null for none. Not owned.
    void SetCancelSource(const std::atomic<bool> *ASource) { FCancelSource = ASource; }

    // The database the next runs restore into; empty means the profile's.
    const QString &Database() const { return FDatabase; }
    void SetDatabase(const QString &AValue) { FDatabase = AValue; }
    // Whether the next runs create that database when it is missing.
    bool CreateDatabase() const { return FCreateDatabase; }
    void SetCreateDatabase(bool AValue) { FCreateDatabase = AValue; }
    // Whether the next runs drop every object of the database before the script, once the whole
    // script has been read and found usable.
    bool ClearDatabase() const { return FClearDatabase; }
    void SetClearDatabase(bool AValue) { FClearDatabase = AValue; }
    // Whether the next runs may write into databases other than the one named.
    bool AllowOtherDatabases() const { return FAllowOtherDatabases; }
    void SetAllowOtherDatabases(bool AValue) { FAllowOtherDatabases = AValue; }
    // What the next runs do with the DEFINER of the objects the script creates.
    TDefinerPolicy DefinerPolicy() const { return FDefinerPolicy; }
    void SetDefinerPolicy(TDefinerPolicy AValue) { FDefinerPolicy = AValue; }
    // How many connections the next runs may use.
    static constexpr int MaxConnections = 8;
    int Connections() const { return FConnections; }
    void SetConnections(int AValue) { FConnections = qBound(1, AValue, MaxConnections); }

    // The number of script lines the last run read.
    qint64 RowCounter() const { return FRowCounter; }
    bool WasError() const { return FWasError; }
    bool WasCanceled() const { return FWasCanceled; }
    const QStringList &ErrorList() const { return FErrorList; }
    // What the last run did otherwise than the script says (a USE skipped), for the report.
    const QStringList &NoteList() const { return FNoteList; }
    // When the script ends as an incomplete backup does: what the report says of it; else empty.
    QString IncompleteWarning() const;
    // The 1-based number of the last script line the run read, 0 before the first; after a cancel
    // or a lost connection, the line up to which everything ran.
    qint64 LineReached() const { return FLineReached; }

    void SetOnStartProgress(TProgressEvent AEvent) { FOnStartProgress = std::move(AEvent); }
    void SetOnProgress(TProgressEvent AEvent) { FOnProgress = std::move(AEvent); }
    void SetOnFinishProgress(TProgressEvent AEvent) { FOnFinishProgress = std::move(AEvent); }
    // Called after each line is read: the share of the script read and the table last named.
    void SetOnDetail(TDetailEvent AEvent) { FOnDetail = std::move(AEvent); }

  private:
    void Connect();
    // ADatabase: the database restored into; empty for the connection's current one.
    TRestoreRouter::TSetup ReadSetup(const QString &ADatabase = QString());
    // The first pass: the whole script read, adapted and routed as the run would, nothing sent.
    bool ScanScript(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup, TRestorePreview &APreview);
    bool CheckScript(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup);
    // With the DEFINER policy keep: whether the server can take every DEFINER the script names;
    // false (recorded) when it cannot or the user cancelled.
    bool CheckDefiners(const std::map<TDefinerAccount, int> &AAccounts);
    std::map<TDefinerAccount, int> ReadDefiners(TScriptReader &AScript);
    // Why the server cannot take these DEFINER accounts, or nothing when it can; AMissing: because
    // accounts are missing (the login may act for others).
    QString DefinerProblem(const std::map<TDefinerAccount, int> &AAccounts, bool *AMissing = nullptr);
    static QString ScriptFailure(TScriptReader &AScript, const TStatementSplitter &ASplitter);
    static double Fraction(const TScriptReader &AScript);
    // The longest statement the server takes: its max_allowed_packet less the command byte.
    static qint64 StatementLimit(TMySqlConnection &AConnection);
    // Looks at each line's start for the last lines of an incomplete backup.
    void NoteScriptTail(QByteArrayView ALine, qint64 AIndex, bool AWhole, const TStatementSplitter &ASplitter);
    bool ReadStatements(TScriptReader &AScript, TStatementSplitter &ASplitter,
                        const std::function<void(QByteArrayView, qint64, qint64, bool)> &AOnStatement,
                        const std::function<bool()> &AOnLine);
    struct TRun;
    // The execution loop over the statements of the opened script.
    bool ExecuteSQL(TScriptReader &AScript, const TRestoreRouter::TSetup &ASetup);
    std::vector<std::unique_ptr<TMySqlConnection>> OpenExtraConnections(const TMySqlConnectOptions &AOptions);
    void FeedStatement(TRun &ARun, QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong);
    void RouteHeld(TRun &ARun, bool ANextReadsPrevious);
    void ReportDetail(TRun &ARun, double AFraction);
    void CheckServerAfterRun(TRun &ARun, const std::vector<TMySqlConnection *> &AConnections);
    bool EndRun(TRun &ARun);

    TConnectionWorker *FWorker;
    bool FWasError = false;
    QStringList FErrorList;
    QStringList FNoteList;
    // The INCOMPLETE line of the script read last, while nothing but its missing line followed it.
    struct TIncompleteTail
    {
        qint64 Line = -1;
        QString Reason;
        bool HasMissing = false;
        TMissingParts Missing;
    };
    TIncompleteTail FIncomplete;
    qint64 FRowCounter = 0;
    qint64 FLineReached = 0;
    // Bytes of text handed to the splitter so far, a line break counted as one.
    qint64 FTextRead = 0;
    QString FDatabase;
    bool FCreateDatabase = false;
    bool FClearDatabase = false;
    bool FAllowOtherDatabases = false;
    int FConnections = 2;
    TDefinerPolicy FDefinerPolicy = TDefinerPolicy::Keep;
    TServerDialect FDialect;
    TProgressEvent FOnFinishProgress;
    TProgressEvent FOnStartProgress;
    TProgressEvent FOnProgress;
    TDetailEvent FOnDetail;
    // Raised from whichever thread the user's cancel arrives on.
    std::atomic<bool> FWasCanceled = false;
    const std::atomic<bool> *FCancelSource = nullptr;
};

TRestorer *GetRestorer();

#pragma once

#include "uEvents.h"
#include "uManifest.h"
#include "uReport.h"
#include "uScriptWriter.h"
#include "uSqlText.h"
#include "uTableReader.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class TBackupLanes;
class TConnectionWorker;
class TMySqlQuery;

// Asked after AFileName could not be written, for AReason: may the user choose another file name?
// No answer counts as No.
using TConfirmEvent = std::function<bool(const QString &AReason, const QString &AFileName)>;
// That question as the window puts it to the user.
QString AnotherFileNameQuestion(const QString &AReason, const QString &AFileName);
// The save-file dialog: starts at AFileName, returns true with the chosen path in it, false when cancelled.
using TSelectFileNameEvent = std::function<bool(QString &AFileName)>;

// The backup engine: turns a list of tables of the connected database into a SQL script file.
class TVaultrix
{
  public:
    // Backs up through AWorker's connection, with its profile; the worker is not owned.
    explicit TVaultrix(TConnectionWorker *AWorker) : FWorker(AWorker) {}
    TVaultrix(const TVaultrix &) = delete;
    TVaultrix &operator=(const TVaultrix &) = delete;

    // One whole run: export and file. True when every table was exported and no cancel was seen; only
    // then is the target replaced, by a script that ends with its manifest.
    bool CreateBackup(const QString &AFileName, const QStringList &ATableList);
    // The export alone, into the staging file that CreateBackup opened.
    bool MakeBackup();
    // The server's definition of one table or view.
    QString GetCreateTableSQL(const QString &ATableName);
    void AddErrorMsg(const QString &AMessage);
    void OnCancelBackup(QObject *Sender);

    // The cancel flag may be raised from another thread than the one running the backup.
    bool WasCanceled() const { return FWasCanceled; }
    bool WasError() const { return FWasError; }
    const QStringList &ErrorList() const { return FErrorList; }
    const QString &FileName() const { return FFileName; }
    // The file of the last backup saved whole in this run of the program; empty before one.
    const QString &LastSavedFileName() const { return FLastSavedFileName; }
    const QStringList &TableList() const { return FTableList; }
    // Stored procedures, functions and events go into the script after the tables and before the
    // views (a view may call a function), as one more progress step; off unless asked for.
    bool IncludeRoutines() const { return FIncludeRoutines; }
    void SetIncludeRoutines(bool AValue) { FIncludeRoutines = AValue; }
    // How many connections read the tables: two, when the login can start both on one snapshot and
    // there is more than one table, else one, as the run's notes then say.
    int ReadConnections() const { return FReadConnections; }
    void SetReadConnections(int AValue) { FReadConnections = qBound(1, AValue, 2); }
    // How many routines and events the last run wrote; -1 when it was not asked for them.
    int RoutineCount() const { return FRoutineCount; }
    // The saved file is read back and checked against its manifest before the run ends; a file that
    // fails the check makes the run fail. Off unless asked for.
    bool VerifyWritten() const { return FVerifyWritten; }
    void SetVerifyWritten(bool AValue) { FVerifyWritten = AValue; }
    // What the last run has to say beside its outcome: a stop that came too late, the check's verdict.
    const QStringList &NoteList() const { return FNoteList; }
    // The last run's report, as the window and the command-line tool show it.
    TRunReport Report() const;

    void SetOnStartProgress(TProgressEvent AEvent) { FOnStartProgress = std::move(AEvent); }
    void SetOnProgress(TProgressEvent AEvent) { FOnProgress = std::move(AEvent); }
    void SetOnFinishProgress(TProgressEvent AEvent) { FOnFinishProgress = std::move(AEvent); }
    void SetOnConfirm(TConfirmEvent AEvent) { FOnConfirm = std::move(AEvent); }
    void SetOnSelectSaveFileName(TSelectFileNameEvent AEvent) { FOnSelectSaveFileName = std::move(AEvent); }
    // Called at the start of each table and after each INSERT statement it writes.
    void SetOnDetail(TDetailEvent AEvent) { FOnDetail = std::move(AEvent); }

  private:
    // False when a cancel stopped it.
    bool ExportTables(TMySqlQuery &AQuery);
    // Reports step AStep; false when a cancel has been asked for.
    bool NextStep(int AStep);
    // Runs one step of the export; the script keeps it only when it recorded no error and saw no
    // cancel. False when it was cut out.
    bool ExportStep(const std::function<void()> &AExport);
    // The present end of the script is where a failed step cuts back to; CutToComplete does so.
    void MarkComplete();
    void CutToComplete();
    // The server's definition with the source database's name taken out of it.
    QString Portable(const QString &ADefinition) const;
    void AppendManifest();
    TMissingParts MissingParts() const;
    QHash<QString, QString> TableKinds(TMySqlQuery &AQuery);
    // Starts the snapshot: on two connections when there are tables to share and the login may hold
    // them still (the lanes that read them then), else on the worker's alone (none).
    std::unique_ptr<TBackupLanes> StartSnapshot(const QStringList &ATables);
    // The triggers of every table, and with AAllColumns the columns written of every table.
    TBackupCatalogue ReadCatalogue(TMySqlQuery &AQuery, bool AAllColumns);
    // One step a table, in ATables' order, read on ALanes or else on the worker's connection; false
    // when a cancel ended the run.
    // The views after stand-ins for all of them; false when a cancel ended the run.
    bool ExportViewSteps(TMySqlQuery &AQuery, const QStringList &AViews, int &AStep);
    bool ExportTableSteps(const QStringList &ATables, const TBackupCatalogue &ACatalogue, TBackupLanes *ALanes,
                          int &AStep);
    // Puts what reading a table gave into the manifest and its errors into the run's; rethrows a
    // failure that ends the run.
    void TakeRead(const QString &ATableName, TTableRead &&ARead);
    void ExportSequence(TMySqlQuery &AQuery, const QString &ASequenceName);
    void ExportStandIns(TMySqlQuery &AQuery, const QStringList &AViews);
    void ExportView(const QString &AViewName);
    void ExportRoutines(TMySqlQuery &AQuery);
    // One column of every row of a query.
    QStringList ColumnOf(TMySqlQuery &AQuery, const QString &ASQL, int AColumn = 0);
    void AppendScript(const char *AData, qsizetype ASize);
    void AppendEntry(const QString &AText);
    static QString AbsoluteName(const QString &AFileName);
    // False, with the reason recorded, for a target that exists and is no regular file.
    bool IsUsableTarget();
    bool OpenStaging();
    // Runs AStep with the target's folder until it succeeds or the user gives up asking for another name.
    bool InTargetFolder(const std::function<void(const QString &AFolder)> &AStep);
    // True when the script is in place under FFileName.
    bool SaveFile();
    void SaveIncomplete();
    void CheckSavedFile();
    bool AskForAnotherFileName(const QString &AError);
    // The server's row count and size of each table, for the progress inside a run.
    void LoadEstimates(TMySqlQuery &AQuery);
    qint64 WeightOf(const QString &ATableName) const;
    void BeginTableDetail(const QString &ATableName);
    void ReportDetail();

    TConnectionWorker *FWorker;
    std::atomic<bool> FWasCanceled = false;
    bool FWasError = false;
    QStringList FErrorList;
    QString FFileName;
    QString FLastSavedFileName;
    // The script's length at the end of the last table that finished, and the body's hash there.
    qint64 FCompleteSize = 0;
    TStreamHash FCompleteHash;
    // Every byte written to the script so far.
    TStreamHash FBodyHash;
    // The source database, whose name the definitions must not carry.
    QString FDatabase;
    // What the finished steps wrote, for the manifest, and the names asked for that they wrote.
    TManifest FManifest;
    QSet<QString> FWritten;
    bool FRoutinesWritten = false;
    // The caller's list as given; QStringList shares its data, so this is no deep copy.
    QStringList FTableList;
    bool FIncludeRoutines = false;
    int FReadConnections = 2;
    int FRoutineCount = -1;
    bool FVerifyWritten = false;
    QStringList FNoteList;
    TScriptWriter FWriter;
    TProgressEvent FOnFinishProgress;
    TProgressEvent FOnStartProgress;
    TProgressEvent FOnProgress;
    TConfirmEvent FOnConfirm;
    TSelectFileNameEvent FOnSelectSaveFileName;
    TDetailEvent FOnDetail;
    struct TEstimate
    {
        qint64 Rows = -1;
        qint64 Weight = 0;
    };
    QHash<QString, TEstimate> FEstimates;
    qint64 FTotalWeight = 0;
    qint64 FDoneWeight = 0;
    TRunDetail FDetail;
};

TVaultrix *GetVaultrix();

#pragma once

#include "uManifest.h"
#include "uScriptCheck.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class TConnectionWorker;
class TMySqlConnection;

// The rows of a table as a backup reads and writes them: the count and the manifest's hash of each
// row's literal text. AConnection's session must read as a backup's does (sql_mode '', time zone
// UTC). A long value is hashed a piece at a time, never held whole.
struct TTableContent
{
    qint64 Rows = 0;
    TContentHash Hash;
};
TTableContent ReadTableContent(TMySqlConnection &AConnection, const QString &ATableName,
                               const std::atomic<bool> *ACancel = nullptr);

// Views, triggers, routines, events and sequences of a database, counted as a manifest counts them.
TManifestObjects CountManifestObjects(TMySqlConnection &AConnection, const QString &ADatabase);

// Proves a backup with a server: the offline check first, then a restore into a scratch database,
// then every table read back and compared with the manifest; the scratch database goes again at
// the end, whatever happened.
class TScriptVerifier
{
  public:
    // Connects with AWorker's profile (its database is not used); the worker is not owned.
    explicit TScriptVerifier(TConnectionWorker *AWorker) : FWorker(AWorker) {}

    // The scratch database; empty: vaultrix_verify_ and a random suffix.
    void SetScratchDatabase(const QString &AName) { FScratch = AName; }
    const QString &ScratchDatabase() const { return FScratch; }
    // A flag that cancels the run once raised; not owned.
    void SetCancelSource(const std::atomic<bool> *ASource) { FCancel = ASource; }
    // Called after the restore, before the read-back, on a connection to the scratch database.
    using TAfterRestore = std::function<void(TMySqlConnection &AConnection)>;
    void SetAfterRestore(TAfterRestore AEvent) { FAfterRestore = std::move(AEvent); }
    // Called with what the run is doing, for a progress line.
    using TStepEvent = std::function<void(const QString &AStep)>;
    void SetOnStep(TStepEvent AEvent) { FOnStep = std::move(AEvent); }

    // True when the script restored and every table and the object counts agree with its manifest.
    bool Verify(const QString &AFileName);

    const TScriptCheck &Check() const { return FCheck; }
    bool WasCanceled() const { return FWasCanceled; }
    // One line per table or count that differs: "t: 12 rows, manifest says 13", "t: content differs".
    const QStringList &Differences() const { return FDifferences; }
    // What kept the run from a verdict: the offline check's fault, a refused scratch database, a
    // failed restore or read-back.
    const QStringList &ErrorList() const { return FErrorList; }
    // One line for the user: the verdict.
    QString Summary() const;

  private:
    bool Canceled();
    void Step(const QString &AText);
    // Creates the scratch database, or refuses one that holds anything; false when refused.
    bool OpenScratch(TMySqlConnection &AConnection);
    void CloseScratch(TMySqlConnection &AConnection);
    bool Restore(const QString &AFileName);
    void Compare(TMySqlConnection &AConnection);

    TConnectionWorker *FWorker;
    QString FScratch;
    bool FCreated = false;
    const std::atomic<bool> *FCancel = nullptr;
    TAfterRestore FAfterRestore;
    TStepEvent FOnStep;
    TScriptCheck FCheck;
    bool FWasCanceled = false;
    QStringList FDifferences;
    QStringList FErrorList;
};

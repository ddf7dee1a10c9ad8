#pragma once

#include "uEvents.h"
#include "uReport.h"
#include "uScriptDialect.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QThread;
class TAppSettings;
class TConnectionWorker;
class TRestorer;
class TRunRecord;
class TVaultrix;

// What the user confirmed for a backup: the runner takes it as it is, never from the pages.
struct TBackupRequest
{
    QString FileName;
    QStringList Tables;
    bool IncludeRoutines = true;
    bool VerifyWritten = false;
};

// What the user confirmed for a restore.
struct TRestoreRequest
{
    QString FileName;
    QString Database;
    bool CreateDatabase = false;
    bool ClearDatabase = false;
    TDefinerPolicy Definer = TDefinerPolicy::Keep;
};

// The engine's callbacks as they come, on the run's thread, for a front end that draws them itself
// (the terminal's bar); any may be empty.
struct TRunHooks
{
    TProgressEvent OnStart;
    TProgressEvent OnStep;
    TProgressEvent OnFinish;
    TDetailEvent OnDetail;
};

// One backup or restore, for the window and vaultrix-cli alike: binds the engine's callbacks, runs
// it on a thread of its own, passes a cancel on and stops a statement the server still holds after
// it, keeps the run record and writes the run log, and emits finished with the run's report. The
// object's own thread keeps its event loop; nothing here waits for the run.
class TRunner : public QObject
{
    Q_OBJECT

  public:
    TRunner(const QString &AProgram, const TAppSettings *ASettings, TConnectionWorker *AWorker,
            QObject *AParent = nullptr);
    // Waits for a run still under way.
    ~TRunner() override;

    void SetHooks(TRunHooks AHooks) { FHooks = std::move(AHooks); }
    // Called on the object's thread before the run is recorded: may change its report and errors.
    void SetOnEnding(std::function<void(TRunReport &AReport, QStringList &AErrors)> AEvent)
    {
        FOnEnding = std::move(AEvent);
    }

    // Start a run; one at a time.
    void StartBackup(TVaultrix *AEngine, const TBackupRequest &ARequest);
    void StartRestore(TRestorer *AEngine, const TRestoreRequest &ARequest);

    // From any thread. Only an engine that has not yet returned is told; a stop that comes after
    // that leaves the run as it ended, and its report says that it came too late.
    void Cancel();
    bool Running() const { return FRunning; }
    bool Restore() const { return FRestore; }
    qint64 ElapsedMs() const { return FClock.isValid() ? FClock.elapsed() : 0; }
    // The latest detail of the engine; false when it has not changed since the last take.
    bool TakeDetail(TRunDetail &ADetail);
    // From the run's thread: runs AWork on the object's thread and returns once it has (the engine's
    // question to the user).
    void CallHere(const std::function<void()> &AWork);

    // Once finished: the report, the file the backup wrote (empty when none is on disk), duration,
    // rows and bytes, and what the user should hear of the run log (AppendRunLog): that it went to
    // the fallback folder and why, or could not be written.
    const TRunReport &Report() const { return FReport; }
    const QString &FileName() const { return FFileName; }
    const QStringList &SummaryLines() const { return FSummary; }
    const QString &LogNote() const { return FLogNote; }

  signals:
    // From the run's thread, which waits until they are handled: the number of steps, and the steps
    // worth a redraw.
    void stepsStarted(int AMax);
    void stepReached(int AValue);
    // The engine's last step is done; what follows (saving, the check of the file) is short.
    void stepsFinished(int AValue);
    void finished();

  private:
    template <class TEngine> void Bind(TEngine *AEngine);
    void EmitHere(void (TRunner::*ASignal)(int), int AValue);
    // ADatabase: the database the run works on when it is not the profile's (a restore's target).
    void Start(const QString &AOperation, const QString &AFileName, std::function<bool()> ABody,
               const QString &ADatabase = QString());
    void End();
    bool StepShows(int AValue);
    void ScheduleStop(int ASerial, int ADelayMs);
    void NoteLateStop();

    QString FProgram;
    const TAppSettings *FSettings;
    TConnectionWorker *FWorker;
    TRunHooks FHooks;
    std::function<void(TRunReport &, QStringList &)> FOnEnding;

    // Set for each run.
    std::function<void()> FCancelEngine;
    std::function<TRunReport()> FMakeReport;
    std::function<QStringList()> FErrors;
    std::function<QString()> FWrittenFile;
    std::unique_ptr<TRunRecord> FRecord;
    QThread *FThread = nullptr;
    bool FRestore = false;
    std::atomic<bool> FRunning = false;
    int FSerial = 0;
    QElapsedTimer FClock;

    // Guards the engine's end against a cancel that would reach it afterwards.
    QMutex FEndLock;
    bool FEngineDone = true;
    std::atomic<bool> FLateStop = false;
    std::atomic<bool> FDestroying = false;

    QMutex FDetailLock;
    TRunDetail FDetail;
    bool FDetailChanged = false;
    // Touched by the run's thread only.
    int FStepMax = 0;
    int FLastPermille = -1;
    QElapsedTimer FStepClock;

    TRunReport FReport;
    QString FFileName;
    QStringList FSummary;
    QString FLogNote;
};

#include "uRunner.h"

#include "uAppSettings.h"
#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uRestorer.h"
#include "uRunLog.h"
#include "uVaultrix.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaMethod>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

#include <thread>

TRunner::TRunner(const QString &AProgram, const TAppSettings *ASettings, TConnectionWorker *AWorker, QObject *AParent)
    : QObject(AParent), FProgram(AProgram), FSettings(ASettings), FWorker(AWorker)
{
}

TRunner::~TRunner()
{
    if (!FThread)
        return;
    // The engine may be waiting for this thread: its calls are let through, doing nothing.
    FDestroying = true;
    Cancel();
    while (!FThread->wait(10))
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    delete FThread;
}

// The step reaches the object's thread before the engine goes on, so a Cancel made there in
// answer to it is seen before the next step.
void TRunner::EmitHere(void (TRunner::*ASignal)(int), int AValue)
{
    if (isSignalConnected(QMetaMethod::fromSignal(ASignal)))
        CallHere([&] { emit(this->*ASignal)(AValue); });
}

// The start and the steps go to the hooks as they come and to the object's thread when the bar moves;
// the detail is recorded and kept for TakeDetail.
template <class TEngine> void TRunner::Bind(TEngine *AEngine)
{
    AEngine->SetOnStartProgress([this](int AValue) {
        FStepMax = AValue;
        FLastPermille = -1;
        FStepClock.invalidate();
        if (FHooks.OnStart)
            FHooks.OnStart(AValue);
        EmitHere(&TRunner::stepsStarted, AValue);
    });
    AEngine->SetOnProgress([this](int AValue) {
        if (FHooks.OnStep)
            FHooks.OnStep(AValue);
        if (StepShows(AValue))
            EmitHere(&TRunner::stepReached, AValue);
    });
    AEngine->SetOnFinishProgress([this](int AValue) {
        if (FHooks.OnFinish)
            FHooks.OnFinish(AValue);
        EmitHere(&TRunner::stepsFinished, AValue);
    });
    AEngine->SetOnDetail([this](const TRunDetail &ADetail) {
        FRecord->Take(ADetail);
        if (FHooks.OnDetail)
            FHooks.OnDetail(ADetail);
        QMutexLocker locker(&FDetailLock);
        FDetail = ADetail;
        FDetailChanged = true;
    });
}

void TRunner::StartBackup(TVaultrix *AEngine, const TBackupRequest &ARequest)
{
    FRestore = false;
    Bind(AEngine);
    AEngine->SetIncludeRoutines(ARequest.IncludeRoutines);
    AEngine->SetVerifyWritten(ARequest.VerifyWritten);
    FCancelEngine = [AEngine] { AEngine->OnCancelBackup(nullptr); };
    FMakeReport = [AEngine] { return AEngine->Report(); };
    FErrors = [AEngine] { return AEngine->ErrorList(); };
    FWrittenFile = [AEngine] { return AEngine->FileName(); };
    Start(QStringLiteral("backup"), ARequest.FileName,
          [AEngine, ARequest] { return AEngine->CreateBackup(ARequest.FileName, ARequest.Tables); });
}

void TRunner::StartRestore(TRestorer *AEngine, const TRestoreRequest &ARequest)
{
    FRestore = true;
    Bind(AEngine);
    AEngine->SetDatabase(ARequest.Database);
    AEngine->SetCreateDatabase(ARequest.CreateDatabase);
    AEngine->SetClearDatabase(ARequest.ClearDatabase);
    AEngine->SetDefinerPolicy(ARequest.Definer);
    FCancelEngine = [AEngine] { AEngine->OnCancelRestore(nullptr); };
    FMakeReport = [AEngine] {
        return RestoreReport(AEngine->WasCanceled(), AEngine->WasError(), AEngine->ErrorList(), AEngine->LineReached(),
                             AEngine->NoteList(), AEngine->IncompleteWarning());
    };
    FErrors = [AEngine] { return AEngine->ErrorList(); };
    FWrittenFile = [] { return QString(); };
    Start(
        QStringLiteral("restore"), ARequest.FileName,
        [AEngine, ARequest] { return AEngine->CreateRestore(ARequest.FileName); }, ARequest.Database);
}

void TRunner::Start(const QString &AOperation, const QString &AFileName, std::function<bool()> ABody,
                    const QString &ADatabase)
{
    CleanRunLogs(*FSettings);
    FRecord = std::make_unique<TRunRecord>(FProgram, AOperation, FWorker->Profile(), AFileName);
    if (!ADatabase.isEmpty())
        FRecord->SetDatabase(ADatabase);
    FRecord->SetEncryption(FWorker->Connection()->Encryption());
    FReport = TRunReport();
    FFileName.clear();
    FSummary.clear();
    FLogNote.clear();
    FLateStop = false;
    {
        QMutexLocker locker(&FDetailLock);
        FDetail = TRunDetail();
        FDetailChanged = false;
    }
    FStepMax = 0;
    FLastPermille = -1;
    ++FSerial;
    FEngineDone = false;
    FRunning = true;
    FClock.start();
    FThread = QThread::create([this, ABody = std::move(ABody)] {
        try {
            ABody();
        } catch (...) {
            // The engines catch their own failures and say so in their report.
        }
        QMutexLocker locker(&FEndLock);
        FEngineDone = true;
    });
    connect(FThread, &QThread::finished, this, &TRunner::End);
    FThread->start();
}

void TRunner::End()
{
    FThread->wait();
    delete FThread;
    FThread = nullptr;
    TRunReport report = FMakeReport();
    QStringList errors = FErrors();
    if (report.Outcome == TRunOutcome::Canceled && FWorker->ConnectionCut()) {
        NoteConnectionCut(report);
        errors << AbandonedConnectionMessage;
    }
    if (FOnEnding)
        FOnEnding(report, errors);
    FReport = report;
    const QString written = FWrittenFile();
    if (FReport.Outcome == TRunOutcome::Succeeded && !written.isEmpty() && QFileInfo(written).isFile())
        FFileName = written;
    // What is on disk: the file written, views, routines and manifest included; a stopped backup
    // counts the tables it kept, not those it was cut out of.
    if (!FRestore)
        FRecord->SetBytes(qMax(
            GetFileSize(FReport.Outcome == TRunOutcome::Succeeded ? written : IncompleteFileOf(errors)), qint64(0)));
    // The engine may have connected anew (a restore does); a connection it could not make tells nothing.
    if (!FWorker->Connection()->Encryption().isEmpty())
        FRecord->SetEncryption(FWorker->Connection()->Encryption());
    FRecord->Finish(report.Outcome, errors, written);
    FSummary = RunSummaryLines(*FRecord);
    FLogNote = AppendRunLog(*FSettings, *FRecord);
    FRunning = false;
    if (FLateStop)
        NoteLateStop();
    emit finished();
}

void TRunner::Cancel()
{
    const bool here = QThread::currentThread() == thread();
    {
        QMutexLocker locker(&FEndLock);
        if (!FEngineDone) {
            FCancelEngine();
            const int serial = FSerial;
            // Most runs stop at their next statement by themselves; only one still waiting on the
            // server after this long needs the server told.
            QMetaObject::invokeMethod(
                this, [this, serial] { ScheduleStop(serial, 300); },
                here ? Qt::DirectConnection : Qt::QueuedConnection);
            return;
        }
    }
    FLateStop = true;
    if (here) {
        if (!FRunning)
            NoteLateStop();
    } else {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (!FRunning)
                    NoteLateStop();
            },
            Qt::QueuedConnection);
    }
}

void TRunner::NoteLateStop()
{
    if (!FRecord || FReport.Outcome != TRunOutcome::Succeeded)
        return;
    const QString note = QLatin1Char(' ') + LateStopNote(FRestore, FFileName);
    if (!FReport.Lines.contains(note))
        FReport.Lines << note;
}

// Again each second while the engine works: the stopper cuts the connection of a server that does
// not act on its KILL QUERY.
void TRunner::ScheduleStop(int ASerial, int ADelayMs)
{
    QTimer::singleShot(ADelayMs, this, [this, ASerial] {
        {
            QMutexLocker locker(&FEndLock);
            if (FEngineDone || FSerial != ASerial)
                return;
        }
        std::thread(FWorker->MakeStatementStopper()).detach();
        ScheduleStop(ASerial, 1000);
    });
}

bool TRunner::TakeDetail(TRunDetail &ADetail)
{
    QMutexLocker locker(&FDetailLock);
    if (!FDetailChanged)
        return false;
    ADetail = FDetail;
    FDetailChanged = false;
    return true;
}

void TRunner::CallHere(const std::function<void()> &AWork)
{
    if (QThread::currentThread() == thread())
        AWork();
    else
        QMetaObject::invokeMethod(
            this,
            [this, &AWork] {
                if (!FDestroying)
                    AWork();
            },
            Qt::BlockingQueuedConnection);
}

bool TRunner::StepShows(int AValue)
{
    // A restore counts lines by the million: past a thousand steps the window gets at most about
    // thirty redraws a second. Fewer steps (tables, a short script) each get theirs.
    constexpr int EveryStepUpTo = 1000;
    constexpr qint64 TurnMs = 33;
    const int permille = FStepMax > 0 ? static_cast<int>(qint64(AValue) * 1000 / FStepMax) : 1000;
    if (AValue != FStepMax) {
        if (permille == FLastPermille)
            return false;
        if (FStepMax > EveryStepUpTo && FStepClock.isValid() && FStepClock.elapsed() < TurnMs)
            return false;
    }
    FLastPermille = permille;
    FStepClock.start();
    return true;
}

#pragma once

#include "uEvents.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>
#include <utility>

// Runs one engine call on a thread of its own while the window's thread keeps its event loop
// turning, so the window repaints, moves and takes Cancel whatever the server does. The engine's
// step callbacks and its question come back to the window's thread one at a time; the finer detail
// is only kept, for the window to take when it draws.
class TRunThread : public QObject
{
    Q_OBJECT

  public:
    explicit TRunThread(QObject *AParent = nullptr);

    // Runs ABody on the run's thread and returns its result once it has ended.
    bool Run(const std::function<bool()> &ABody);
    bool Running() const { return FRunning.load(); }

    // From the run's thread: runs AWork on this object's thread and returns once it has.
    void CallHere(const std::function<void()> &AWork);
    // From the run's thread: keeps the latest detail.
    void PostDetail(const TRunDetail &ADetail);
    // The latest detail; false when it has not changed since the last take.
    bool TakeDetail(TRunDetail &ADetail);
    void ClearDetail();

    // Points AEngine's callbacks at the window: the start and the steps that show (StepShows) come
    // to this object's thread one at a time, so a Cancel clicked in one stops the run before the
    // next; the detail goes to AOnDetail on the run's thread and is kept for TakeDetail.
    template <class TEngine>
    void BindEngine(TEngine *AEngine, std::function<void(int)> AOnStart, std::function<void(int)> AOnStep,
                    std::function<void(int)> AOnFinish, std::function<void(const TRunDetail &)> AOnDetail)
    {
        AEngine->SetOnStartProgress([this, AOnStart = std::move(AOnStart)](int AValue) {
            StartSteps(AValue);
            CallHere([&] { AOnStart(AValue); });
        });
        AEngine->SetOnProgress([this, AOnStep = std::move(AOnStep)](int AValue) {
            if (StepShows(AValue))
                CallHere([&] { AOnStep(AValue); });
        });
        AEngine->SetOnFinishProgress(
            [this, AOnFinish = std::move(AOnFinish)](int AValue) { CallHere([&] { AOnFinish(AValue); }); });
        AEngine->SetOnDetail([this, AOnDetail = std::move(AOnDetail)](const TRunDetail &ADetail) {
            AOnDetail(ADetail);
            PostDetail(ADetail);
        });
    }
    // A new run of AMax steps, from the run's thread.
    void StartSteps(int AMax);
    // Whether a step is worth a turn of the window: only when the bar moves by a thousandth, and for
    // runs of many steps not more often than the screen can show.
    bool StepShows(int AValue);

  private:
    std::atomic<bool> FRunning = false;
    QMutex FLock;
    TRunDetail FDetail;
    bool FChanged = false;
    // Touched by the run's thread only.
    int FStepMax = 0;
    int FLastPermille = -1;
    QElapsedTimer FStepClock;
};

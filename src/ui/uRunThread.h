#pragma once

#include "uEvents.h"

#include <QMutex>
#include <QObject>

#include <atomic>
#include <functional>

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

  private:
    std::atomic<bool> FRunning = false;
    QMutex FLock;
    TRunDetail FDetail;
    bool FChanged = false;
};

#include "uRunThread.h"

#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>

#include <memory>

TRunThread::TRunThread(QObject *AParent) : QObject(AParent) {}

void TRunThread::StartSteps(int AMax)
{
    FStepMax = AMax;
    FLastPermille = -1;
    FStepClock.invalidate();
}

bool TRunThread::StepShows(int AValue)
{
    // A restore counts lines by the million: past a thousand steps the window also gets at most
    // about thirty turns a second. Fewer steps (tables, a short script) each get theirs.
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

bool TRunThread::Run(const std::function<bool()> &ABody)
{
    bool result = false;
    bool ended = false;
    QEventLoop loop;
    std::unique_ptr<QThread> worker(QThread::create([&result, &ABody] {
        try {
            result = ABody();
        } catch (...) {
            // The engines catch their own failures; anything else counts as a failed run.
            result = false;
        }
    }));
    connect(worker.get(), &QThread::finished, &loop, [&ended, &loop] {
        ended = true;
        loop.quit();
    });
    FRunning = true;
    worker->start();
    // An application-wide exit also ends this loop; the run must still be waited for, and it may
    // need this thread to answer it.
    while (!ended)
        loop.exec();
    worker->wait();
    FRunning = false;
    return result;
}

void TRunThread::CallHere(const std::function<void()> &AWork)
{
    if (QThread::currentThread() == thread())
        AWork();
    else
        QMetaObject::invokeMethod(this, AWork, Qt::BlockingQueuedConnection);
}

void TRunThread::PostDetail(const TRunDetail &ADetail)
{
    QMutexLocker locker(&FLock);
    FDetail = ADetail;
    FChanged = true;
}

bool TRunThread::TakeDetail(TRunDetail &ADetail)
{
    QMutexLocker locker(&FLock);
    if (!FChanged)
        return false;
    ADetail = FDetail;
    FChanged = false;
    return true;
}

void TRunThread::ClearDetail()
{
    QMutexLocker locker(&FLock);
    FDetail = TRunDetail();
    FChanged = false;
}

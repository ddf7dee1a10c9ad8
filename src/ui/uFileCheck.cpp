#include "uFileCheck.h"

#include <QFileInfo>
#include <QMetaObject>

struct TFileCheck::TJob
{
    std::atomic<bool> Cancel = false;
    // The last share sent to the window, in per mille, so a fast reader does not flood the queue.
    int SentPermille = -1;
};

TFileCheck::TFileCheck(QObject *AParent) : QObject(AParent)
{
    FResult.State = TScriptState::Cancelled;
}

TFileCheck::~TFileCheck()
{
    Stop();
}

void TFileCheck::Stop()
{
    if (FJob)
        FJob->Cancel = true;
    if (FThread.joinable())
        FThread.join();
    FJob.reset();
    FRunning = false;
}

void TFileCheck::FinishIfSmall(qint64 AMaxBytes)
{
    if (!FRunning || QFileInfo(FFileName).size() > AMaxBytes)
        return;
    Stop();
    FResult = CheckScriptFile(FFileName);
}

void TFileCheck::Start(const QString &AFileName)
{
    Stop();
    FFileName = AFileName;
    FResult = TScriptCheck();
    FResult.State = TScriptState::Cancelled;
    FFraction = 0;
    FRunning = true;
    auto job = std::make_shared<TJob>();
    FJob = job;
    // The destructor joins the thread, so this outlives it; a call queued for a check that was
    // stopped since finds another job and does nothing.
    FThread = std::thread([this, job, AFileName] {
        TScriptCheck result = CheckScriptFile(AFileName, &job->Cancel, [&](double AFraction) {
            const int permille = int(AFraction * 1000);
            if (permille == job->SentPermille)
                return;
            job->SentPermille = permille;
            QMetaObject::invokeMethod(this, [this, job, AFraction] {
                if (FJob == job) {
                    FFraction = AFraction;
                    emit Progressed(AFraction);
                }
            });
        });
        QMetaObject::invokeMethod(this, [this, job, result = std::move(result)] {
            if (FJob != job)
                return;
            FResult = result;
            FRunning = false;
            emit Finished();
        });
    });
}

#pragma once

#include "uEvents.h"

#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// Ctrl-C: the first one only raises a flag that the progress callbacks pass on to the engine's
// cancel operation; a second one, SIGTERM or SIGHUP end the program at once, removing the staging
// file of a backup in progress.
void InstallCancelSignal();
// What starts a message on standard error: on a terminal, the return and erase that take the
// progress line away first; elsewhere nothing, so a log file holds only the words.
QString MessageLineStart();
bool CancelRequested();
// The flag a Ctrl-C raises, for an engine that looks at it itself between statements.
const std::atomic<bool> *CancelFlag();

// A progress bar with a count on standard error when it is a terminal; draws nothing otherwise.
class TCliProgress
{
  public:
    explicit TCliProgress(const QString &AUnit);
    ~TCliProgress() { Clear(); }
    TCliProgress(const TCliProgress &) = delete;
    TCliProgress &operator=(const TCliProgress &) = delete;

    void Start(int AMax);
    void Step(int AValue);
    // Where the run stands inside its step; shown on the same line.
    void Detail(const TRunDetail &ADetail);
    // Removes the bar, so that the report starts on a clean line.
    void Clear();

  private:
    void Draw(bool AForce);

    bool FEnabled;
    bool FDrawn = false;
    QString FUnit;
    int FMax = 0;
    int FValue = 0;
    int FCells = -1;
    bool FHasDetail = false;
    TRunDetail FDetail;
    QElapsedTimer FClock;
    QElapsedTimer FLastDraw;
};

// Watches a run from a thread of its own, so that neither a big table nor a silent server keeps
// it from ending: a Ctrl-C, or no progress for ATimeoutSeconds (0: no limit), raises the engine's
// cancel flag, and when the engine is still waiting on the server shortly after, its statement is
// stopped on the server, or its connection cut when the server does not answer.
class TRunWatch
{
  public:
    TRunWatch(std::function<void()> ACancel, std::function<void()> AStopStatement, int ATimeoutSeconds);
    ~TRunWatch();
    TRunWatch(const TRunWatch &) = delete;
    TRunWatch &operator=(const TRunWatch &) = delete;

    // The engine made progress: the server is answering.
    void Touch();
    // The run has completed; a cancel now would call a finished run cancelled.
    void Finished() { FFinished = true; }
    bool TimedOut() const { return FTimedOut.load(); }

  private:
    static qint64 NowMs();
    void Loop();

    std::function<void()> FCancel;
    std::function<void()> FStopStatement;
    qint64 FTimeoutMs;
    std::atomic<qint64> FLastTouch;
    std::atomic<bool> FFinished = false;
    std::atomic<bool> FTimedOut = false;
    std::mutex FLock;
    std::condition_variable FWake;
    bool FStop = false;
    std::thread FThread;
};

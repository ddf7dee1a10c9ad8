/*
 * Handles Ctrl-C and termination signals for command-line runs, draws a progress line on standard
 * error, and watches a run from a second thread. The first SIGINT only sets a lock-free flag, read
 * through CancelRequested or CancelFlag; a second SIGINT, or a SIGTERM or SIGHUP, deletes the
 * pending staging file and ends the process by the signal's default action. TCliProgress redraws
 * one terminal line from Start, Step and Detail, throttled by bar change and time. TRunWatch's
 * thread wakes every 50 ms, calls the cancel callback once after a Ctrl-C or a time-out, and then
 * calls the statement stopper repeatedly until the run is marked finished or the watch is
 * destroyed.
 */
#include "uCliProgress.h"

#include "uCliCommon.h"
#include "uRunLog.h"
#include "uScriptWriter.h"

#include <QLocale>

#include <atomic>
#include <chrono>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<bool> GCancelRequested{false};
// An atomic that is not lock-free may take a lock, which a handler that interrupted the lock's
// holder could never get.
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr char CancelNotice[] = "\nCancelling: the run stops within a second. Press Ctrl-C again to quit at once.\n";
// A cancelled engine stops by itself at its next statement; one still waiting on the server after
// this long has its statement stopped there, and again each second until it ends.
constexpr qint64 StopStatementAfterMs = 300;
constexpr qint64 StopStatementEveryMs = 1000;
constexpr int WatchStepMs = 50;
constexpr int BarCells = 30;
constexpr int RedrawMs = 200;

// Only async-signal-safe calls in the handlers.
void EndNow(int ASignal)
{
    // A staging file of hundreds of megabytes must not stay behind hidden.
    const char *staging = PendingStagingFile();
    // An empty string means no staging file is pending.
    if (staging[0] != '\0')
        unlink(staging);
    // Restoring the default action and raising the signal again ends the process as the signal
    // itself would, so the exit status shows it.
    signal(ASignal, SIG_DFL);
    raise(ASignal);
}

void OnInterrupt(int ASignal)
{
    // exchange returns the earlier value, so true means this is the second Ctrl-C.
    if (GCancelRequested.exchange(true)) {
        EndNow(ASignal);
        return;
    }
    // write is async-signal-safe, unlike Qt output; the size leaves out the terminating zero, and
    // a failed write is ignored.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, CancelNotice, sizeof(CancelNotice) - 1);
}

void Install(int ASignal, void (*AHandler)(int))
{
    struct sigaction action = {};
    action.sa_handler = AHandler;
    // An empty mask blocks no other signal while a handler runs.
    sigemptyset(&action.sa_mask);
    // SA_RESTART keeps a waiting read of the server's answer from failing with EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(ASignal, &action, nullptr);
}
} // namespace

void InstallCancelSignal()
{
    Install(SIGINT, OnInterrupt);
    Install(SIGTERM, EndNow);
    Install(SIGHUP, EndNow);
}

const std::atomic<bool> *CancelFlag()
{
    return &GCancelRequested;
}

bool CancelRequested()
{
    // Relaxed order is enough: only the flag itself is read, no other data is published with it.
    return GCancelRequested.load(std::memory_order_relaxed);
}

QString MessageLineStart()
{
    return isatty(STDERR_FILENO) != 0 ? QStringLiteral("\r\x1b[K") : QString();
}

// The clock starts here, so the elapsed time shown covers the whole run and not just the span
// since Start.
TCliProgress::TCliProgress(const QString &AUnit) : FEnabled(isatty(STDERR_FILENO) != 0), FUnit(AUnit)
{
    FClock.start();
}

void TCliProgress::Start(int AMax)
{
    FMax = AMax;
    // A cell count of -1 matches no real bar, so the Step(0) below always draws.
    FCells = -1;
    Step(0);
}

void TCliProgress::Step(int AValue)
{
    FValue = AValue;
    // The final step forces a draw, so the last count shows even inside the throttle interval.
    Draw(AValue == FMax);
}

void TCliProgress::Detail(const TRunDetail &ADetail)
{
    FDetail = ADetail;
    FHasDetail = true;
    Draw(false);
}

void TCliProgress::Draw(bool AForce)
{
    if (!FEnabled)
        return;
    // A detail's fraction replaces the step count; with no maximum the bar is full.
    const double share = FHasDetail ? FDetail.Fraction : (FMax > 0 ? double(FValue) / FMax : 1.0);
    // With no detail, 7 of 20 gives 0.35 × 30 = 10.5, cut to 10 cells; a fraction outside 0 to 1
    // is bounded to an empty or full bar.
    const int cells = FMax > 0 && FValue >= FMax ? BarCells : qBound(0, static_cast<int>(share * BarCells), BarCells);
    // Calls come by the million: draw only when the bar changes or a fifth of a second has passed.
    if (!AForce && cells == FCells && FLastDraw.isValid() && FLastDraw.elapsed() < RedrawMs)
        return;
    FCells = cells;
    FLastDraw.start();
    FDrawn = true;
    // Default number options turn on group separators, so 1234567 rows show as "1,234,567".
    QLocale c(QLocale::C);
    c.setNumberOptions(QLocale::DefaultNumberOptions);
    QString line = QStringLiteral("\r[") + QString(cells, QLatin1Char('#')) +
                   QString(BarCells - cells, QLatin1Char('.')) + QStringLiteral("] ") + QString::number(FValue) +
                   QLatin1Char('/') + QString::number(FMax) + QLatin1Char(' ') + FUnit;
    if (FHasDetail) {
        if (!FDetail.Phase.isEmpty())
            line += QStringLiteral("  ") + FDetail.Phase;
        else if (!FDetail.Table.isEmpty())
            line += QStringLiteral("  ") + FDetail.Table;
        if (FUnit == QLatin1String("tables")) {
            line += QLatin1Char(' ') + c.toString(FDetail.Rows);
            if (FDetail.EstimatedRows >= 0)
                line += QStringLiteral("/~") + c.toString(FDetail.EstimatedRows);
            line += QStringLiteral(" rows");
        }
        line += QStringLiteral("  ") + FormatMegabytes(FDetail.Bytes);
    }
    const qint64 elapsed = FClock.elapsed();
    line += QStringLiteral("  ") + FormatDuration(elapsed);
    // Remaining time is elapsed × (1 − f) / f: a fraction of 0.25 after 60 s gives 180 s left;
    // below 1% or before 2 s no estimate is shown.
    if (FHasDetail && FDetail.Fraction >= 0.01 && elapsed >= 2000)
        line += QStringLiteral("  ~") +
                FormatDuration(static_cast<qint64>(double(elapsed) * (1.0 - FDetail.Fraction) / FDetail.Fraction)) +
                QStringLiteral(" left");
    // The erase sequence removes what is left of a longer earlier line.
    PrintErr(line + QStringLiteral("\x1b[K"));
}

void TCliProgress::Clear()
{
    // Only a drawn bar is erased, so output that is not a terminal gets nothing.
    if (FDrawn)
        PrintErr(QStringLiteral("\r\x1b[K"));
    FDrawn = false;
}

// A negative time-out counts as 0, no limit, and the silence is measured from construction until
// the first Touch.
TRunWatch::TRunWatch(std::function<void()> ACancel, std::function<void()> AStopStatement, int ATimeoutSeconds)
    : FCancel(std::move(ACancel)), FStopStatement(std::move(AStopStatement)),
      FTimeoutMs(qint64(qMax(ATimeoutSeconds, 0)) * 1000), FLastTouch(NowMs())
{
    FThread = std::thread([this] { Loop(); });
}

TRunWatch::~TRunWatch()
{
    {
        // FStop is set under the lock so the thread cannot miss it between checking its predicate
        // and waiting.
        std::lock_guard<std::mutex> lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    // The thread is joined before the callbacks and the lock it uses are destroyed.
    FThread.join();
}

qint64 TRunWatch::NowMs()
{
    // steady_clock does not jump when the wall clock is changed.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TRunWatch::Touch()
{
    FLastTouch.store(NowMs(), std::memory_order_relaxed);
}

void TRunWatch::Loop()
{
    qint64 canceledAt = -1;
    qint64 nextStop = -1;
    std::unique_lock<std::mutex> lock(FLock);
    // The wait ends early only when FStop is set; otherwise each 50 ms round checks the run.
    while (!FWake.wait_for(lock, std::chrono::milliseconds(WatchStepMs), [this] { return FStop; })) {
        // A finished run is never cancelled or stopped; the thread only waits for the destructor.
        if (FFinished)
            continue;
        const qint64 now = NowMs();
        // The time-out and Ctrl-C are checked only until the first cancel, so FCancel runs once.
        if (canceledAt < 0) {
            if (FTimeoutMs > 0 && now - FLastTouch.load(std::memory_order_relaxed) >= FTimeoutMs)
                FTimedOut = true;
            if (!FTimedOut && !CancelRequested())
                continue;
            FCancel();
            canceledAt = now;
            // A silent server gets its statement stopped at once; a working one has a moment to stop by itself.
            nextStop = FTimedOut ? now : now + StopStatementAfterMs;
        }
        // A Ctrl-C at time t stops the statement at t + 300 ms, then one second after each stopper
        // call returns.
        if (now >= nextStop) {
            // The lock is released while the stopper may wait on the server, so the destructor can
            // set FStop meanwhile.
            lock.unlock();
            FStopStatement();
            lock.lock();
            nextStop = NowMs() + StopStatementEveryMs;
        }
    }
}

#include "uCliProgress.h"

#include "uCliCommon.h"
#include "uScriptWriter.h"

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {
std::atomic<bool> GCancelRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler needs a lock-free flag");

constexpr char CancelNotice[] = "\nCancelling: the run stops at its next step. Press Ctrl-C again to quit at once.\n";
constexpr int BarCells = 30;
constexpr int RedrawMs = 200;

// Only async-signal-safe calls in the handlers.
void EndNow(int ASignal)
{
    // A staging file of hundreds of megabytes must not stay behind hidden.
    const char *staging = PendingStagingFile();
    if (staging[0] != '\0')
        unlink(staging);
    signal(ASignal, SIG_DFL);
    raise(ASignal);
}

void OnInterrupt(int ASignal)
{
    if (GCancelRequested.exchange(true)) {
        EndNow(ASignal);
        return;
    }
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, CancelNotice, sizeof(CancelNotice) - 1);
}

void Install(int ASignal, void (*AHandler)(int))
{
    struct sigaction action = {};
    action.sa_handler = AHandler;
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

bool CancelRequested()
{
    return GCancelRequested.load(std::memory_order_relaxed);
}

TCliProgress::TCliProgress(const QString &AUnit) : FEnabled(isatty(STDERR_FILENO) != 0), FUnit(AUnit) {}

void TCliProgress::Start(int AMax)
{
    FMax = AMax;
    FCells = -1;
    Step(0);
}

void TCliProgress::Step(int AValue)
{
    if (!FEnabled)
        return;
    // Per-line callbacks of a restore come by the million: draw only when the bar or a second look changes.
    const int cells = FMax > 0 ? static_cast<int>(qint64(AValue) * BarCells / FMax) : BarCells;
    if (cells == FCells && AValue != FMax && FLastDraw.isValid() && FLastDraw.elapsed() < RedrawMs)
        return;
    FCells = cells;
    FLastDraw.start();
    FDrawn = true;
    PrintErr(QStringLiteral("\r[") + QString(cells, QLatin1Char('#')) + QString(BarCells - cells, QLatin1Char('.')) +
             QStringLiteral("] ") + QString::number(AValue) + QLatin1Char('/') + QString::number(FMax) +
             QLatin1Char(' ') + FUnit + QStringLiteral("\x1b[K"));
}

void TCliProgress::Clear()
{
    if (FDrawn)
        PrintErr(QStringLiteral("\r\x1b[K"));
    FDrawn = false;
}

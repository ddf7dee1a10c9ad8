#include "uRestorePipeline.h"

#include "uMySqlClient.h"
#include "uUtils.h"

#include <chrono>
#include <limits>

namespace {
// A queue holds up to this much before the reader waits: enough to keep a connection busy while
// the others take their turn, little next to memory.
constexpr qint64 QueueBytes = qint64(8) * 1024 * 1024;
constexpr size_t QueueItems = 4096;
// After a cancel: how long connections may take to finish what they started before their statement
// is stopped on the server, and then before they are cut.
constexpr auto KillAfter = std::chrono::milliseconds(300);
constexpr auto CutAfter = std::chrono::milliseconds(300);
// How often a wait looks at the user's cancel.
constexpr auto CancelPoll = std::chrono::milliseconds(50);
} // namespace

TRestorePipeline::TRestorePipeline(const std::vector<TMySqlConnection *> &AConnections,
                                   const TMySqlConnectOptions &AKillOptions,
                                   std::array<const std::atomic<bool> *, 2> ACancel)
    : FKillOptions(AKillOptions), FCancel(ACancel), FStopOrdinal(std::numeric_limits<qint64>::max())
{
    for (TMySqlConnection *connection : AConnections) {
        auto lane = std::make_unique<TLane>();
        lane->Connection = connection;
        lane->Sender = std::make_unique<TStatementSender>(connection, &lane->Errors);
        FLanes.push_back(std::move(lane));
    }
    for (auto &lane : FLanes) {
        TLane *each = lane.get();
        each->Thread = std::thread([this, each] {
            try {
                RunLane(*each);
            } catch (const std::exception &error) {
                std::lock_guard lock(FMutex);
                each->Failure = ErrorMessage(error);
                each->Finished = true;
                FStopOrdinal = -1;
                FChanged.notify_all();
            }
        });
    }
}

TRestorePipeline::~TRestorePipeline()
{
    // Whatever way the run ends, no thread outlives the connections it uses.
    {
        std::lock_guard lock(FMutex);
        FCanceled = true;
        StopLocked(-1);
    }
    Close();
}

template <class TDone> void TRestorePipeline::WaitFor(std::unique_lock<std::mutex> &ALock, TDone ADone)
{
    while (!ADone()) {
        if (TakeCancel())
            continue;
        FChanged.wait_for(ALock, CancelPoll);
    }
}

void TRestorePipeline::Pending(qint64 *APending)
{
    std::lock_guard lock(FMutex);
    for (size_t lane = 0; lane < FLanes.size(); ++lane)
        APending[lane] = FLanes[lane]->QueuedBytes;
}

bool TRestorePipeline::Feed(const TRouteStep &AStep, const QByteArray &AStatement, qint64 ALine, qint64 AOrdinal,
                            TSendKind AKind, bool AHoldOpen)
{
    TItem item;
    item.Text = AStatement;
    item.HoldOpen = AHoldOpen;
    item.Line = ALine;
    item.Ordinal = AOrdinal;
    item.Kind = AKind;
    item.After = AStep.After;
    std::vector<int> lanes;
    if (AStep.Action == TRouteStep::TAction::Broadcast)
        for (int lane = 0; lane < Lanes(); ++lane)
            lanes.push_back(lane);
    else
        lanes.push_back(qBound(0, AStep.Lane, Lanes() - 1));
    return Push(lanes, std::move(item));
}

bool TRestorePipeline::FeedError(qint64 ALine, qint64 AOrdinal, const QString &AMessage)
{
    TItem item;
    item.Text = AMessage.toUtf8();
    item.Line = ALine;
    item.Ordinal = AOrdinal;
    item.ErrorOnly = true;
    item.After.fill(-1);
    return Push({0}, std::move(item));
}

bool TRestorePipeline::Push(const std::vector<int> &ALanes, TItem AItem)
{
    std::unique_lock lock(FMutex);
    const auto roomy = [&] {
        for (const int index : ALanes) {
            const TLane &lane = *FLanes[size_t(index)];
            if (!lane.Queue.empty() &&
                (lane.QueuedBytes + AItem.Text.size() > QueueBytes || lane.Queue.size() >= QueueItems))
                return false;
        }
        return true;
    };
    WaitFor(lock, [&] { return AItem.Ordinal >= FStopOrdinal || roomy(); });
    if (AItem.Ordinal >= FStopOrdinal)
        return false;
    for (const int index : ALanes) {
        TLane &lane = *FLanes[size_t(index)];
        // QByteArray shares its bytes: a statement for every connection is held once.
        TItem copy = AItem;
        copy.Quiet = index != 0 && ALanes.size() > 1;
        lane.QueuedBytes += copy.Text.size();
        lane.Queue.push_back(std::move(copy));
    }
    FChanged.notify_all();
    return true;
}

// Whether the next statement of a connection may run: the connections it follows have committed
// what it must come after. Asks them to commit when they have not.
bool TRestorePipeline::Ready(const TLane &ALane)
{
    if (ALane.Queue.empty())
        return false;
    const TItem &item = ALane.Queue.front();
    bool ready = true;
    for (size_t other = 0; other < FLanes.size(); ++other) {
        const qint64 after = item.After[other];
        TLane &lane = *FLanes[other];
        if (after < 0 || &lane == &ALane || lane.Done >= after || lane.Finished)
            continue;
        ready = false;
        if (lane.Wanted < after)
            lane.Wanted = after;
    }
    return ready;
}

void TRestorePipeline::Publish(TLane &ALane)
{
    std::lock_guard lock(FMutex);
    if (ALane.Sender->Done() > ALane.Done) {
        ALane.Done = ALane.Sender->Done();
        FChanged.notify_all();
    }
}

// The next statement a connection may run, once it may; false when it has nothing more to run.
bool TRestorePipeline::TakeNext(TLane &ALane, TItem &AItem)
{
    std::unique_lock lock(FMutex);
    // The user's cancel counts from the moment it is raised, not from the next wait.
    TakeCancel();
    const auto stopped = [&] { return !ALane.Queue.empty() && ALane.Queue.front().Ordinal >= FStopOrdinal; };
    if (!Ready(ALane) || stopped()) {
        // Nothing to run now: commit first, since another connection may be waiting for it (unless
        // the next statement reads what the last one left; it only waits for the reader).
        lock.unlock();
        if (!ALane.HoldingOpen)
            ALane.Sender->Finish();
        lock.lock();
        ALane.Done = qMax(ALane.Done, ALane.Sender->Done());
        FChanged.notify_all();
        FChanged.wait(lock, [&] { return stopped() || Ready(ALane) || (ALane.Queue.empty() && FClosed); });
        if (ALane.Queue.empty() || stopped())
            return false;
    }
    AItem = std::move(ALane.Queue.front());
    ALane.Queue.pop_front();
    ALane.QueuedBytes -= AItem.Text.size();
    ALane.Started = AItem.Ordinal;
    FChanged.notify_all();
    return true;
}

void TRestorePipeline::RunLane(TLane &ALane)
{
    TItem item;
    while (TakeNext(ALane, item)) {
        if (ALane.Wanted > ALane.Sender->Done() && ALane.Sender->InGroup() && item.Kind != TSendKind::Follows)
            ALane.Sender->Finish();
        Execute(ALane, item);
        ALane.HoldingOpen = item.HoldOpen;
        Publish(ALane);
        if (ALane.Sender->Lost()) {
            Stop(item.Ordinal + 1);
            break;
        }
    }
    ALane.Sender->Finish();
    std::lock_guard lock(FMutex);
    ALane.Done = qMax(ALane.Done, ALane.Sender->Done());
    ALane.Queue.clear();
    ALane.QueuedBytes = 0;
    ALane.Finished = true;
    FChanged.notify_all();
}

void TRestorePipeline::Execute(TLane &ALane, const TItem &AItem)
{
    if (AItem.ErrorOnly) {
        ALane.Sender->Wait();
        ALane.Errors.append({AItem.Line, QString::fromUtf8(AItem.Text)});
        ALane.LastRunLine = AItem.Line + 1;
        return;
    }
    if (AItem.Quiet) {
        // The first connection reports the statement's errors; only a lost connection counts here.
        ALane.Sender->Wait();
        const qsizetype errors = ALane.Errors.size();
        ALane.Sender->Send(AItem.Text, AItem.Line, AItem.Ordinal, AItem.Kind);
        ALane.Sender->Wait();
        if (!ALane.Sender->Lost())
            ALane.Errors.resize(errors);
    } else {
        ALane.Sender->Send(AItem.Text, AItem.Line, AItem.Ordinal, AItem.Kind);
    }
    // A statement not sent because the one before it lost the connection did not run.
    if (!ALane.Sender->Lost())
        ALane.LastRunLine = AItem.Line + 1;
}

void TRestorePipeline::Stop(qint64 AOrdinal)
{
    std::lock_guard lock(FMutex);
    StopLocked(AOrdinal);
}

void TRestorePipeline::StopLocked(qint64 AOrdinal)
{
    FStopOrdinal = qMin(FStopOrdinal, AOrdinal);
    FChanged.notify_all();
}

void TRestorePipeline::Cancel()
{
    std::lock_guard lock(FMutex);
    CancelLocked();
}

void TRestorePipeline::CancelLocked()
{
    FCanceled = true;
    qint64 furthest = -1;
    for (const auto &lane : FLanes)
        furthest = qMax(furthest, lane->Started.load());
    StopLocked(furthest + 1);
}

bool TRestorePipeline::TakeCancel()
{
    if (FCanceled)
        return false;
    for (const std::atomic<bool> *flag : FCancel)
        if (flag && *flag) {
            CancelLocked();
            return true;
        }
    return false;
}

bool TRestorePipeline::Canceled()
{
    std::lock_guard lock(FMutex);
    return FCanceled;
}

void TRestorePipeline::Close()
{
    {
        std::unique_lock lock(FMutex);
        FClosed = true;
        FChanged.notify_all();
        const auto finished = [&] {
            for (const auto &lane : FLanes)
                if (!lane->Finished)
                    return false;
            return true;
        };
        WaitFor(lock, [&] { return FCanceled || finished(); });
        // After a cancel, a statement still running after a moment is stopped on the server, and
        // a server that does not answer cannot hold the run: its connections are cut.
        if (!FChanged.wait_for(lock, KillAfter, finished)) {
            std::vector<unsigned long> running;
            for (const auto &lane : FLanes)
                if (!lane->Finished)
                    running.push_back(lane->Connection->ServerThreadId());
            lock.unlock();
            for (const unsigned long id : running)
                if (id != 0)
                    KillQueryInTime(FKillOptions, id);
            lock.lock();
        }
        if (!FChanged.wait_for(lock, CutAfter, finished))
            for (const auto &lane : FLanes)
                if (!lane->Finished && lane->Connection->Abandon())
                    FCut = true;
    }
    for (const auto &lane : FLanes)
        if (lane->Thread.joinable())
            lane->Thread.join();
}

QList<TLineError> TRestorePipeline::TakeErrors()
{
    QList<TLineError> errors;
    for (const auto &lane : FLanes)
        errors += std::move(lane->Errors);
    std::stable_sort(errors.begin(), errors.end(),
                     [](const TLineError &A, const TLineError &B) { return A.Line < B.Line; });
    return errors;
}

qint64 TRestorePipeline::LostLine() const
{
    qint64 line = -1;
    for (const auto &lane : FLanes)
        if (lane->Sender->Lost() && (line < 0 || lane->Sender->LostLine() < line))
            line = lane->Sender->LostLine();
    return line;
}

qint64 TRestorePipeline::LastRunLine(bool AOfLost) const
{
    qint64 line = 0;
    for (const auto &lane : FLanes)
        if (AOfLost || !lane->Sender->Lost())
            line = qMax(line, lane->LastRunLine);
    return line;
}

QString TRestorePipeline::Failure() const
{
    for (const auto &lane : FLanes)
        if (!lane->Failure.isEmpty())
            return lane->Failure;
    return QString();
}

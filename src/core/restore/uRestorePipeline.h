#pragma once

#include "uMySqlClient.h"
#include "uRestoreRouter.h"
#include "uStatementSender.h"

#include <QByteArray>
#include <QList>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// The senders of a restore: one thread per connection, each running the statements the reader
// routes to it, in script order, from a bounded queue. A statement waits until the connections it
// comes after (TRouteStep::After) have committed what it must follow; a connection commits before
// it waits and whenever another waits for it, so no connection holds a lock while idle. Errors stay
// per connection until the run ends and are merged by line.
//
//   reader -> splitter -> classifier -> router --+--> queue -> sender -> connection 0
//                                                +--> queue -> sender -> connection 1 ...
class TRestorePipeline
{
  public:
    // The connections are not owned; the first is the one whose errors count for statements that
    // every connection runs.
    // AKillOptions reach the server to stop a statement after a cancel. ACancel are the user's
    // cancel flags (null for none), looked at before every statement and while the reader or the
    // end of the run waits.
    TRestorePipeline(const std::vector<TMySqlConnection *> &AConnections, const TMySqlConnectOptions &AKillOptions,
                     std::array<const std::atomic<bool> *, 2> ACancel);
    ~TRestorePipeline();
    TRestorePipeline(const TRestorePipeline &) = delete;
    TRestorePipeline &operator=(const TRestorePipeline &) = delete;

    int Lanes() const { return int(FLanes.size()); }
    // The bytes each connection has yet to run, for the router to balance tables.
    void Pending(qint64 *APending);
    // Queues statement AOrdinal as the router says; blocks while a queue it goes to is full. False
    // when the run is stopping (a lost connection, a cancel) and the statement was not queued.
    // AHoldOpen: the next statement reads what this one leaves, so its connection commits nothing
    // after it until the next has run.
    bool Feed(const TRouteStep &AStep, const QByteArray &AStatement, qint64 ALine, qint64 AOrdinal, TSendKind AKind,
              bool AHoldOpen = false);
    // Records an error at ALine in script order, without running anything (a statement too long).
    bool FeedError(qint64 ALine, qint64 AOrdinal, const QString &AMessage);
    // A cancel: each connection runs the statements it was given up to the furthest one any has
    // started, so that everything before the point where the run ends has run; then all stop.
    void Cancel();
    // No more statements: waits until every connection is done. After a cancel, connections that
    // do not answer within a moment are cut from the client side.
    void Close();

    // After Close: the errors of every connection by line; the line where a connection was lost
    // (-1 when none); the last line a statement that ran ended on, 1-based (0 before any), on any
    // connection or only on those not lost.
    QList<TLineError> TakeErrors();
    qint64 LostLine() const;
    qint64 LastRunLine(bool AOfLost = true) const;
    // Whether the run was cancelled, by Cancel or by a cancel flag, and whether a connection that
    // did not answer had to be cut.
    bool Canceled();
    bool Cut() const { return FCut; }
    // What ended a sender's thread by an exception, empty when nothing did.
    QString Failure() const;

  private:
    struct TItem
    {
        QByteArray Text;
        qint64 Line = 0;
        qint64 Ordinal = 0;
        TSendKind Kind = TSendKind::Alone;
        // Run on every connection; only the first one's errors count, but a lost connection always.
        bool Quiet = false;
        // Not run: Text is the error to record.
        bool ErrorOnly = false;
        bool HoldOpen = false;
        std::array<qint64, TRouteStep::MaxLanes> After;
    };
    struct TLane
    {
        TMySqlConnection *Connection = nullptr;
        QList<TLineError> Errors;
        std::unique_ptr<TStatementSender> Sender;
        std::deque<TItem> Queue;
        qint64 QueuedBytes = 0;
        // Committed through this ordinal (under the lock), and the ordinal another connection waits for.
        qint64 Done = -1;
        std::atomic<qint64> Wanted = -1;
        std::atomic<qint64> Started = -1;
        qint64 LastRunLine = 0;
        // The statement run last is read by the next: no commit before that has run.
        bool HoldingOpen = false;
        bool Finished = false;
        QString Failure;
        std::thread Thread;
    };

    bool Push(const std::vector<int> &ALanes, TItem AItem);
    void RunLane(TLane &ALane);
    bool TakeNext(TLane &ALane, TItem &AItem);
    bool Ready(const TLane &ALane);
    void Execute(TLane &ALane, const TItem &AItem);
    void Publish(TLane &ALane);
    void Stop(qint64 AOrdinal);
    void StopLocked(qint64 AOrdinal);
    void CancelLocked();
    // Applies the user's cancel once it is raised; true when it did just now.
    bool TakeCancel();
    // Waits on the condition until ADone holds; a cancel meanwhile is passed on.
    template <class TDone> void WaitFor(std::unique_lock<std::mutex> &ALock, TDone ADone);

    TMySqlConnectOptions FKillOptions;
    std::array<const std::atomic<bool> *, 2> FCancel;
    bool FCanceled = false;
    bool FCut = false;
    std::vector<std::unique_ptr<TLane>> FLanes;
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FClosed = false;
    // The first ordinal no connection runs: past the last until a cancel or a lost connection.
    qint64 FStopOrdinal;
};

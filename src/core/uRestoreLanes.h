#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>

// What a restore needs to know of a statement to run it on one of two connections.
struct TStatementInfo
{
    enum class TKind
    {
        Rows,    // INSERT or REPLACE into one named table
        Session, // SET or USE: holds for the connection that runs it
        Schema,  // CREATE, DROP, ALTER, RENAME, TRUNCATE (not of a trigger)
        Lock,    // LOCK TABLES
        Unlock,  // UNLOCK TABLES
        Other    // anything else: the order of everything around it may matter
    };
    TKind Kind = TKind::Other;
    // The table a Rows statement writes or a CREATE TABLE or DROP TABLE names, as written.
    QByteArray Table;
    // A Rows statement that is a plain "INSERT INTO t ... VALUES" of literals: no IGNORE, REPLACE,
    // ON DUPLICATE KEY or sub-query, so that its rows are the same whatever ran before it.
    bool PlainInsert = false;
    // A Rows statement that holds the words DEFAULT or NULL, which may make the server number a row.
    bool MayNumber = false;
    // A Rows statement that reads other tables (INSERT ... SELECT).
    bool ReadsTables = false;
    // A CREATE TABLE with its own column list, and what it says of the rows' identity.
    bool CreatesTable = false;
    bool PrimaryKey = false;
    bool AutoIncrement = false;
    // A Session statement that switches autocommit: the script runs its own transactions.
    bool Transactions = false;
    // USE: later names mean tables of another database.
    bool ChangesDatabase = false;
};

// Reads the first words of a statement (also inside /*! */) and the few marks above; cheap enough
// for every statement of a large script.
TStatementInfo InspectStatement(QByteArrayView AStatement);

// Decides for a restore on two connections which statements may run side by side. Both connections
// read the whole script in the same order, each with a reader of its own, and see the same
// statements numbered alike; the first to reach a statement decides its route for both.
//
// - A plain INSERT into a table that this script created with a primary key may run on either
//   connection, at any time between the statements around it that are not such inserts: its rows
//   land in key order whatever the order of the statements (the server numbers no row, since the
//   table has no AUTO_INCREMENT or the statement gives every value). The connection that reaches
//   it first runs it. Any other INSERT into such a table is a barrier, so that it keeps its place
//   among them.
// - Any other INSERT or REPLACE of one table runs on the connection that ran that table's rows
//   before, so that the statements of that table keep their order; one that reads tables
//   (INSERT ... SELECT) is a barrier.
// - Everything else is a barrier: both connections finish and commit what they ran, then the first
//   connection runs it alone; SET and USE run on the second connection too, as they hold per
//   connection. A statement whose effect on the order of the rest is unknown (a trigger, a
//   transaction of the script's own, a SELECT, a CALL, ...) ends the second connection's part:
//   the first runs the rest of the script alone.
// - While LOCK TABLES holds, and while foreign key checks are on, the first connection runs all.
class TLaneCoordinator
{
  public:
    enum class TRoute
    {
        Skip,           // the other connection runs it
        Run,            // this connection runs it
        Barrier,        // both finish; the first runs it
        SessionBarrier, // both finish; the first runs it, then the second runs it too
        LastBarrier     // a barrier after which the first connection goes on alone
    };

    TLaneCoordinator();

    // The second connection holds no statement longer than this (its splitter's limit), so that a
    // huge value is not held twice; the first connection runs such statements on its own.
    static constexpr qint64 LargestShared = qint64(16) * 1024 * 1024;

    // The route of statement AOrdinal (0-based, counted alike by both connections) for connection
    // ALane; ASize is its length, and AStatement only its beginning when it is longer than this
    // connection holds.
    TRoute Route(int ALane, qint64 AOrdinal, QByteArrayView AStatement, qint64 ASize);
    // At a barrier: waits until the other connection has come to it too, or has left. False when
    // the run is being stopped.
    bool Arrive(int ALane, qint64 AOrdinal);
    // The first connection has run barrier AOrdinal and read the session's state after it.
    void Release(qint64 AOrdinal);
    // The second connection waits for that.
    bool WaitReleased(qint64 AOrdinal);
    // After a SET: whether foreign key checks are on, and whether the SQL mode keeps an explicit 0
    // in an AUTO_INCREMENT column (NO_AUTO_VALUE_ON_ZERO).
    void SetSessionState(bool AForeignKeyChecks, bool AKeepsZero);
    // A connection is done with the script, or leaves it; the other no longer waits for it.
    void Leave(int ALane);
    // Waits until the second connection has left.
    void WaitLeft(int ALane);
    // A connection is about to run statement AOrdinal.
    void Running(int ALane, qint64 AOrdinal);
    // The user cancelled: each connection still runs the statements it took before the furthest one
    // either has run, so that everything before the point where the run ends has run, as on one
    // connection; then both stop.
    void Cancel();
    // The first statement no connection runs after a cancel; past the last one until then.
    qint64 StopOrdinal() const { return FStopOrdinal.load(); }
    // Ends the run for both at once: a lost connection or a failure of one of them.
    void StopAll();
    bool Stopped() const { return FStopped.load(); }

  private:
    struct TTable
    {
        // As the CREATE TABLE wrote it: only the same name is surely the same table.
        QByteArray Name;
        bool Keyed = false;
        bool AutoIncrement = false;
    };
    enum class TFlag : qint8
    {
        Lane0,
        Lane1,
        Barrier,
        SessionBarrier,
        LastBarrier
    };

    TFlag Decide(int ALane, const TStatementInfo &AInfo, bool ALarge);
    TRoute RouteOf(int ALane, TFlag AFlag) const;
    void Forget();
    bool WaitFor(std::unique_lock<std::mutex> &ALock, const std::function<bool()> &ADone);

    mutable std::mutex FMutex;
    std::condition_variable FChanged;
    // Routes decided and not yet passed by both connections, from ordinal FFirst on.
    std::deque<TFlag> FRoutes;
    qint64 FFirst = 0;
    qint64 FNext[2] = {0, 0};
    bool FActive[2] = {true, true};
    qint64 FArrived[2] = {-1, -1};
    qint64 FReleased = -1;
    // Read by both connections on every line, so without the lock; set under it, for the waits.
    std::atomic<bool> FStopped = false;
    std::atomic<qint64> FRunning[2] = {0, 0};
    std::atomic<qint64> FStopOrdinal = std::numeric_limits<qint64>::max();
    // What the session allows; foreign key checks start on, as on a new connection.
    bool FForeignKeyChecks = true;
    bool FKeepsZero = false;
    bool FLocked = false;
    // Tables this script created, and which connection runs the ordered rows of a table since the
    // last barrier, by a key that folds case and drops the database (two names the server may take
    // for one table are kept in order as one).
    QHash<QByteArray, TTable> FTables;
    QHash<QByteArray, int> FOwners;
};

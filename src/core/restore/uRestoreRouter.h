#pragma once

#include "uStatementClassifier.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>

#include <array>
#include <optional>

// What a restore knows of a table, from the server before the script or from the script's own
// CREATE TABLE: whether its statements may run beside other tables' statements.
struct TTableFacts
{
    // A view, a sequence, a table with triggers or a default that draws from a sequence, or one
    // changed in a way not followed: its statements read or write beyond it, so they run alone.
    bool Alone = false;
    // Created by a script of our own backup, InnoDB with a primary key: its rows are distinct by
    // construction and land in key order, so its plain INSERTs may go to any connection.
    bool Split = false;
    // It numbers rows: its statements stay on the first connection, where LAST_INSERT_ID() is read.
    bool AutoIncrement = false;
};

// Where one statement of a restore runs. Connections are numbered from 0; each runs what it is
// given in script order. A statement runs once every connection named in After has committed the
// statements up to the ordinal given there.
struct TRouteStep
{
    static constexpr int MaxLanes = 8;
    enum class TAction
    {
        Run,       // on Lane
        Broadcast, // on every connection (a plain session setting); the errors of Lane 0 count
        Skip,      // not run: Message says why, for the report
        Refuse     // not run, and the run ends before it: Message is the error
    };
    TAction Action = TAction::Run;
    int Lane = 0;
    // A barrier: it runs after everything before it on every connection has run and is committed
    // (After names them), and what comes after it on other connections waits for it in turn.
    bool Barrier = false;
    std::array<qint64, MaxLanes> After;
    QString Message;
    // Skip and Refuse: the other database the statement names; Skip: the statement as the report
    // names it ("USE `shop`").
    QByteArray Database;
    QString Subject;

    TRouteStep() { After.fill(-1); }
};

// Decides for each statement of a script, in script order, where it runs, so that the result is
// the result of one connection running the script:
// - a table's statements stay on one connection, in script order (duplicate keys, AUTO_INCREMENT
//   numbering, IGNORE and REPLACE resolve as on one connection); tables run side by side;
// - anything that reads or writes state beyond its own table is a barrier: user variables,
//   LAST_INSERT_ID(), sequences, functions that are not pure, sub-selects, triggers, foreign key
//   checks on, SET STATEMENT, CREATE ... SELECT, CREATE TABLE IF NOT EXISTS, and every statement
//   not understood;
// - plain session settings go to every connection;
// - the script's own transactions, a session setting that is not plain, or a catalogue change not
//   followed leave the rest of the script to the first connection.
// It also keeps the restore to the database the user named: a script that switches to one database
// of its own is restored into the named one (its USE and CREATE DATABASE skipped); any other
// database is refused unless allowed. Pure logic, no server: the restore feeds it facts.
class TRestoreRouter
{
  public:
    struct TSetup
    {
        int Lanes = 1;
        // The database restored into, and every database the server has, as the server spells them.
        QByteArray Database;
        QSet<QByteArray> ServerDatabases;
        bool AllowOtherDatabases = false;
        // The tables of the database before the script, by folded name.
        QHash<QByteArray, TTableFacts> Tables;
        // Whether the connection starts with foreign key checks on.
        bool ForeignKeyChecks = true;
        // A script written by our own backup (known by its header).
        bool OwnScript = false;
    };

    explicit TRestoreRouter(TSetup ASetup);
    // Known once the script's first statements are read: whether our own backup wrote it.
    void SetOwnScript(bool AValue) { FSetup.OwnScript = AValue; }

    // The route of statement AOrdinal, ending at 0-based line ALine. APending gives the bytes each
    // connection has yet to run, to give new tables to the least busy (null: all idle). ANextReadsPrevious:
    // the statement after it reads what this one leaves (ROW_COUNT()), so both run on one connection.
    TRouteStep Route(qint64 AOrdinal, qint64 ALine, const TStatementClass &AClass, const qint64 *APending = nullptr,
                     bool ANextReadsPrevious = false);

  private:
    TRouteStep RouteStatement(qint64 AOrdinal, const TStatementClass &AClass, const qint64 *APending);
    std::optional<TRouteStep> GuardDatabases(qint64 ALine, const TStatementClass &AClass);
    std::optional<TRouteStep> GuardDatabaseStatement(qint64 ALine, const TStatementClass &AClass);
    TRouteStep Skip(qint64 ALine, const QString &AWhat) const;
    TRouteStep Refuse(qint64 ALine, const QByteArray &AOther) const;
    TRouteStep RoutePinned(qint64 AOrdinal, const TStatementClass &AClass);
    TRouteStep RouteLock(qint64 AOrdinal, const TStatementClass &AClass, const qint64 *APending);
    TRouteStep RouteTable(qint64 AOrdinal, const TStatementClass &AClass, const qint64 *APending);
    TRouteStep RouteSession(qint64 AOrdinal, const TStatementClass &AClass);
    void Learn(const TStatementClass &AClass);
    void Apply(const TStatementClass::TAssignment &AAssignment);
    TRouteStep Barrier(qint64 AOrdinal, const TStatementClass &AClass);
    TRouteStep RunOn(int ALane, qint64 AOrdinal);
    // The connection that runs barriers: the first, or the one holding LOCK TABLES.
    int Home() const;
    int LeastBusy(const qint64 *APending);
    bool Consistent(const QByteArray &AVariable) const;
    std::optional<QByteArray> ValueOf(const TStatementClass::TAssignment &AAssignment) const;

    TSetup FSetup;
    QByteArray FAlias;
    bool FWroteTables = false;
    std::array<qint64, TRouteStep::MaxLanes> FLastQueued;
    int FBarrierLane = -1;
    qint64 FBarrierOrdinal = -1;
    // The connection that holds the tables of LOCK TABLES until UNLOCK TABLES, -1 when none.
    int FPinned = -1;
    // The connection that takes the next table when several are equally busy.
    int FNextTurn = 0;
    bool FSerial = false;
    bool FCatalogKnown = true;
    bool FForeignKeyChecks = true;
    bool FKeepsZero = false;
    // Tables by folded name (present ones only) and the connection that runs each since the last barrier.
    QHash<QByteArray, TTableFacts> FTables;
    QHash<QByteArray, int> FOwners;
    // The connection and ordinal of the last statement on each table that ran on its owner.
    QHash<QByteArray, QPair<int, qint64>> FLastOnTable;
    // User variables that hold the same on every connection, with their values where known.
    QHash<QByteArray, QByteArray> FValues;
    QSet<QByteArray> FDiverged;
    bool FAllDiverged = false;
    QSet<QByteArray> FRestored;
};

#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>
#include <QString>

#include <exception>

class TMySqlConnection;

// An error of a restore and the 0-based line it belongs to; the connections' errors are merged by line.
struct TLineError
{
    qint64 Line;
    QString Message;
};

// What a statement means for the transaction groups.
enum class TSendKind
{
    Rows,        // INSERT or REPLACE: may join a group
    Alone,       // anything else: run on its own after the group is committed
    Transaction, // the script manages transactions itself: no more groups on this connection
    Lock,        // LOCK TABLES: a new transaction would release the locks, so no groups until
    Unlock,      // UNLOCK TABLES
    Follows      // reads what the statement before left (ROW_COUNT()): no COMMIT or START TRANSACTION between
};

// Whether an error means the connection is gone: the server went away, the link broke, or the
// connection was killed or the server shut down.
bool IsConnectionLost(const std::exception &AError);

// Sends one statement at a time on one connection, but waits for it only once the next one is
// ready, so that reading the script overlaps the server's work. A failure is recorded with the line
// that ended the statement; a lost connection is recorded once and nothing is sent after it.
//
// INSERT and REPLACE statements that follow each other run in transaction groups (from the second
// of a run on), committed after
// GroupStatements statements or GroupBytes bytes and before any other statement, so that DDL and
// settings run outside of them as in the script. A failing statement in a group is rolled back
// alone by InnoDB (duplicate keys, bad values, foreign keys), so the group goes on. A deadlock
// (or a lock wait time-out under innodb_rollback_on_timeout) rolls back the whole transaction:
// the server then reports no open transaction, and the group's earlier statements, kept for this,
// are run again one by one. A script that manages transactions itself runs without groups, and
// LOCK TABLES suspends them until UNLOCK TABLES.
class TStatementSender
{
  public:
    TStatementSender(TMySqlConnection *AConnection, QList<TLineError> *AErrors)
        : FConnection(AConnection), FErrors(AErrors)
    {
    }
    // Leaves the connection ready for the next user even when the run ends by an exception; what
    // ran is committed, as it would have been one statement at a time.
    ~TStatementSender();
    TStatementSender(const TStatementSender &) = delete;
    TStatementSender &operator=(const TStatementSender &) = delete;

    // Statement AOrdinal of the script, which ends on 0-based line ALine.
    void Send(QByteArrayView AStatement, qint64 ALine, qint64 AOrdinal, TSendKind AKind);
    // Waits for the statement sent last.
    void Wait();
    // Waits for the last statement and commits the group.
    void Finish();
    // Whether a group's transaction is open.
    bool InGroup() const { return FOpen; }

    bool Lost() const { return FLostLine >= 0; }
    qint64 LostLine() const { return FLostLine; }
    // The highest ordinal of the statements that have run and are committed (or failed), -1 before.
    qint64 Done() const { return FDone; }

  private:
    bool BeginGroup(qint64 ALine);
    void EndGroup();
    void Failed(const std::exception &AError, qint64 ALine);
    bool ServerInTransaction();
    void AddError(const std::exception &AError, qint64 ALine);

    TMySqlConnection *FConnection;
    QList<TLineError> *FErrors;
    qint64 FSentLine = -1;
    qint64 FSentOrdinal = -1;
    qint64 FLostLine = -1;
    qint64 FDone = -1;
    qint64 FGroupLast = -1;
    bool FSentGrouped = false;
    // Whether the statement sent last could have joined a group.
    bool FLastRows = false;
    bool FOpen = false;
    bool FGrouping = true;
    bool FLocked = false;
    // The statements of the open group and their lines, kept to run again after a full rollback.
    QList<QPair<QByteArray, qint64>> FGroup;
    qsizetype FGroupBytes = 0;
};

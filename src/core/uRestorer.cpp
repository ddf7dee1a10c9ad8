#include "uRestorer.h"

#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uRestoreLanes.h"
#include "uScriptReader.h"
#include "uUtils.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cctype>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <thread>

namespace {
// The errors after which the connection is gone: the server went away, the link broke, or the
// connection was killed or the server shut down.
bool IsConnectionLost(const std::exception &AError)
{
    const auto *error = dynamic_cast<const EDatabaseError *>(&AError);
    if (!error)
        return false;
    switch (error->ErrorNumber()) {
    case 1053: // ER_SERVER_SHUTDOWN
    case 1927: // ER_CONNECTION_KILLED
    case 2006: // CR_SERVER_GONE_ERROR
    case 2013: // CR_SERVER_LOST
    case 2055: // CR_SERVER_LOST_EXTENDED
    case 4031: // ER_CLIENT_INTERACTION_TIMEOUT
        return true;
    default: return false;
    }
}

// An error of a run and the 0-based line it belongs to; two connections' errors are merged by line.
struct TLineError
{
    qint64 Line;
    QString Message;
};

// What a statement means for the transaction groups.
enum class TStatementKind
{
    Rows,        // INSERT or REPLACE: may join a group
    Other,       // anything else: a barrier, run on its own after the group is committed
    Transaction, // the script manages transactions itself: no more groups in this run
    Lock,        // LOCK TABLES: a new transaction would release the locks, so no groups until
    Unlock       // UNLOCK TABLES
};

bool StartsWithWord(QByteArrayView AText, const char *AWord)
{
    const qsizetype size = qsizetype(std::strlen(AWord));
    return AText.size() >= size && qstrnicmp(AText.data(), AWord, size) == 0 &&
           (AText.size() == size || !(std::isalnum(static_cast<unsigned char>(AText[size])) || AText[size] == '_'));
}

TStatementKind KindOf(QByteArrayView AStatement)
{
    if (StartsWithWord(AStatement, "INSERT") || StartsWithWord(AStatement, "REPLACE"))
        return TStatementKind::Rows;
    for (const char *word : {"BEGIN", "START", "COMMIT", "ROLLBACK", "SAVEPOINT", "RELEASE", "XA"})
        if (StartsWithWord(AStatement, word))
            return TStatementKind::Transaction;
    if (StartsWithWord(AStatement, "LOCK"))
        return TStatementKind::Lock;
    if (StartsWithWord(AStatement, "UNLOCK"))
        return TStatementKind::Unlock;
    // SET autocommit, also inside an executable comment or among other settings.
    constexpr qsizetype Short = 4096;
    if (AStatement.size() < Short &&
        QByteArrayView(AStatement).toByteArray().toLower().contains(QByteArrayLiteral("autocommit")))
        return TStatementKind::Transaction;
    return TStatementKind::Other;
}

// Rows of a group are committed together once there are this many statements or bytes: one commit
// per statement is much of the server's work for a script of many small INSERT statements.
constexpr int GroupStatements = 256;
constexpr qsizetype GroupBytes = qsizetype(8) * 1024 * 1024;

// Sends one statement at a time, but waits for it only once the next one is ready, so that reading
// the script overlaps the server's work. A failure is recorded with the line that ended the
// statement; a lost connection is recorded once and nothing is sent after it.
//
// INSERT and REPLACE statements that follow each other run in transaction groups, committed after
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
    ~TStatementSender()
    {
        try {
            Finish();
        } catch (...) {
            // Nothing may leave a destructor; the run is already ending with its own error.
        }
    }
    TStatementSender(const TStatementSender &) = delete;
    TStatementSender &operator=(const TStatementSender &) = delete;

    void Send(QByteArrayView AStatement, qint64 ALine)
    {
        Wait();
        if (Lost())
            return;
        const TStatementKind kind = KindOf(AStatement);
        if (kind == TStatementKind::Transaction)
            FGrouping = false;
        else if (kind == TStatementKind::Lock)
            FLocked = true;
        else if (kind == TStatementKind::Unlock)
            FLocked = false;
        bool grouped = kind == TStatementKind::Rows && FGrouping && !FLocked && AStatement.size() <= GroupBytes;
        if (!grouped || FGroup.size() >= GroupStatements || FGroupBytes + AStatement.size() > GroupBytes)
            EndGroup();
        if (grouped && FGroup.isEmpty() && !Lost())
            grouped = BeginGroup(ALine);
        if (Lost())
            return;
        if (grouped) {
            FGroup.append({AStatement.toByteArray(), ALine});
            FGroupBytes += AStatement.size();
        }
        try {
            // The bytes go as they are, like the stock client sends them: mariadb-dump writes
            // binary values raw, so a file without a marker need not be valid UTF-8.
            FConnection->Send(QByteArray::fromRawData(AStatement.data(), AStatement.size()));
            FSentLine = ALine;
        } catch (const std::exception &error) {
            Failed(error, ALine);
        }
    }

    void Wait()
    {
        if (FSentLine < 0)
            return;
        const qint64 line = FSentLine;
        FSentLine = -1;
        try {
            FConnection->ReadResults();
        } catch (const std::exception &error) {
            Failed(error, line);
        }
    }

    // Waits for the last statement and commits the group.
    void Finish()
    {
        Wait();
        EndGroup();
    }

    bool Lost() const { return FLostLine >= 0; }
    qint64 LostLine() const { return FLostLine; }

  private:
    bool BeginGroup(qint64 ALine)
    {
        try {
            FConnection->Execute(QByteArrayLiteral("START TRANSACTION"));
            return true;
        } catch (const std::exception &error) {
            // The statement still runs, on its own, and so do the next ones.
            AddError(error, ALine);
            FGrouping = false;
            return false;
        }
    }

    void EndGroup()
    {
        Wait();
        if (FGroup.isEmpty())
            return;
        const qint64 first = FGroup.first().second;
        const qint64 last = FGroup.last().second;
        FGroup.clear();
        FGroupBytes = 0;
        if (Lost())
            return;
        try {
            FConnection->Execute(QByteArrayLiteral("COMMIT"));
        } catch (const std::exception &error) {
            AddError(error, last);
            if (!Lost())
                FErrors->append({last, QStringLiteral("The server could not commit the statements of lines %1 to %2 "
                                                      "(%3); they were not kept.")
                                           .arg(first + 1)
                                           .arg(last + 1)
                                           .arg(ErrorMessage(error))});
        }
    }

    // A statement failed: if the server undid the whole group with it, the group's earlier
    // statements run again, one at a time, before its error is recorded.
    void Failed(const std::exception &AError, qint64 ALine)
    {
        if (FGroup.isEmpty() || IsConnectionLost(AError) || ServerInTransaction()) {
            if (!FGroup.isEmpty() && FGroup.last().second == ALine && !IsConnectionLost(AError)) {
                // Rolled back alone: it stays out of the group's copies.
                FGroupBytes -= FGroup.last().first.size();
                FGroup.removeLast();
            }
            AddError(AError, ALine);
            return;
        }
        QList<QPair<QByteArray, qint64>> earlier = std::move(FGroup);
        FGroup.clear();
        FGroupBytes = 0;
        if (!earlier.isEmpty() && earlier.last().second == ALine)
            earlier.removeLast();
        for (const auto &statement : std::as_const(earlier)) {
            try {
                FConnection->Execute(statement.first);
            } catch (const std::exception &error) {
                AddError(error, statement.second);
                if (Lost())
                    return;
            }
        }
        AddError(AError, ALine);
    }

    // Asked, since an error packet carries no transaction state.
    bool ServerInTransaction()
    {
        try {
            TMySqlQuery query(FConnection);
            query.Open(QStringLiteral("SELECT @@in_transaction"));
            return !query.Eof() && query.AsString(0) == QLatin1String("1");
        } catch (const std::exception &) {
            // A connection that cannot answer is lost; the next statement finds that out.
            return true;
        }
    }

    void AddError(const std::exception &AError, qint64 ALine)
    {
        if (IsConnectionLost(AError)) {
            FLostLine = ALine;
            QString undone;
            if (!FGroup.isEmpty() && FGroup.first().second < ALine)
                undone = QStringLiteral(" The statements from line %1 on were not committed yet and were undone "
                                        "with it.")
                             .arg(FGroup.first().second + 1);
            FGroup.clear();
            FGroupBytes = 0;
            FErrors->append({ALine, QStringLiteral("The connection to the server was lost at line %1 of the script "
                                                   "(%2); nothing after it was run.%3 Check that the server is "
                                                   "running and reachable, then restore again.")
                                        .arg(ALine + 1)
                                        .arg(ErrorMessage(AError), undone)});
            return;
        }
        FErrors->append({ALine, ErrorMessage(AError) + QStringLiteral(" in procedure ExecuteSQL(), in Row count") +
                                    QString::number(ALine)});
    }

    TMySqlConnection *FConnection;
    QList<TLineError> *FErrors;
    qint64 FSentLine = -1;
    qint64 FLostLine = -1;
    bool FGrouping = true;
    bool FLocked = false;
    // The statements of the open group and their lines, kept to run again after a full rollback.
    QList<QPair<QByteArray, qint64>> FGroup;
    qsizetype FGroupBytes = 0;
};

// The longest statement the server takes: its max_allowed_packet less the command byte.
qint64 StatementLimit(TMySqlConnection &AConnection)
{
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT @@max_allowed_packet"));
    return query.Eof() ? -1 : QString::fromLatin1(query.Data(0)).toLongLong() - 1;
}

// A name as a string literal that needs no escaping.
QString NameLiteral(const QString &AName)
{
    return QStringLiteral("CONVERT(X'") + QString::fromLatin1(AName.toUtf8().toHex()) +
           QStringLiteral("' USING utf8mb4)");
}

// The table a statement writes or defines, when its first words name one.
QString StatementTable(QByteArrayView AStatement)
{
    static const QRegularExpression named(
        QStringLiteral(
            "^\\s*(?:INSERT\\s+(?:IGNORE\\s+)?INTO|REPLACE\\s+INTO|CREATE\\s+TABLE(?:\\s+IF\\s+NOT\\s+EXISTS)?|"
            "ALTER\\s+TABLE|LOAD\\s+DATA\\b.*?\\bINTO\\s+TABLE)\\s+(`(?:[^`]|``)+`|[\\w$.]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match =
        named.match(QString::fromUtf8(AStatement.first(qMin<qsizetype>(AStatement.size(), 512))));
    if (!match.hasMatch())
        return QString();
    QString name = match.captured(1);
    if (name.startsWith(QLatin1Char('`')))
        name = name.mid(1, name.size() - 2).replace(QLatin1String("``"), QLatin1String("`"));
    return name;
}
} // namespace

TDatabaseObjects CountDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = NameLiteral(ADatabase);
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE <> 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1)")
                   .arg(db));
    TDatabaseObjects objects;
    objects.Exists = QString::fromLatin1(query.Data(0)).toInt() > 0;
    objects.Tables = QString::fromLatin1(query.Data(1)).toInt();
    objects.Views = QString::fromLatin1(query.Data(2)).toInt();
    objects.Routines = QString::fromLatin1(query.Data(3)).toInt();
    objects.Events = QString::fromLatin1(query.Data(4)).toInt();
    return objects;
}

void ClearDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = NameLiteral(ADatabase);
    const QString prefix = QuoteIdentifier(ADatabase) + QLatin1Char('.');
    QStringList drops;
    TMySqlQuery query(&AConnection);
    query.Open(QStringLiteral("SELECT TABLE_TYPE = 'VIEW', TABLE_NAME FROM information_schema.TABLES "
                              "WHERE TABLE_SCHEMA = %1")
                   .arg(db));
    for (; !query.Eof(); query.Next())
        drops << (query.AsString(0) == QLatin1String("1") ? QStringLiteral("DROP VIEW IF EXISTS ")
                                                          : QStringLiteral("DROP TABLE IF EXISTS ")) +
                     prefix + QuoteIdentifier(query.AsString(1));
    query.Open(QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES "
                              "WHERE ROUTINE_SCHEMA = %1")
                   .arg(db));
    for (; !query.Eof(); query.Next())
        drops << QStringLiteral("DROP %1 IF EXISTS ").arg(query.AsString(0)) + prefix +
                     QuoteIdentifier(query.AsString(1));
    query.Open(QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1").arg(db));
    for (; !query.Eof(); query.Next())
        drops << QStringLiteral("DROP EVENT IF EXISTS ") + prefix + QuoteIdentifier(query.AsString(0));
    query.Close();
    AConnection.Execute(QStringLiteral("SET @vaultrix_fk = @@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS = 0"));
    try {
        for (const QString &drop : drops)
            AConnection.Execute(drop);
    } catch (...) {
        AConnection.Execute(QStringLiteral("SET FOREIGN_KEY_CHECKS = @vaultrix_fk"));
        throw;
    }
    AConnection.Execute(QStringLiteral("SET FOREIGN_KEY_CHECKS = @vaultrix_fk"));
}

bool TRestorer::CreateRestore(const QString &AFilename)
{
    FWasError = false;
    FWasCanceled = false;
    FErrorList.clear();
    FLineReached = 0;
    FRestoreFileName = AFilename;
    // QFileInfo follows a symbolic link, and a directory is no script.
    if (!QFileInfo(AFilename).isFile()) {
        AddErrorMsg(QStringLiteral("Restore file not exist"));
        return false;
    }
    try {
        TScriptReader script(AFilename);
        const qint64 lines = script.CountLines();
        if (lines > std::numeric_limits<int>::max())
            throw std::runtime_error("The script has more lines than a restore can count.");
        FRowCounter = static_cast<int>(lines);
        if (FOnStartProgress)
            FOnStartProgress(FRowCounter);
        Connect();
        return ExecuteSQL(script);
    } catch (const std::exception &error) {
        AddErrorMsg(ErrorMessage(error) + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
}

void TRestorer::Connect()
{
    // Another database is reached through the server alone, so that one still to be created is no failure.
    if (FDatabase.isEmpty())
        FWorker->GetConnectionParameters();
    else
        FWorker->ConnectToServer();
    TMySqlConnection *connection = FWorker->Connection();
    const QString database = FDatabase.isEmpty() ? FWorker->Profile()->SQL_DBName() : FDatabase;
    if (!FDatabase.isEmpty()) {
        if (FCreateDatabase)
            connection->Execute(QStringLiteral("CREATE DATABASE IF NOT EXISTS ") + QuoteIdentifier(database));
        connection->Execute(QStringLiteral("USE ") + QuoteIdentifier(database));
    }
    if (FClearDatabase && !database.isEmpty())
        ClearDatabaseObjects(*connection, database);
}

namespace {
// Which of the script's settings allow rows side by side; unknown means one connection.
void ReadSessionState(TMySqlConnection &AConnection, TLaneCoordinator &ACoordinator)
{
    try {
        TMySqlQuery query(&AConnection);
        query.Open(QStringLiteral("SELECT @@foreign_key_checks, FIND_IN_SET('NO_AUTO_VALUE_ON_ZERO', @@sql_mode) > 0"));
        ACoordinator.SetSessionState(query.AsString(0) != QLatin1String("0"), query.AsString(1) == QLatin1String("1"));
    } catch (const std::exception &) {
        ACoordinator.SetSessionState(true, false);
    }
}
} // namespace

// One connection's pass over the script: its reader, splitter and sender, and where it is.
struct TRestorer::TLane
{
    TLane(int AIndex, TMySqlConnection *AConnection, TScriptReader *AScript, qint64 ALimit)
        : Index(AIndex), Connection(AConnection), Script(AScript), Sender(AConnection, &Errors)
    {
        Splitter.SetLimit(ALimit);
    }

    int Index;
    TMySqlConnection *Connection;
    TScriptReader *Script;
    TStatementSplitter Splitter;
    QList<TLineError> Errors;
    TStatementSender Sender;
    TLaneCoordinator *Coordinator = nullptr;
    // The bytes of text read, a break counted as one.
    qint64 Bytes = 0;
    qint64 Ordinal = 0;
    // The 1-based line on which the last statement this lane ran ended, 0 before the first.
    qint64 LastRunLine = 0;
    // Why the lane stopped before the end: a barrier after which the first connection goes on
    // alone, or a cancel or a stop of the whole run.
    bool Retired = false;
    bool Stopped = false;
    // What ended the second lane's thread, when something threw there.
    QString Failure;
};

std::unique_ptr<TMySqlConnection> TRestorer::OpenSecondConnection()
{
    if (FConnections < 2 || !FWorker->Profile())
        return nullptr;
    TMySqlQuery query(FWorker->Connection());
    // Triggers of the database would write rows of other tables in an order that two connections change.
    query.Open(QStringLiteral("SELECT DATABASE(), (SELECT COUNT(*) FROM information_schema.TRIGGERS "
                              "WHERE TRIGGER_SCHEMA = DATABASE())"));
    if (query.Eof() || query.IsNull(0) || query.AsString(1) != QLatin1String("0"))
        return nullptr;
    TMySqlConnectOptions options = FWorker->Profile()->ConnectOptions();
    options.DBName = query.AsString(0);
    query.Close();
    auto connection = std::make_unique<TMySqlConnection>();
    try {
        connection->Open(options);
    } catch (const std::exception &) {
        // The server may allow no more connections; one still restores the script.
        return nullptr;
    }
    return connection;
}

void TRestorer::RunLane(TLane &ALane)
{
    using TRoute = TLaneCoordinator::TRoute;
    const bool first = ALane.Index == 0;
    TLaneCoordinator *coordinator = ALane.Coordinator;
    TStatementSender &sender = ALane.Sender;
    TRunDetail detail;
    // In bytes of text, as the lines are counted: a compressed file is smaller than its text.
    const qint64 fileSize = first ? ALane.Script->TextSize() : 0;
    const auto run = [&](QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong) {
        ALane.LastRunLine = AEndLine + 1;
        if (coordinator)
            coordinator->Running(ALane.Index, ALane.Ordinal - 1);
        if (!ATooLong) {
            sender.Send(AStatement, AEndLine);
            return;
        }
        // The server would drop the connection for it; keep the errors in the order of the script.
        sender.Wait();
        ALane.Errors.append({AEndLine, QStringLiteral("The statement that ends at line %1 is %2 bytes long, more "
                                                      "than the server accepts (max_allowed_packet is %3 bytes); "
                                                      "it was not run. Raise max_allowed_packet on the server "
                                                      "above its size to restore it.")
                                           .arg(AEndLine + 1)
                                           .arg(ASize)
                                           .arg(ALane.Splitter.Limit() + 1)});
    };
    // Both lanes have run and committed everything before the barrier; the first runs it.
    const auto barrier = [&](TRoute ARoute, qint64 AOrdinal, QByteArrayView AStatement, qint64 AEndLine, qint64 ASize,
                             bool ATooLong) {
        sender.Finish();
        if (sender.Lost())
            return;
        // A cancel may have ended the run before this barrier while the lane waited for the other.
        if (!coordinator->Arrive(ALane.Index, AOrdinal) || AOrdinal >= coordinator->StopOrdinal()) {
            ALane.Stopped = true;
            return;
        }
        if (first) {
            run(AStatement, AEndLine, ASize, ATooLong);
            sender.Finish();
            if (ARoute == TRoute::SessionBarrier && !sender.Lost())
                ReadSessionState(*ALane.Connection, *coordinator);
            coordinator->Release(AOrdinal);
            return;
        }
        if (!coordinator->WaitReleased(AOrdinal)) {
            ALane.Stopped = true;
        } else if (ARoute == TRoute::LastBarrier) {
            ALane.Retired = true;
        } else if (ARoute == TRoute::SessionBarrier && !ATooLong) {
            // The first connection reports the statement's errors; only a lost connection counts here.
            const qsizetype errors = ALane.Errors.size();
            sender.Send(AStatement, AEndLine);
            sender.Finish();
            if (!sender.Lost())
                ALane.Errors.resize(errors);
        }
    };
    const TStatementSplitter::TOnStatement send = [&](QByteArrayView AStatement, qint64 AEndLine, qint64 ASize,
                                                      bool ATooLong) {
        if (sender.Lost() || ALane.Stopped || ALane.Retired)
            return;
        if (coordinator && ALane.Ordinal >= coordinator->StopOrdinal()) {
            ALane.Stopped = true;
            return;
        }
        const qint64 ordinal = ALane.Ordinal++;
        const TRoute route = coordinator ? coordinator->Route(ALane.Index, ordinal, AStatement, ASize) : TRoute::Run;
        if (route == TRoute::Run)
            run(AStatement, AEndLine, ASize, ATooLong);
        else if (route != TRoute::Skip)
            barrier(route, ordinal, AStatement, AEndLine, ASize, ATooLong);
        if (first && FOnDetail) {
            ++detail.Rows;
            detail.TotalRows = detail.Rows;
            if (route != TRoute::Skip && !ATooLong)
                if (const QString table = StatementTable(AStatement); !table.isEmpty())
                    detail.Table = table;
            detail.Bytes = ALane.Bytes;
            detail.Fraction = fileSize > 0 ? qMin(1.0, double(detail.Bytes) / double(fileSize)) : 0.0;
            FOnDetail(detail);
        }
    };
    QByteArrayView line;
    // Lines come in parts when they are long, so that neither a long line nor a long statement is
    // held twice.
    bool continued = false;
    for (qint64 i = 0; i < FRowCounter;) {
        if (!continued) {
            if (first && FOnProgress)
                FOnProgress(static_cast<int>(i + 1));
            if (FWasCanceled && coordinator)
                coordinator->Cancel();
            if (coordinator ? coordinator->Stopped() || ALane.Ordinal >= coordinator->StopOrdinal()
                            : FWasCanceled.load()) {
                ALane.Stopped = true;
                break;
            }
        }
        bool goesOn = false;
        if (!ALane.Script->NextPart(line, goesOn))
            break;
        if (first)
            FLineReached = static_cast<int>(i + 1);
        // The line's bytes and one for its break, as the reader counted the text.
        ALane.Bytes += line.size() + (goesOn ? 0 : 1);
        const qsizetype taken = ALane.Splitter.AddPart(line, i, continued, goesOn, send, ALane.Script->BreakBefore());
        continued = goesOn;
        if (goesOn) {
            ALane.Script->PutBack(line.size() - taken);
            ALane.Bytes -= line.size() - taken;
        } else {
            ++i;
        }
        if (sender.Lost() || ALane.Stopped || ALane.Retired)
            break;
    }
    sender.Finish();
    if (sender.Lost()) {
        if (coordinator)
            coordinator->StopAll();
    }
}

bool TRestorer::ExecuteSQL(TScriptReader &AScript)
{
    FWorker->Query()->Close();
    TMySqlConnection *connection = FWorker->Connection();
    TLane lane(0, connection, &AScript, StatementLimit(*connection));
    AScript.Rewind();

    // A second connection reads the script again with a reader of its own, on a thread of its own.
    std::unique_ptr<TMySqlConnection> secondConnection = OpenSecondConnection();
    std::unique_ptr<TScriptReader> secondScript;
    std::unique_ptr<TLane> second;
    TLaneCoordinator coordinator;
    if (secondConnection) {
        try {
            secondScript = std::make_unique<TScriptReader>(FRestoreFileName);
            second = std::make_unique<TLane>(1, secondConnection.get(), secondScript.get(),
                                             lane.Splitter.Limit() < 0
                                                 ? TLaneCoordinator::LargestShared
                                                 : qMin(lane.Splitter.Limit(), TLaneCoordinator::LargestShared));
            ReadSessionState(*connection, coordinator);
        } catch (const std::exception &) {
            second.reset();
        }
    }
    std::thread thread;
    if (second) {
        lane.Coordinator = second->Coordinator = &coordinator;
        FWorker->SetHelperThreadId(secondConnection->ServerThreadId());
        thread = std::thread([this, &second, &coordinator] {
            try {
                RunLane(*second);
            } catch (const std::exception &error) {
                second->Failure = ErrorMessage(error);
                coordinator.StopAll();
            }
            coordinator.Leave(1);
        });
    } else {
        coordinator.Leave(1);
    }
    // Whatever way the first lane ends, the second is stopped and waited for, and both lanes' errors
    // reach the list in the order of the script's lines.
    bool joined = false;
    const auto join = [&] {
        if (joined)
            return;
        joined = true;
        if (!thread.joinable())
            return;
        coordinator.Leave(0);
        coordinator.WaitLeft(1);
        thread.join();
        FWorker->SetHelperThreadId(0);
    };
    const auto mergeErrors = [&] {
        // The other connection may have run statements past the line where one was lost; say so.
        for (TLane *each : {&lane, second.get()}) {
            const TLane *other = each == &lane ? second.get() : &lane;
            if (each && other && each->Sender.Lost() && !each->Errors.isEmpty() &&
                other->LastRunLine > each->Sender.LostLine() + 1)
                each->Errors.last().Message.replace(
                    QLatin1String("; nothing after it was run."),
                    QStringLiteral("; nothing after it was run but the statements up to line %1 that the "
                                   "restore's other connection had run.")
                        .arg(other->LastRunLine));
        }
        QList<TLineError> errors = std::move(lane.Errors);
        if (second)
            errors += std::move(second->Errors);
        std::stable_sort(errors.begin(), errors.end(),
                         [](const TLineError &A, const TLineError &B) { return A.Line < B.Line; });
        for (const TLineError &error : std::as_const(errors))
            AddErrorMsg(error.Message);
    };
    // Also when the first lane throws: the thread must not outlive the lanes it reads.
    const auto guard = qScopeGuard([&] {
        if (joined)
            return;
        coordinator.StopAll();
        join();
        mergeErrors();
    });

    RunLane(lane);
    if (FWasCanceled)
        coordinator.Cancel();
    else if (lane.Stopped)
        coordinator.StopAll();
    join();
    mergeErrors();
    // A lost connection ends the run where it was lost; a cancel on two connections where the
    // furthest statement run ends, everything before it having run.
    qint64 lostLine = -1;
    for (const TLane *each : {&lane, second.get()})
        if (each && each->Sender.Lost() && (lostLine < 0 || each->Sender.LostLine() < lostLine))
            lostLine = each->Sender.LostLine();
    if (lostLine >= 0)
        FLineReached = static_cast<int>(lostLine + 1);
    else if (second && FWasCanceled)
        FLineReached = static_cast<int>(qMax(lane.LastRunLine, second->LastRunLine));
    const bool lost = lane.Sender.Lost() || (second && second->Sender.Lost());
    if (FWasCanceled || lost) {
        FWorker->Query()->Close();
        return false;
    }
    if (second && !second->Failure.isEmpty()) {
        AddErrorMsg(second->Failure + QStringLiteral(" in procedure CreateRestore()"));
        return false;
    }
    if (lane.Stopped) {
        FWorker->Query()->Close();
        return false;
    }
    // Reading on past the last counted line finds a NUL that stands right after a break.
    QByteArrayView line;
    if (!AScript.HitNul())
        AScript.NextLine(line);
    if (lane.Splitter.Unfinished())
        AddErrorMsg(QStringLiteral("The script ends inside an unfinished statement that starts at line %1; "
                                   "it was not run.")
                        .arg(lane.Splitter.UnfinishedLine() + 1));
    if (AScript.HitNul())
        AddErrorMsg(QStringLiteral("The script holds a NUL byte at line %1; nothing after it was run.")
                        .arg(AScript.NulLine() + 1));
    if (FOnFinishProgress)
        FOnFinishProgress(FRowCounter);
    return !FWasError;
}

void TRestorer::AddErrorMsg(const QString &AMessage)
{
    FWasError = true;
    FErrorList.append(AMessage);
}

void TRestorer::OnCancelRestore(QObject *Sender)
{
    Q_UNUSED(Sender);
    FWasCanceled = true;
}

TRestorer *GetRestorer()
{
    // Lives until the process ends, like the connection worker it drives.
    static TRestorer *restorer = new TRestorer(GetConnectionWorker());
    return restorer;
}

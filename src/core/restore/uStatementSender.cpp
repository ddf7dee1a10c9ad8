#include "uStatementSender.h"

#include "uMySqlClient.h"
#include "uUtils.h"

namespace {
// Rows of a group are committed together once there are this many statements or bytes: one commit
// per statement is much of the server's work for a script of many small INSERT statements.
constexpr int GroupStatements = 256;
constexpr qsizetype GroupBytes = qsizetype(8) * 1024 * 1024;
} // namespace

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

TStatementSender::~TStatementSender()
{
    try {
        Finish();
    } catch (...) {
        // Nothing may leave a destructor; the run is already ending with its own error.
    }
}

void TStatementSender::Send(QByteArrayView AStatement, qint64 ALine, qint64 AOrdinal, TSendKind AKind)
{
    Wait();
    if (Lost())
        return;
    if (AKind == TSendKind::Transaction)
        FGrouping = false;
    else if (AKind == TSendKind::Lock)
        FLocked = true;
    else if (AKind == TSendKind::Unlock)
        FLocked = false;
    bool grouped = false;
    if (AKind == TSendKind::Follows) {
        // It runs in whatever transaction the statement before it left open.
        grouped = FOpen;
    } else {
        grouped = AKind == TSendKind::Rows && FGrouping && !FLocked && AStatement.size() <= GroupBytes;
        if (!grouped || FGroup.size() >= GroupStatements || FGroupBytes + AStatement.size() > GroupBytes)
            EndGroup();
        // A lone INSERT between other statements runs on its own: a group would only add two round
        // trips. The second of a run starts the group.
        const bool follows = FLastRows;
        FLastRows = grouped;
        if (grouped && !FOpen && !Lost())
            grouped = follows && BeginGroup(ALine);
    }
    if (Lost())
        return;
    if (grouped) {
        FGroup.append({AStatement.toByteArray(), ALine});
        FGroupBytes += AStatement.size();
        FGroupLast = AOrdinal;
    }
    try {
        // The bytes go as they are, like the stock client sends them: mariadb-dump writes binary
        // values raw, so a file without a marker need not be valid UTF-8.
        FConnection->Send(QByteArray::fromRawData(AStatement.data(), AStatement.size()));
        FSentLine = ALine;
        FSentOrdinal = AOrdinal;
        FSentGrouped = grouped;
    } catch (const std::exception &error) {
        Failed(error, ALine);
        if (!grouped || !FOpen)
            FDone = qMax(FDone, AOrdinal);
    }
}

void TStatementSender::Wait()
{
    if (FSentLine < 0)
        return;
    const qint64 line = FSentLine;
    const qint64 ordinal = FSentOrdinal;
    FSentLine = -1;
    try {
        FConnection->ReadResults();
    } catch (const std::exception &error) {
        Failed(error, line);
    }
    // Outside a group a statement is committed as it ends; in one, at the group's COMMIT.
    if (!FSentGrouped || !FOpen)
        FDone = qMax(FDone, ordinal);
}

void TStatementSender::Finish()
{
    Wait();
    EndGroup();
}

bool TStatementSender::BeginGroup(qint64 ALine)
{
    try {
        FConnection->Execute(QByteArrayLiteral("START TRANSACTION"));
        FOpen = true;
        return true;
    } catch (const std::exception &error) {
        // The statement still runs, on its own, and so do the next ones.
        AddError(error, ALine);
        FGrouping = false;
        return false;
    }
}

void TStatementSender::EndGroup()
{
    Wait();
    if (!FOpen)
        return;
    // A group whose statements all failed alone is still a transaction to end.
    const qint64 first = FGroup.isEmpty() ? -1 : FGroup.first().second;
    const qint64 last = FGroup.isEmpty() ? -1 : FGroup.last().second;
    FGroup.clear();
    FGroupBytes = 0;
    FOpen = false;
    FDone = qMax(FDone, FGroupLast);
    if (Lost())
        return;
    try {
        FConnection->Execute(QByteArrayLiteral("COMMIT"));
    } catch (const std::exception &error) {
        AddError(error, last);
        if (!Lost() && last >= 0)
            FErrors->append({last, QStringLiteral("The server could not commit the statements of lines %1 to %2 "
                                                  "(%3); they were not kept.")
                                       .arg(first + 1)
                                       .arg(last + 1)
                                       .arg(ErrorMessage(error))});
    }
}

// A statement failed: if the server undid the whole group with it, the group's earlier statements
// run again, one at a time, before its error is recorded.
void TStatementSender::Failed(const std::exception &AError, qint64 ALine)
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
    FOpen = false;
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
bool TStatementSender::ServerInTransaction()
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

void TStatementSender::AddError(const std::exception &AError, qint64 ALine)
{
    if (IsConnectionLost(AError)) {
        FLostLine = ALine;
        QString undone;
        if (!FGroup.isEmpty() && FGroup.first().second < ALine)
            undone = QStringLiteral(" The statements from line %1 on were not committed yet and were undone with it.")
                         .arg(FGroup.first().second + 1);
        FGroup.clear();
        FGroupBytes = 0;
        FOpen = false;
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

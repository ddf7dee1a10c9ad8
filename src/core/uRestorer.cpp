#include "uRestorer.h"

#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uScriptReader.h"
#include "uUtils.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <limits>
#include <stdexcept>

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

// Sends one statement at a time, but waits for it only once the next one is ready, so that reading
// the script overlaps the server's work. A failure is recorded with the line that ended the
// statement; a lost connection is recorded once and nothing is sent after it.
class TStatementSender
{
  public:
    TStatementSender(TMySqlConnection *AConnection, TRestorer *ARestorer)
        : FConnection(AConnection), FRestorer(ARestorer)
    {
    }
    // Leaves the connection ready for the next user even when the run ends by an exception.
    ~TStatementSender()
    {
        try {
            Wait();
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
        try {
            // The bytes go as they are, like the stock client sends them: mariadb-dump writes
            // binary values raw, so a file without a marker need not be valid UTF-8.
            FConnection->Send(QByteArray::fromRawData(AStatement.data(), AStatement.size()));
            FSentLine = ALine;
        } catch (const std::exception &error) {
            AddError(error, ALine);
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
            AddError(error, line);
        }
    }

    bool Lost() const { return FLostLine >= 0; }
    qint64 LostLine() const { return FLostLine; }

  private:
    void AddError(const std::exception &AError, qint64 ALine)
    {
        if (IsConnectionLost(AError)) {
            FLostLine = ALine;
            FRestorer->AddErrorMsg(QStringLiteral("The connection to the server was lost at line %1 of the script "
                                                  "(%2); nothing after it was run. Check that the server is "
                                                  "running and reachable, then restore again.")
                                       .arg(ALine + 1)
                                       .arg(ErrorMessage(AError)));
            return;
        }
        FRestorer->AddErrorMsg(ErrorMessage(AError) + QStringLiteral(" in procedure ExecuteSQL(), in Row count") +
                               QString::number(ALine));
    }

    TMySqlConnection *FConnection;
    TRestorer *FRestorer;
    qint64 FSentLine = -1;
    qint64 FLostLine = -1;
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

bool TRestorer::ExecuteSQL(TScriptReader &AScript)
{
    FWorker->Query()->Close();
    TStatementSplitter splitter;
    const qint64 limit = StatementLimit(*FWorker->Connection());
    splitter.SetLimit(limit);
    TStatementSender sender(FWorker->Connection(), this);
    TRunDetail detail;
    const qint64 fileSize = QFileInfo(FRestoreFileName).size();
    const TStatementSplitter::TOnStatement send = [&](QByteArrayView AStatement, qint64 AEndLine, qint64 ASize,
                                                      bool ATooLong) {
        if (sender.Lost())
            return;
        if (!ATooLong) {
            sender.Send(AStatement, AEndLine);
            if (FOnDetail) {
                ++detail.Rows;
                detail.TotalRows = detail.Rows;
                if (const QString table = StatementTable(AStatement); !table.isEmpty())
                    detail.Table = table;
                detail.Fraction = fileSize > 0 ? qMin(1.0, double(detail.Bytes) / double(fileSize)) : 0.0;
                FOnDetail(detail);
            }
            return;
        }
        // The server would drop the connection for it; keep the errors in the order of the script.
        sender.Wait();
        AddErrorMsg(QStringLiteral("The statement that ends at line %1 is %2 bytes long, more than the server "
                                   "accepts (max_allowed_packet is %3 bytes); it was not run. Raise "
                                   "max_allowed_packet on the server above its size to restore it.")
                        .arg(AEndLine + 1)
                        .arg(ASize)
                        .arg(limit + 1));
    };
    AScript.Rewind();
    QByteArrayView line;
    for (int i = 0; i < FRowCounter; ++i) {
        if (FOnProgress)
            FOnProgress(i + 1);
        if (FWasCanceled) {
            sender.Wait();
            FWorker->Query()->Close();
            return false;
        }
        if (!AScript.NextLine(line))
            break;
        FLineReached = i + 1;
        // The line's bytes and one for its break: near enough to the file's bytes for a share.
        detail.Bytes += line.size() + 1;
        splitter.AddLine(line, i, send);
        if (sender.Lost()) {
            FLineReached = static_cast<int>(sender.LostLine() + 1);
            return false;
        }
    }
    sender.Wait();
    if (sender.Lost()) {
        FLineReached = static_cast<int>(sender.LostLine() + 1);
        return false;
    }
    // Reading on past the last counted line finds a NUL that stands right after a break.
    if (!AScript.HitNul())
        AScript.NextLine(line);
    if (splitter.Unfinished())
        AddErrorMsg(QStringLiteral("The script ends inside an unfinished statement that starts at line %1; "
                                   "it was not run.")
                        .arg(splitter.UnfinishedLine() + 1));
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

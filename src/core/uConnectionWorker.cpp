/*
 * Owns the one database connection the program works through, a query bound to it, and the profile
 * it connects with. SetConnectionInfoItem copies the profile, and the connect calls build their
 * options from that copy: GetConnectionParameters opens the profile's database, ConnectToServer
 * the server alone. MakeStatementStopper returns a closure that another thread can call to kill
 * running statements by their server thread ids. The table listings reuse the single query, so
 * each one closes whatever the query held before.
 */
#include "uConnectionWorker.h"

#include "uConnectionInfo.h"

TConnectionWorker::TConnectionWorker() : FQuery(&FConnection) {}

TConnectionWorker::~TConnectionWorker() = default;

void TConnectionWorker::SetConnectionInfoItem(const TConnectionInfoItem *AItem)
{
    FConnectionInfoItem = AItem;
    // The copy keeps later changes to the caller's item from reaching the connection; a null item
    // clears both.
    FProfile = AItem ? std::make_unique<const TConnectionInfoItem>(*AItem) : nullptr;
}

void TConnectionWorker::GetConnectionParameters()
{
    if (!FProfile)
        throw EDatabaseError(QStringLiteral("ConnectionInfoItem must be assigned (%1, line %2)")
                                 .arg(QLatin1String(__FILE__))
                                 .arg(__LINE__));
    Connect(FProfile->ConnectOptions());
}

void TConnectionWorker::ConnectToServer()
{
    if (!FProfile) {
        GetConnectionParameters(); // fails as it does there
        return;
    }
    TMySqlConnectOptions options = FProfile->ConnectOptions();
    // Without a database name the connect succeeds even when the profile's database does not
    // exist.
    options.DBName.clear();
    Connect(options);
}

void TConnectionWorker::Connect(const TMySqlConnectOptions &AOptions)
{
    // The query's result is freed while the old handle is still open, before the connection is
    // replaced.
    FQuery.Close();
    FConnection.Close();
    FParams =
        QStringList{QStringLiteral("User_Name=") + AOptions.Login, QStringLiteral("Password=") + AOptions.Password,
                    QStringLiteral("Database=") + AOptions.DBName, QStringLiteral("Server=") + AOptions.HostName,
                    QStringLiteral("Port=") + AOptions.Port};
    FConnection.Open(AOptions);
}

std::function<void()> TConnectionWorker::MakeStatementStopper() const
{
    // Without a profile there is nothing to connect with, so the stopper does nothing.
    if (!FProfile)
        return [] {};
    TMySqlConnectOptions options = FProfile->ConnectOptions();
    // A server that does not answer must not hold the one who cancels for long.
    options.ConnectTimeout = 3;
    // Pointers, not values, are captured so the ids are read when the stopper runs, not when it is
    // made.
    const TMySqlConnection *connection = &FConnection;
    const std::atomic<unsigned long> *helper = &FHelperThreadId;
    return [options, connection, helper] {
        // Both the main connection's statement and the helper's are killed; an id of 0 means that
        // one is not running.
        for (const unsigned long id : {connection->ServerThreadId(), helper->load()}) {
            if (id == 0)
                continue;
            try {
                KillQuery(options, id);
            } catch (const std::exception &) {
                // The statement has ended meanwhile, or the server is out of reach: the cancel flag
                // still ends the run.
            }
        }
    };
}

QStringList TConnectionWorker::GetTableNameList()
{
    QStringList names;
    FQuery.Close();
    FQuery.Open(QStringLiteral("SHOW TABLES"));
    while (!FQuery.Eof()) {
        names.append(FQuery.AsString(0));
        FQuery.Next();
    }
    return names;
}

QHash<QString, TTableInfo> TConnectionWorker::GetTableInfoList()
{
    QHash<QString, TTableInfo> tables;
    FQuery.Close();
    FQuery.Open(QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE, TABLE_ROWS, DATA_LENGTH + INDEX_LENGTH "
                               "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
    while (!FQuery.Eof()) {
        TTableInfo info;
        const QString type = FQuery.AsString(1);
        info.View = type == QLatin1String("VIEW");
        info.Sequence = type == QLatin1String("SEQUENCE");
        if (!info.View) {
            // Views keep the default counts; a NULL count becomes -1, meaning unknown.
            info.Rows = FQuery.IsNull(2) ? -1 : FQuery.AsString(2).toLongLong();
            info.Bytes = FQuery.IsNull(3) ? -1 : FQuery.AsString(3).toLongLong();
        }
        tables.insert(FQuery.AsString(0), info);
        FQuery.Next();
    }
    // Frees the stored result once the rows are copied.
    FQuery.Close();
    return tables;
}

TConnectionWorker *GetConnectionWorker()
{
    // Lives until the process ends, like the connection it owns.
    static TConnectionWorker *worker = new TConnectionWorker;
    return worker;
}

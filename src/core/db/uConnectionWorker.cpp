/*
 * Holds the program's one database connection and the profile it is made from, and makes
 * connections in the background. TConnectAttempt runs a connect on a detached thread against state
 * shared under a mutex, so its owner may cancel or drop it at any time. The worker later takes the
 * finished connection over. Every connect, direct or taken over, passes through BeginConnect,
 * which closes the old query and connection and stores the options with limits taken from the run
 * time-out. That lets ReconnectIfCut reopen the same way after a statement stopper has abandoned
 * the connection.
 */
#include "uConnectionWorker.h"

#include "uConnectionInfo.h"

#include <mutex>
#include <thread>

namespace {
// The library's read and write limits come this long after the run's own watch, which stops the
// statement on the server first: a client that merely gives up would leave it to run later.
constexpr unsigned int LibraryLimitMargin = 2;
} // namespace

// Shared by the attempt and its thread; each holds one owner, so the state outlives whichever of
// them ends first.
struct TConnectAttempt::TState
{
    std::mutex Lock;
    bool Canceled = false;
    bool Done = false;
    TMySqlConnection Connection;
    std::exception_ptr Failure;
    std::function<void()> OnDone;
};

TConnectAttempt::TConnectAttempt(const TMySqlConnectOptions &AOptions, std::function<void()> AOnDone)
    : FOptions(AOptions), FState(std::make_shared<TState>())
{
    FState->OnDone = std::move(AOnDone);
    // Detached: a connect to a host that drops packets ends only with its time-out, and nobody
    // should wait for that; the thread owns its share of the state.
    std::thread([state = FState, options = FOptions] {
        std::exception_ptr failure;
        TMySqlConnection made;
        try {
            made.Open(options);
        } catch (...) {
            failure = std::current_exception();
        }
        // Under the lock, so that Cancel returning means OnDone neither runs nor will.
        std::lock_guard<std::mutex> lock(state->Lock);
        // After a cancel the result is thrown away and OnDone is never called.
        if (state->Canceled)
            return; // made closes here, on this thread
        state->Connection.TakeOver(made);
        state->Failure = failure;
        state->Done = true;
        // OnDone runs on the connect thread while Lock is held, so it must not call Done,
        // Connection or Cancel on this attempt: the mutex is not recursive.
        if (state->OnDone)
            state->OnDone();
    }).detach();
}

TConnectAttempt::~TConnectAttempt()
{
    // Cancelling here ensures the thread never calls OnDone for an attempt that is gone.
    Cancel();
}

void TConnectAttempt::Cancel()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Canceled = true;
    // Cleared so that the callback's captures are released now, not when the thread ends.
    FState->OnDone = nullptr;
}

bool TConnectAttempt::Done() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Done;
}

// Throws until the connect is done and rethrows the thread's failure on every call. The reference
// points into the shared state.
TMySqlConnection &TConnectAttempt::Connection()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    if (!FState->Done)
        throw EDatabaseError(QStringLiteral("The connection is still being made."));
    if (FState->Failure)
        std::rethrow_exception(FState->Failure);
    return FState->Connection;
}

TConnectionWorker::TConnectionWorker() : FQuery(&FConnection) {}

TConnectionWorker::~TConnectionWorker() = default;

// The pointer to AItem is kept, but the connect options come from a copy. A password passed in
// changes only that copy. A null item clears the profile, so later connects throw.
void TConnectionWorker::SetConnectionInfoItem(const TConnectionInfoItem *AItem, const QString *APassword)
{
    FConnectionInfoItem = AItem;
    if (!AItem) {
        FProfile.reset();
        return;
    }
    auto copy = std::make_unique<TConnectionInfoItem>(*AItem);
    if (APassword)
        copy->SetSQL_Passw(*APassword);
    FProfile = std::move(copy);
}

void TConnectionWorker::GetConnectionParameters()
{
    Connect(ConnectParameters());
}

TMySqlConnectOptions TConnectionWorker::ConnectParameters() const
{
    if (!FProfile)
        throw EDatabaseError(QStringLiteral("ConnectionInfoItem must be assigned (%1, line %2)")
                                 .arg(QLatin1String(__FILE__))
                                 .arg(__LINE__));
    TMySqlConnectOptions options = FProfile->ConnectOptions();
    const TMySqlConnectOptions limits = RunConnectOptions();
    // The profile's own read and write limits are replaced by those derived from the run time-out.
    options.ReadTimeout = limits.ReadTimeout;
    options.WriteTimeout = limits.WriteTimeout;
    return options;
}

void TConnectionWorker::TakeConnection(TConnectAttempt &AAttempt)
{
    // Closed first, as a failed GetConnectionParameters leaves it.
    BeginConnect(AAttempt.Options());
    // If the attempt is not done or it failed, Connection throws here and the worker is left
    // closed.
    FConnection.TakeOver(AAttempt.Connection());
}

void TConnectionWorker::ConnectToServer()
{
    if (!FProfile) {
        GetConnectionParameters(); // fails as it does there
        return;
    }
    TMySqlConnectOptions options = FProfile->ConnectOptions();
    // The database name is dropped so that the connect reaches the server without choosing a
    // database.
    options.DBName.clear();
    Connect(options);
}

TMySqlConnectOptions TConnectionWorker::RunConnectOptions() const
{
    TMySqlConnectOptions options = FProfile ? FProfile->ConnectOptions() : TMySqlConnectOptions();
    // The margin is added only to a set time-out: a FRunTimeout of 30 gives 32 seconds, and 0
    // stays 0.
    const unsigned int limit = FRunTimeout > 0 ? FRunTimeout + LibraryLimitMargin : 0;
    options.ReadTimeout = limit;
    options.WriteTimeout = limit;
    return options;
}

void TConnectionWorker::Connect(const TMySqlConnectOptions &AOptions)
{
    FConnection.Open(BeginConnect(AOptions));
}

TMySqlConnectOptions TConnectionWorker::BeginConnect(const TMySqlConnectOptions &AOptions)
{
    // The query is closed before the connection it runs on.
    FQuery.Close();
    FConnection.Close();
    // The cut flag is cleared because the new connection has not been abandoned.
    FConnectionCut = false;
    FLastOptions = AOptions;
    const TMySqlConnectOptions limits = RunConnectOptions();
    FLastOptions.ReadTimeout = limits.ReadTimeout;
    FLastOptions.WriteTimeout = limits.WriteTimeout;
    return FLastOptions;
}

void TConnectionWorker::ReconnectIfCut()
{
    if (FConnection.Abandoned())
        Connect(FLastOptions);
}

std::function<void()> TConnectionWorker::MakeStatementStopper()
{
    // Without a profile the stopper does nothing.
    if (!FProfile)
        return [] {};
    const TMySqlConnectOptions options = FProfile->ConnectOptions();
    // Raw pointers into the worker: the stopper must not outlive it.
    TMySqlConnection *connection = &FConnection;
    std::atomic<bool> *cut = &FConnectionCut;
    // The connection for which an earlier call of this stopper delivered KILL QUERY.
    auto killed = std::make_shared<std::atomic<unsigned long>>(0);
    return [options, connection, cut, killed] {
        if (const unsigned long id = connection->ServerThreadId(); id != 0) {
            // The first call for a server thread id tries KILL QUERY and records that id when it
            // works. A second call for the same id, or a failed kill, abandons the connection and
            // sets the cut flag, so ReconnectIfCut reopens it. An id of 0 means there is nothing
            // to stop.
            if (killed->load() != id && KillQueryInTime(options, id))
                killed->store(id);
            else
                connection->Abandon(id, cut);
        }
    };
}

QStringList TConnectionWorker::GetTableNameList()
{
    QStringList names;
    ReconnectIfCut();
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
    ReconnectIfCut();
    FQuery.Close();
    FQuery.Open(QStringLiteral("SELECT TABLE_NAME, TABLE_TYPE, TABLE_ROWS, DATA_LENGTH + INDEX_LENGTH "
                               "FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()"));
    while (!FQuery.Eof()) {
        TTableInfo info;
        const QString type = FQuery.AsString(1);
        info.View = type == QLatin1String("VIEW");
        info.Sequence = type == QLatin1String("SEQUENCE");
        // Views get no row count or size; a NULL count or size becomes -1.
        if (!info.View) {
            info.Rows = FQuery.IsNull(2) ? -1 : FQuery.AsString(2).toLongLong();
            info.Bytes = FQuery.IsNull(3) ? -1 : FQuery.AsString(3).toLongLong();
        }
        tables.insert(FQuery.AsString(0), info);
        FQuery.Next();
    }
    FQuery.Close();
    return tables;
}

// Made on the first call; the initialisation of a function-local static is thread-safe.
TConnectionWorker *GetConnectionWorker()
{
    // Lives until the process ends, like the connection it owns.
    static TConnectionWorker *worker = new TConnectionWorker;
    return worker;
}

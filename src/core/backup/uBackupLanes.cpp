#include "uBackupLanes.h"

#include "uUtils.h"

#include <QScopeGuard>

#include <chrono>

namespace {
// What one connection may hold of the script ahead of the writer.
constexpr qsizetype SpoolLimit = qsizetype(8) * 1024 * 1024;
// A text at least this long changes hands with its buffer rather than being copied into the spool:
// the copy cost more client time than any other step of the formatting.
constexpr qsizetype HandOverFrom = qsizetype(64) * 1024;
// Buffers kept for reuse per connection, and the most each keeps of its size.
constexpr size_t FreeBuffers = 4;
constexpr qsizetype FreeBufferKeep = qsizetype(4) * 1024 * 1024;
// A reader whose spool is full stops taking rows; the server must wait for it rather than drop the
// connection after its default minute, since the writer may be busy with a long table of the other.
const QString LaneSetup = QStringLiteral("SET SESSION net_write_timeout = 31536000");
// The moment the tables are held still is short; a lock that cannot be had at once is not waited
// for long, as others' writes queue behind a lock that waits.
const QString ShortLockWait = QStringLiteral("SET SESSION lock_wait_timeout = 2");
// The server's number for a lock not had in that time.
constexpr unsigned int LockWaitTimeout = 1205;
// The server's numbers for a privilege the login lacks: RELOAD, LOCK TABLES on the database.
const QList<unsigned int> AccessDenied = {1227, 1044, 1142};
const QString DefaultLockWait = QStringLiteral("SET SESSION lock_wait_timeout = DEFAULT");
constexpr auto WakeEvery = std::chrono::milliseconds(50);
constexpr auto KillAfter = std::chrono::milliseconds(200);
constexpr auto CutAfter = std::chrono::milliseconds(1000);

QString LockList(const QStringList &ATables)
{
    QStringList items;
    items.reserve(ATables.size());
    for (const QString &name : ATables)
        items << QuoteIdentifier(name) + QStringLiteral(" READ");
    return QStringLiteral("LOCK TABLES ") + items.join(QLatin1String(", "));
}
} // namespace

TBackupLanes::TBackupLanes(TMySqlConnection *AFirst, TMySqlConnectOptions AOptions, std::function<bool()> ACanceled)
    : FFirst(AFirst), FOptions(std::move(AOptions)), FCanceled(std::move(ACanceled))
{
    FLanes[0].Connection = FFirst;
    FLanes[1].Connection = &FSecond;
}

TBackupLanes::~TBackupLanes()
{
    Stop();
    FSecond.Close();
}

bool TBackupLanes::StartSnapshot(const QStringList &ATables, QString &AWhy)
{
    if (!OpenSecond(AWhy))
        return false;
    FFirst->Execute(LaneSetup);
    // LOCK TABLES would end a transaction of the connection that takes it, so a third one holds it.
    TMySqlConnection third;
    const struct
    {
        QString Way;
        const TMySqlConnection *Holder;
        std::function<void()> Hold;
        std::function<void()> Release;
    } ways[] = {
        // Holds only the tables of the backup, and only their writers wait for the moment.
        {QStringLiteral("LOCK TABLES"), &third,
         [&] {
             third.Open(FOptions);
             third.Execute(ShortLockWait);
             third.Execute(LockList(ATables));
         },
         [&] { third.Close(); }},
        // The whole server, and FLUSH TABLES closes every open table (a sequence loses its cache):
        // only for a login that may not lock the tables. MariaDB's BACKUP STAGE BLOCK_COMMIT would
        // hold less, but snapshots started under it have been seen to differ by a commit.
        {QStringLiteral("FLUSH TABLES WITH READ LOCK"), FFirst,
         [this] { FFirst->Execute(ShortLockWait + QStringLiteral(";FLUSH TABLES WITH READ LOCK")); },
         [this] { FFirst->Execute(QStringLiteral("UNLOCK TABLES")); }},
    };
    QStringList reasons;
    bool busy = false;
    bool denied = true;
    for (const auto &way : ways) {
        QString why;
        unsigned int error = 0;
        const bool held = StartHeld(*way.Holder, way.Hold, way.Release, why, error);
        // The reads that follow wait for a locked table as long as the server lets them.
        FFirst->Execute(DefaultLockWait);
        if (held)
            return true;
        // The first connection has its snapshot already when the second failed to start its own.
        if (!FSecond.Connected()) {
            AWhy = why;
            return false;
        }
        reasons << way.Way + QStringLiteral(": ") + why;
        busy = error == LockWaitTimeout;
        denied = denied && AccessDenied.contains(error);
        // A table that another session holds would hold every other way as long.
        if (busy || FCanceled())
            break;
    }
    FSecond.Close();
    FFirst->Execute(BackupSnapshotStart);
    AWhy = OneConnectionReason(busy, denied, reasons);
    return false;
}

bool TBackupLanes::OpenSecond(QString &AWhy)
{
    try {
        FSecond.Open(FOptions);
        FSecond.Execute(BackupSessionSetup + QLatin1Char(';') + LaneSetup);
        return true;
    } catch (const std::exception &error) {
        FSecond.Close();
        FFirst->Execute(BackupSnapshotStart);
        AWhy = QStringLiteral("a second connection could not be opened: ") + ErrorMessage(error);
        return false;
    }
}

QString TBackupLanes::OneConnectionReason(bool ABusy, bool ADenied, const QStringList &AReasons)
{
    if (ADenied && !ABusy)
        return QStringLiteral("the login may neither LOCK TABLES on the database (the LOCK TABLES privilege) nor take "
                              "FLUSH TABLES WITH READ LOCK (the RELOAD privilege), one of which two connections need "
                              "to start one snapshot together.");
    return (ABusy ? QStringLiteral("another session kept one of the tables locked, so they")
                  : QStringLiteral("the tables")) +
           QStringLiteral(" could not be held still for the moment two connections need to start one snapshot "
                          "together (") +
           AReasons.join(QLatin1String("; ")) + QStringLiteral(").");
}

bool TBackupLanes::StartHeld(const TMySqlConnection &AHolder, const std::function<void()> &AHold,
                             const std::function<void()> &ARelease, QString &AWhy, unsigned int &AError)
{
    try {
        HoldStoppably(AHolder, AHold);
    } catch (const std::exception &error) {
        AWhy = ErrorMessage(error);
        const auto *database = dynamic_cast<const EDatabaseError *>(&error);
        AError = database != nullptr ? database->ErrorNumber() : 0;
        try {
            ARelease();
        } catch (const std::exception &) {
            // Nothing was held, or the first connection broke and says so below.
        }
        // A broken first connection ends the run; any other failure only means another way.
        if (!FFirst->Connected())
            throw;
        return false;
    }
    bool both = true;
    std::exception_ptr firstError;
    try {
        FFirst->Execute(BackupSnapshotStart);
        try {
            FSecond.Execute(BackupSnapshotStart);
        } catch (const std::exception &error) {
            AWhy = QStringLiteral("the second connection could not start the snapshot: ") + ErrorMessage(error);
            FSecond.Close();
            both = false;
        }
    } catch (const std::exception &) {
        firstError = std::current_exception();
    }
    ARelease();
    if (firstError)
        std::rethrow_exception(firstError);
    return both;
}

void TBackupLanes::HoldStoppably(const TMySqlConnection &AHolder, const std::function<void()> &AHold)
{
    // A cancel stops the wait for the lock at once, on whichever connection waits.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::thread watch([&] {
        std::unique_lock lock(mutex);
        while (!finished) {
            if (FCanceled()) {
                const unsigned long id = AHolder.ServerThreadId();
                lock.unlock();
                if (id != 0)
                    KillQueryInTime(FOptions, id);
                return;
            }
            done.wait_for(lock, WakeEvery);
        }
    });
    const auto stopWatch = qScopeGuard([&] {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        watch.join();
    });
    AHold();
}

void TBackupLanes::Run(const QStringList &ATables, const TBackupCatalogue &ACatalogue, const QString &ADatabase)
{
    FTables = ATables;
    FCatalogue = ACatalogue;
    FDatabase = ADatabase;
    FOwner.assign(static_cast<size_t>(FTables.size()), -1);
    for (TLane &lane : FLanes)
        lane.Thread = std::thread([this, &lane] { ReadLane(lane); });
}

void TBackupLanes::ReadLane(TLane &ALane)
{
    const int number = &ALane == &FLanes[0] ? 0 : 1;
    TTableReader reader(
        ALane.Connection, FDatabase, [this] { return Stopped(); },
        [this, &ALane](TSqlTextBuffer &AText, qint64 ARows) { Push(ALane, AText, ARows); });
    for (;;) {
        int index = 0;
        {
            std::lock_guard lock(FMutex);
            if (Stopped() || FNext >= FTables.size())
                break;
            index = FNext++;
            FOwner[static_cast<size_t>(index)] = number;
            FChanged.notify_all();
        }
        TTableRead read;
        try {
            read = reader.Read(FTables.at(index), FCatalogue);
        } catch (const std::exception &) {
            read.Fatal = std::current_exception();
        }
        // A table that failed for good ends the run when the writer reaches it; this connection
        // reads no more, the other goes on with the tables before it.
        const bool failed = read.Fatal != nullptr;
        PushEnd(ALane, std::move(read));
        if (failed)
            break;
    }
    std::lock_guard lock(FMutex);
    ALane.Finished = true;
    FChanged.notify_all();
}

void TBackupLanes::Push(TLane &ALane, TSqlTextBuffer &AText, qint64 ARows)
{
    TPiece piece;
    piece.Rows = ARows;
    qsizetype weight = AText.Size();
    if (AText.Size() >= HandOverFrom) {
        {
            std::lock_guard lock(FMutex);
            if (!ALane.Free.empty()) {
                piece.Large = std::move(ALane.Free.back());
                ALane.Free.pop_back();
            }
        }
        piece.Large.Swap(AText);
        weight = piece.Large.Capacity();
    } else {
        piece.Small = QByteArray(AText.Data(), AText.Size());
    }
    AText.Clear();
    Push(ALane, std::move(piece), weight);
}

void TBackupLanes::PushEnd(TLane &ALane, TTableRead ARead)
{
    TPiece piece;
    piece.End = true;
    piece.Read = std::move(ARead);
    Push(ALane, std::move(piece), 0);
}

void TBackupLanes::Push(TLane &ALane, TPiece APiece, qsizetype AWeight)
{
    std::unique_lock lock(FMutex);
    if (!WaitFor(lock, [&] { return ALane.Bytes == 0 || ALane.Bytes + AWeight <= SpoolLimit; }))
        return;
    ALane.Bytes += AWeight;
    ALane.Spool.push_back(std::move(APiece));
    FChanged.notify_all();
}

TTableRead TBackupLanes::Take(int AIndex, const TWrite &AWrite)
{
    std::unique_lock lock(FMutex);
    const auto owner = [&] { return FOwner[static_cast<size_t>(AIndex)]; };
    if (!WaitFor(lock, [&] { return owner() >= 0 || (FLanes[0].Finished && FLanes[1].Finished); }))
        return TTableRead();
    if (owner() < 0) {
        TTableRead read;
        read.Fatal = std::make_exception_ptr(std::runtime_error("No connection was left to read the table."));
        return read;
    }
    TLane &lane = FLanes[owner()];
    for (;;) {
        if (!WaitFor(lock, [&] { return !lane.Spool.empty(); }))
            return TTableRead();
        TPiece piece = std::move(lane.Spool.front());
        lane.Spool.pop_front();
        if (piece.End)
            return std::move(piece.Read);
        lock.unlock();
        const bool large = piece.Large.Size() > 0;
        if (large)
            AWrite(piece.Large.Data(), piece.Large.Size(), piece.Rows);
        else
            AWrite(piece.Small.constData(), piece.Small.size(), piece.Rows);
        lock.lock();
        lane.Bytes -= large ? piece.Large.Capacity() : piece.Small.size();
        if (large && lane.Free.size() < FreeBuffers) {
            piece.Large.Clear();
            piece.Large.Shrink(FreeBufferKeep);
            lane.Free.push_back(std::move(piece.Large));
        }
        FChanged.notify_all();
    }
}

bool TBackupLanes::WaitFor(std::unique_lock<std::mutex> &ALock, const std::function<bool()> &APredicate)
{
    for (;;) {
        if (Stopped())
            return false;
        if (APredicate())
            return true;
        // The cancel flag belongs to the run and wakes nobody: it is looked at again after a moment.
        FChanged.wait_for(ALock, WakeEvery);
    }
}

bool TBackupLanes::Stopped() const
{
    return FStop.load() || FCanceled();
}

bool TBackupLanes::Stop()
{
    std::unique_lock lock(FMutex);
    FStop = true;
    FChanged.notify_all();
    const auto finished = [this] {
        for (const TLane &lane : FLanes)
            if (lane.Thread.joinable() && !lane.Finished)
                return false;
        return true;
    };
    bool cut = false;
    // A reader held in a statement on the server (a table locked elsewhere) is stopped there, and a
    // server that does not answer cannot hold the run: the connection is cut.
    if (!FChanged.wait_for(lock, KillAfter, finished)) {
        std::vector<unsigned long> running;
        for (const TLane &lane : FLanes)
            if (lane.Thread.joinable() && !lane.Finished)
                running.push_back(lane.Connection->ServerThreadId());
        lock.unlock();
        for (const unsigned long id : running)
            if (id != 0)
                KillQueryInTime(FOptions, id);
        lock.lock();
        if (!FChanged.wait_for(lock, CutAfter, finished))
            for (TLane &lane : FLanes)
                if (lane.Thread.joinable() && !lane.Finished && lane.Connection->Abandon())
                    cut = true;
    }
    lock.unlock();
    for (TLane &lane : FLanes)
        if (lane.Thread.joinable())
            lane.Thread.join();
    return cut;
}

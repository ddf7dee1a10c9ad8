/*
 * Round-trip checks: a fixture database is backed up, restored into scratch databases, and the
 * copy is compared with the source. The restore is run both by the stock command-line client and
 * by RestoreWithVaultrix. The comparisons cover row data by fingerprint, schema objects, sequence
 * positions and timestamp instants. In the tests that list tables, GetConnectionParameters is
 * called before GetTableNameList. The last test changes the server's global time zone and puts it
 * back through a destructor, so an early ASSERT return still restores it.
 */
#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "VaultrixTestSupport.h"

#include <functional>

// Adds nothing to TVaultrixFixture; it gives these tests their own suite name for CTest.
class TVaultrixFidelityTest : public TVaultrixFixture
{
};

TEST_F(TVaultrixFidelityTest, StockClientRestoresEveryTableAsItWas)
{
    LoadFidelityFixture(Db);
    GetConnectionWorker()->GetConnectionParameters();
    const QStringList tables = GetConnectionWorker()->GetTableNameList();
    // A floor on the table count, so a fixture that loaded little cannot pass by comparing almost
    // nothing.
    ASSERT_GE(tables.size(), 15);
    const QString script = Path(QStringLiteral("fidelity.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, tables)) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(Engine.WasError());

    TScratchDatabase restored(QStringLiteral("restored"));
    // RunMariaDbClient returns an empty string on success and the client's error text otherwise.
    const QString clientError = RunMariaDbClient(restored.Name(), script);
    ASSERT_TRUE(clientError.isEmpty()) << clientError.toStdString();
    EXPECT_EQ(DatabaseFingerprint(restored), DatabaseFingerprint(Db));

    // Restoring over the tables and the view that the first restore left is the same as into an empty database.
    ASSERT_TRUE(RunMariaDbClient(restored.Name(), script).isEmpty());
    EXPECT_EQ(DatabaseFingerprint(restored), DatabaseFingerprint(Db));
}

// Views of views, triggers, routines, an event and a sequence come back from one backup, whether
// Vaultrix or the stock client (with its default character set) runs the script.
TEST_F(TVaultrixFidelityTest, EveryObjectRestoresWithVaultrixAndWithTheStockClient)
{
    LoadFidelityFixture(Db);
    GetConnectionWorker()->GetConnectionParameters();
    const QStringList tables = GetConnectionWorker()->GetTableNameList();
    const QString script = Path(QStringLiteral("objects.sql"));
    Engine.SetIncludeRoutines(true);
    ASSERT_TRUE(Engine.CreateBackup(script, tables)) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    // The count of routines the engine wrote from the fixture, with routine export switched on
    // above.
    EXPECT_EQ(Engine.RoutineCount(), 3);
    // The routines and events are one more step after the tables.
    const int steps = static_cast<int>(tables.size()) + 1;
    EXPECT_EQ(Events.first(), QStringLiteral("start %1").arg(steps));
    EXPECT_EQ(Events.last(), QStringLiteral("finish %1").arg(steps));
    EXPECT_EQ(Events.size(), steps + 2);

    const QString data = DatabaseFingerprint(Db);
    const QString objects = SchemaObjects(Db);
    // These guards make sure the fixture's objects hold a routine body, a saved sql_mode and an
    // event. Without them, the object comparison below could pass over nothing.
    ASSERT_TRUE(objects.contains(QStringLiteral("BEGIN\n  DECLARE msg")));
    ASSERT_TRUE(objects.contains(QStringLiteral("PIPES_AS_CONCAT")));
    ASSERT_TRUE(objects.contains(QStringLiteral("EVENT `e_cleanup`")));
    struct TRestore
    {
        const char *Name;
        std::function<void(TScratchDatabase &)> Run;
    };
    const TRestore restores[] = {
        {"stock client",
         [&](TScratchDatabase &ADb) { ASSERT_EQ(RunMariaDbClient(ADb.Name(), script, false), QString()); }},
        {"Vaultrix", [&](TScratchDatabase &ADb) { RestoreWithVaultrix(ADb, script); }},
    };
    QStringList nextValues;
    for (const TRestore &restore : restores) {
        // A new scratch database is made for each restore, so neither restore sees what the other
        // wrote.
        TScratchDatabase target(QStringLiteral("objects"));
        restore.Run(target);
        // FirstDifference gives an empty string when the texts match, and otherwise points at
        // where they part.
        EXPECT_EQ(FirstDifference(DatabaseFingerprint(target), data), QString()) << restore.Name;
        EXPECT_EQ(FirstDifference(SchemaObjects(target), objects), QString()) << restore.Name;
        // The next sequence value of each restored copy is kept for the check after the loop.
        nextValues << target.Rows(QStringLiteral("SELECT NEXTVAL(s_ticket)"));
    }
    // Never a value that the source has handed out or holds in its cache.
    const qlonglong sourceNext = Db.Rows(QStringLiteral("SELECT NEXTVAL(s_ticket)")).toLongLong();
    for (const QString &next : nextValues)
        EXPECT_GE(next.toLongLong(), sourceNext);
}

// Changes the server's time zone for everyone: CTest runs it alone (RUN_SERIAL, RESOURCE_LOCK
// server_global).
TEST_F(TVaultrixFidelityTest, GlobalTimeZoneTimestampsKeepTheirInstants)
{
    LoadFidelityFixture(Db);
    const QString script = Path(QStringLiteral("times.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, {QStringLiteral("t_dst"), QStringLiteral("t_temporal")}))
        << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    const QString instants = QStringLiteral("SELECT 'dst', id, UNIX_TIMESTAMP(ts) FROM t_dst UNION ALL "
                                            "SELECT 'temporal', id, UNIX_TIMESTAMP(ts) FROM t_temporal ORDER BY 1, 2");
    const QString source = Db.Rows(instants);
    // Guards that the fixture rows hold the instant this comparison is about.
    ASSERT_TRUE(source.contains(QStringLiteral("1698543000"))) << source.toStdString();

    // The old zone is read before the change so that restoreZone can set it back.
    const QString oldZone = Db.Rows(QStringLiteral("SELECT @@GLOBAL.time_zone"));
    Db.Exec(QStringLiteral("SET GLOBAL time_zone = '+05:00'"));
    struct TRestoreZone
    {
        TScratchDatabase &Db;
        QString Zone;
        // The destructor runs on every exit from the test, including an ASSERT that returns early.
        ~TRestoreZone() { Db.Exec(QStringLiteral("SET GLOBAL time_zone = '%1'").arg(Zone)); }
    } restoreZone{Db, oldZone};

    TScratchDatabase stock(QStringLiteral("zonestock"));
    // A fresh session already sees +05:00, which proves the restore below runs under the changed
    // zone.
    ASSERT_EQ(stock.Rows(QStringLiteral("SELECT @@SESSION.time_zone")), QStringLiteral("+05:00"));
    ASSERT_EQ(RunMariaDbClient(stock.Name(), script, false), QString());
    // UNIX_TIMESTAMP gives the instant whatever the session zone, so equal output means no instant
    // moved.
    EXPECT_EQ(stock.Rows(instants), source);
    TScratchDatabase restored(QStringLiteral("zonevaultrix"));
    RestoreWithVaultrix(restored, script);
    EXPECT_EQ(restored.Rows(instants), source);
}

#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "VaultrixTestSupport.h"

#include "uScriptCheck.h"
#include "uScriptVerify.h"

class TRoundTripTest : public TVaultrixFixture
{
};

// Every column kind, backed up by Vaultrix and restored by Vaultrix, comes back as it was and as
// the stock client restores it from the same script.
TEST_F(TRoundTripTest, BackupRestoredByVaultrixEqualsTheSourceAndTheStockClient)
{
    LoadFidelityFixture(Db);
    GetConnectionWorker()->GetConnectionParameters();
    const QStringList tables = GetConnectionWorker()->GetTableNameList();
    const QString script = Path(QStringLiteral("fidelity.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, tables)) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    const QString source = DatabaseFingerprint(Db);

    TScratchDatabase restored(QStringLiteral("roundtrip"));
    RestoreWithVaultrix(restored, script);
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), source), QString());

    TScratchDatabase stock(QStringLiteral("roundstock"));
    ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), DatabaseFingerprint(stock)), QString());

    // Over the tables and the view that the first restore left, the script gives the same again.
    RestoreWithVaultrix(restored, script);
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(restored), source), QString());
}

// A CR, a CR LF and an LF in names, values and a trigger's body come back as they were: the script
// holds the name's CR and the body's breaks as bytes, and the restore sends them as written.
TEST_F(TRoundTripTest, CarriageReturnsComeBackAsTheyWere)
{
    Db.Exec(QStringLiteral("CREATE TABLE `a\rb` (id INT PRIMARY KEY, `c\rd` TEXT)"));
    Db.Exec(QStringLiteral("INSERT INTO `a\rb` VALUES (1, 'x\ry'), (2, 'x\r\ny'), (3, 'x\ny'), (4, '\r\n\r\r\n\n\r')"));
    Db.Exec(QStringLiteral("CREATE TRIGGER `t\rg` BEFORE INSERT ON `a\rb` FOR EACH ROW\r\n"
                           "SET NEW.`c\rd` = CONCAT(NEW.`c\rd`, '\r|\r\n|\n') /* a\r\nb\rc */"));
    GetConnectionWorker()->GetConnectionParameters();
    const QString script = Path(QStringLiteral("breaks.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, GetConnectionWorker()->GetTableNameList()))
        << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(ReadFile(script).contains("`a\rb`")) << "the name's CR is no byte of the script";
    const QString data = DatabaseFingerprint(Db);
    const QString objects = SchemaObjects(Db);

    TScratchDatabase restored(QStringLiteral("breaks"));
    RestoreWithVaultrix(restored, script);
    // 61 0D 62 is a<CR>b: a name that came back with another break would stop the comparisons below.
    ASSERT_EQ(restored.Rows(QStringLiteral(
                  "SELECT HEX(TABLE_NAME) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE()")),
              QStringLiteral("610D62"));
    EXPECT_EQ(DatabaseFingerprint(restored), data);
    EXPECT_EQ(SchemaObjects(restored), objects);

    // The stock client keeps a lone CR but drops the CR of a CR LF unless in binary mode, so only
    // there does the trigger come back whole (and it drops comments unless told to keep them).
    struct TClient
    {
        const char *Name;
        QStringList Options;
        bool SameObjects;
    };
    const QString comments = QStringLiteral("--comments");
    const TClient clients[] = {{"stock", {comments}, false},
                               {"stockbin", {comments, QStringLiteral("--binary-mode")}, true}};
    for (const TClient &client : clients) {
        SCOPED_TRACE(client.Name);
        TScratchDatabase stock(QString::fromLatin1(client.Name));
        ASSERT_EQ(RunMariaDbClient(stock.Name(), script, true, client.Options), QString());
        EXPECT_EQ(DatabaseFingerprint(stock), data);
        const QString stockObjects = SchemaObjects(stock);
        EXPECT_EQ(stockObjects == objects, client.SameObjects) << FirstDifference(stockObjects, objects).toStdString();
    }
}

// A backup runs anywhere: the server's definitions name the source database (a sequence default
// always, a view when its author did), and a view calls a function, which must exist before it.
// With the source gone, the script restores into a database of another name, by Vaultrix and by
// the stock client, and every default, trigger and view works on the new database's own objects.
// Tables whose every column the server computes still have rows: each comes back as "()", and the
// manifest, the offline check and the read-back count them.
TEST_F(TRoundTripTest, RowsOfTablesWithOnlyComputedColumnsComeBack)
{
    Db.Exec(QStringLiteral("CREATE TABLE all_innodb (a INT AS (0) VIRTUAL, b INT AS (1) STORED) ENGINE=InnoDB;"
                           "CREATE TABLE all_myisam (a INT AS (0) VIRTUAL, b INT AS (1) STORED) ENGINE=MyISAM;"
                           "CREATE TABLE mostly (id INT, a INT AS (id * 2) VIRTUAL, b INT AS (id + 1) STORED);"
                           "INSERT INTO all_innodb VALUES (), ();"
                           "INSERT INTO all_myisam VALUES (), (), ();"
                           "INSERT INTO mostly (id) VALUES (1), (2)"));
    GetConnectionWorker()->GetConnectionParameters();
    const QString script = Path(QStringLiteral("computed.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, GetConnectionWorker()->GetTableNameList()))
        << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    const QByteArray text = ReadFile(script);
    EXPECT_TRUE(text.contains("INSERT INTO `all_myisam` VALUES (),\r\n(),\r\n();\r\n")) << text.toStdString();
    const TScriptCheck check = CheckScriptFile(script);
    ASSERT_EQ(check.State, TScriptState::Complete) << check.Fault.toStdString();
    EXPECT_EQ(check.Rows, 7);
    for (const TManifestTable &table : check.Manifest.Tables) {
        const TTableContent content = ReadTableContent(*GetConnectionWorker()->Connection(), table.Name);
        EXPECT_EQ(content.Rows, table.Rows) << table.Name.toStdString();
        EXPECT_EQ(content.Hash.ToHex(), table.Hash) << table.Name.toStdString();
    }

    const QString rows = QStringLiteral("2 3 2");
    const QString count = QStringLiteral("SELECT CONCAT_WS(' ', (SELECT COUNT(*) FROM all_innodb), (SELECT COUNT(*) "
                                         "FROM all_myisam), (SELECT COUNT(*) FROM mostly WHERE b = id + 1))");
    {
        SCOPED_TRACE("Vaultrix");
        TScratchDatabase restored(QStringLiteral("computed"));
        RestoreWithVaultrix(restored, script);
        EXPECT_EQ(restored.Rows(count), rows);
    }
    {
        SCOPED_TRACE("stock client");
        TScratchDatabase stock(QStringLiteral("compstock"));
        ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
        EXPECT_EQ(stock.Rows(count), rows);
    }
}

TEST_F(TRoundTripTest, BackupRestoresIntoAnotherDatabaseWithTheSourceGone)
{
    const QString source = QuoteIdentifier(Db.Name());
    Db.Exec(QStringLiteral("CREATE SEQUENCE s NOCACHE;"
                           "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2;"
                           "CREATE TABLE t (id INT NOT NULL PRIMARY KEY DEFAULT NEXTVAL(%1.s), a INT,"
                           " CONSTRAINT a_positive CHECK (a >= 0));"
                           "CREATE TRIGGER t_twice BEFORE INSERT ON t FOR EACH ROW SET NEW.a = twice(NEW.a);"
                           "INSERT INTO t (a) VALUES (1), (2), (3);"
                           "CREATE VIEW v_plain AS SELECT id, twice(a) AS aa FROM t;"
                           "CREATE VIEW v_named AS SELECT %1.t.id, %1.twice(%1.t.a) AS aa FROM %1.t")
                .arg(source));
    GetConnectionWorker()->GetConnectionParameters();
    Engine.SetIncludeRoutines(true);
    const QString script = Path(QStringLiteral("portable.sql"));
    ASSERT_TRUE(Engine.CreateBackup(script, GetConnectionWorker()->GetTableNameList()))
        << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    const QByteArray text = ReadFile(script);
    EXPECT_FALSE(text.contains(Db.Name().toUtf8())) << text.toStdString();
    // The view that calls the function comes after it.
    EXPECT_LT(text.indexOf("FUNCTION `twice`"), text.indexOf("VIEW `v_named`"));
    Db.Exec(QStringLiteral("DROP DATABASE %1").arg(source));

    const auto check = [](TScratchDatabase &ARestored) {
        // A row inserted now numbers from the restored sequence and runs through the restored trigger.
        ARestored.Exec(QStringLiteral("INSERT INTO t (a) VALUES (10)"));
        const QString rows = QStringLiteral("1\t4\n2\t8\n3\t12\n4\t40");
        EXPECT_EQ(ARestored.Rows(QStringLiteral("SELECT id, aa FROM v_plain ORDER BY id")), rows);
        EXPECT_EQ(ARestored.Rows(QStringLiteral("SELECT id, aa FROM v_named ORDER BY id")), rows);
        EXPECT_EQ(ARestored.Rows(QStringLiteral("SELECT NEXTVAL(s)")), QStringLiteral("5"));
    };
    {
        SCOPED_TRACE("Vaultrix");
        TScratchDatabase restored(QStringLiteral("portable"));
        RestoreWithVaultrix(restored, script);
        check(restored);
    }
    {
        SCOPED_TRACE("stock client");
        TScratchDatabase stock(QStringLiteral("portstock"));
        ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
        check(stock);
    }
}

/*
 * Checks that scripts written by mariadb-dump and by TVaultrix restore through RestoreWithVaultrix
 * into a scratch database with the same result as a reference. The first two tests dump a source
 * with mariadb-dump and confirm the file still shows the syntax under test. They then compare the
 * restore with what the stock client builds from the same file, by database fingerprint or by SHOW
 * CREATE text. The third backs up a table with hostile names and values through TVaultrix on the
 * shared connection worker and compares names, hex values and the table definition after the
 * restore.
 */
#include "FidelityFixture.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uVaultrix.h"

// A script written by mariadb-dump with its default options: comment lines, conditional comments,
// LOCK TABLES, multi-line CREATE TABLE and INSERT statements, a view through its stand-in table.
TEST(TRestorerDumpTest, MariaDbDumpScriptRestoresWithEqualData)
{
    TScratchDatabase source(QStringLiteral("dumpsrc"));
    LoadFidelityFixture(source);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("dump.sql"));
    ASSERT_EQ(RunMariaDbDump(source.Name(), script), QString());
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dump = file.readAll();
    // Each fragment is syntax the restore must handle; if mariadb-dump stops writing one, the test
    // fails instead of passing without covering it.
    for (const char *feature :
         {"\n-- Dumping data for table", "\n/*!40101 SET NAMES utf8mb4 */;\n", "\nLOCK TABLES `",
          "\nCREATE TABLE `t_text` (\n", "\n/*!50001 CREATE VIEW", "\nINSERT INTO `t_many` VALUES\n"})
        EXPECT_TRUE(dump.contains(feature)) << "the dump no longer shows " << feature;

    TScratchDatabase target(QStringLiteral("dumpdst"));
    RestoreWithVaultrix(target, script);
    // mariadb-dump writes FLOAT with six digits, so the reference is what the stock client makes of
    // the same script, not the source.
    TScratchDatabase stock(QStringLiteral("dumpstock"));
    ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
    // FirstDifference gives an empty string when the two fingerprints agree.
    EXPECT_EQ(FirstDifference(DatabaseFingerprint(target), DatabaseFingerprint(stock)), QString());
}

namespace {
// SHOW CREATE of an object without the time stamp that only SHOW CREATE TRIGGER gives.
QString ShowCreate(TScratchDatabase &ADatabase, const QString &AKind, const QString &AName)
{
    // Rows joins columns with tabs, and both names are quoted so odd names survive.
    QString text = ADatabase.Rows(
        QStringLiteral("SHOW CREATE %1 %2.%3").arg(AKind, QuoteIdentifier(ADatabase.Name()), QuoteIdentifier(AName)));
    // section(tab, 0, -2) keeps every field but the last; for example "a\tb\tc" becomes "a\tb".
    if (AKind == QLatin1String("TRIGGER"))
        text = text.section(QLatin1Char('\t'), 0, -2);
    return text;
}
} // namespace

// mariadb-dump writes stored programs between DELIMITER ;; lines; their bodies hold ";" on lines of
// their own. The restore must give what the stock client gives from the same script.
TEST(TRestorerDumpTest, StoredProgramsOfAMariaDbDumpScriptRestoreAsWithTheStockClient)
{
    TScratchDatabase source(QStringLiteral("progsrc"));
    source.Exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))"));
    source.Exec(QStringLiteral("CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, note VARCHAR(40))"));
    // The bodies put ';' inside strings and at the end of each inner statement, so only correct
    // DELIMITER ;; handling splits them right.
    source.Exec(QStringLiteral("CREATE TRIGGER t_ai AFTER INSERT ON t FOR EACH ROW\nBEGIN\n"
                               "  INSERT INTO audit (note) VALUES (CONCAT('new;', NEW.v));\n"
                               "  INSERT INTO audit (note) VALUES ('second');\nEND"));
    source.Exec(QStringLiteral("CREATE PROCEDURE p_count(n INT)\nBEGIN\n  DECLARE i INT DEFAULT 0;\n"
                               "  WHILE i < n DO\n    SET i = i + 1;\n  END WHILE;\n  SELECT i;\nEND"));
    source.Exec(QStringLiteral("CREATE FUNCTION f_twice(x INT) RETURNS INT DETERMINISTIC\nBEGIN\n"
                               "  DECLARE y INT;\n  SET y = x * 2; -- a comment; with a delimiter\n  RETURN y;\nEND"));
    // A future start and DISABLE keep the event from firing during the test, so every audit row
    // comes from the trigger.
    source.Exec(QStringLiteral("CREATE EVENT e_tick ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE "
                               "DO\nBEGIN\n  INSERT INTO audit (note) VALUES ('tick;');\n"
                               "  DELETE FROM audit WHERE note = 'x';\nEND"));
    // Two inserts fire t_ai twice, two audit rows each, which gives the 4 counted after the
    // restore.
    source.Exec(QStringLiteral("INSERT INTO t VALUES (1, 'a'), (2, 'b;c')"));

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("programs.sql"));
    ASSERT_EQ(RunMariaDbDump(source.Name(), script,
                             {QStringLiteral("--triggers"), QStringLiteral("--routines"), QStringLiteral("--events")}),
              QString());
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray dump = file.readAll();
    for (const char *feature : {"\nDELIMITER ;;\n", "\nDELIMITER ;\n", "\nBEGIN\n", "  SET i = i + 1;\n"})
        EXPECT_TRUE(dump.contains(feature)) << "the dump no longer shows " << feature;

    TScratchDatabase target(QStringLiteral("progdst"));
    RestoreWithVaultrix(target, script);
    TScratchDatabase stock(QStringLiteral("progstock"));
    ASSERT_EQ(RunMariaDbClient(stock.Name(), script), QString());
    const QStringList objects[] = {{QStringLiteral("TRIGGER"), QStringLiteral("t_ai")},
                                   {QStringLiteral("PROCEDURE"), QStringLiteral("p_count")},
                                   {QStringLiteral("FUNCTION"), QStringLiteral("f_twice")},
                                   {QStringLiteral("EVENT"), QStringLiteral("e_tick")}};
    for (const QStringList &object : objects) {
        SCOPED_TRACE(object.join(QLatin1Char(' ')).toStdString());
        const QString restored = ShowCreate(target, object[0], object[1]);
        // A body without BEGIN would mean the restore cut the program at its first inner ';'.
        EXPECT_TRUE(restored.contains(QLatin1String("BEGIN"))) << restored.toStdString();
        EXPECT_EQ(restored, ShowCreate(source, object[0], object[1]));
        // The stock client drops comments from what it sends; the restore keeps the body as dumped.
        if (object[1] != QLatin1String("f_twice")) {
            EXPECT_EQ(restored, ShowCreate(stock, object[0], object[1]));
        }
    }
    // Both tables must match the stock client row for row, audit ids included.
    for (const char *select : {"SELECT * FROM t ORDER BY id", "SELECT * FROM audit ORDER BY id"})
        EXPECT_EQ(target.Rows(QString::fromLatin1(select)), stock.Rows(QString::fromLatin1(select)));
    EXPECT_EQ(target.Rows(QStringLiteral("SELECT COUNT(*) FROM audit")), QStringLiteral("4"));
    // The restored trigger works.
    target.Exec(QStringLiteral("INSERT INTO t VALUES (3, 'z')"));
    // One more insert fires the restored trigger: 4 + 2 = 6 audit rows.
    EXPECT_EQ(target.Rows(QStringLiteral("SELECT COUNT(*) FROM audit")), QStringLiteral("6"));
}

// Names and values that hold a line break, ";" and a statement of their own come back as they were,
// and nothing in them runs.
TEST(TRestorerDumpTest, HostileNamesAndValuesRoundTripThroughVaultrix)
{
    TScratchDatabase source(QStringLiteral("hostilesrc"));
    // Each name ends a statement with ';' and a line break and then holds a CREATE of its own; if
    // that text ran, a table named pwned would appear.
    const QString table = QStringLiteral("e;\nCREATE TABLE pwned (i int);\nx");
    const QString column = QStringLiteral("c;\nCREATE TABLE pwned2 (i int);\nz");
    source.Exec(QStringLiteral("CREATE TABLE %1 (id INT PRIMARY KEY, %2 TEXT COMMENT 'note;\\nDROP TABLE x;\\n', "
                               "`plain` VARCHAR(60))")
                    .arg(QuoteIdentifier(table), QuoteIdentifier(column)));
    // The values hold escaped quotes, a line comment, a block comment and backslashes, where a
    // splitter that ignores quoting would end a statement early.
    source.Exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'v;\\nCREATE TABLE pwned3 (i int);\\n', 'a'';\\n-- b;'), "
                               "(2, '/* ; */ \\\\'';', '\\\"x;\\\"')")
                    .arg(QuoteIdentifier(table)));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString script = dir.filePath(QStringLiteral("hostile.sql"));
    {
        auto profile = source.MakeProfile();
        GetConnectionWorker()->SetConnectionInfoItem(profile.get());
        TVaultrix backup(GetConnectionWorker());
        EXPECT_TRUE(backup.CreateBackup(script, {table})) << backup.ErrorList().join(QLatin1Char('\n')).toStdString();
        GetConnectionWorker()->Connection()->Close();
        GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    }
    TScratchDatabase target(QStringLiteral("hostiledst"));
    RestoreWithVaultrix(target, script);
    EXPECT_EQ(target.Rows(QStringLiteral("SHOW TABLES")), source.Rows(QStringLiteral("SHOW TABLES")));
    // The count covers every schema on the server, not only the target.
    EXPECT_EQ(target.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_NAME LIKE "
                                         "'pwned%'")),
              QStringLiteral("0"));
    // HEX makes the comparison byte-exact, so line breaks and quotes in values cannot blur the row
    // text.
    const QString select = QStringLiteral("SELECT id, HEX(%1), HEX(`plain`) FROM %2.%3 ORDER BY id");
    const QString sourceRows =
        source.Rows(select.arg(QuoteIdentifier(column), QuoteIdentifier(source.Name()), QuoteIdentifier(table)));
    // Two rows give exactly one line break between them.
    EXPECT_EQ(sourceRows.count(QLatin1Char('\n')), 1);
    EXPECT_EQ(target.Rows(select.arg(QuoteIdentifier(column), QuoteIdentifier(target.Name()), QuoteIdentifier(table))),
              sourceRows);
    const QString show = QStringLiteral("SHOW CREATE TABLE %1.") + QuoteIdentifier(table);
    EXPECT_EQ(target.Rows(show.arg(QuoteIdentifier(target.Name()))),
              source.Rows(show.arg(QuoteIdentifier(source.Name()))));
}

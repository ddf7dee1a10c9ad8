#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestoreLanes.h"
#include "uRestorer.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
using TKind = TStatementInfo::TKind;

// What the restore reads from the head of a statement decides whether two connections may share it.
TEST(TInspectStatementTest, ReadsWhatDecidesTheRoute)
{
    struct TCase
    {
        const char *Statement;
        TKind Kind;
        const char *Table;
        bool Plain;
        bool ReadsTables;
    };
    const TCase cases[] = {
        {"INSERT INTO `big` ( `id`, `v`)\nVALUES ('1', 'a'),\n('2', 'b')", TKind::Rows, "big", true, false},
        {"INSERT INTO big VALUES (1,'x')", TKind::Rows, "big", true, false},
        {"insert into `odd``name` (a) value (1)", TKind::Rows, "odd`name", true, false},
        {"INSERT INTO db.t (a) VALUES (1)", TKind::Rows, "db.t", true, false},
        {"INSERT IGNORE INTO t VALUES (1)", TKind::Rows, "t", false, false},
        {"REPLACE INTO t VALUES (1)", TKind::Rows, "t", false, false},
        {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = 2", TKind::Rows, "t", false, false},
        {"INSERT INTO t SELECT * FROM u", TKind::Rows, "t", false, true},
        {"INSERT INTO t (a) (SELECT a FROM u)", TKind::Rows, "t", false, true},
        {"INSERT INTO t VALUES ((SELECT MAX(a) FROM u))", TKind::Rows, "t", false, true},
        {"INSERT INTO t SET a = 1", TKind::Rows, "t", false, false},
        // Words inside quoted text are data; a backslash escapes a quote, two backslashes do not.
        {"INSERT INTO t VALUES ('select it''s', \"on duplicate\", 'a\\'b', 0x53454C454354)", TKind::Rows, "t", true,
         false},
        {"INSERT INTO t VALUES ('a\\\\', (SELECT 1))", TKind::Rows, "t", false, true},
        {"/* note */ INSERT INTO t VALUES (1)", TKind::Rows, "t", true, false},
        {"SET NAMES utf8mb4", TKind::Session, "", false, false},
        {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE */", TKind::Session, "", false, false},
        {"USE `shop`", TKind::Session, "", false, false},
        {"CREATE TABLE `t` (\n  `id` int NOT NULL,\n  PRIMARY KEY (`id`)\n)", TKind::Schema, "t", false, false},
        {"DROP TABLE IF EXISTS `t`", TKind::Schema, "t", false, false},
        {"DROP TABLE a, b", TKind::Schema, "", false, false},
        {"ALTER TABLE t ADD KEY (a)", TKind::Schema, "", false, false},
        {"CREATE TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @n = 1", TKind::Other, "", false, false},
        {"CREATE DEFINER=`root`@`localhost` TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @n = 1", TKind::Other, "",
         false, false},
        {"CREATE TEMPORARY TABLE t (a int)", TKind::Other, "", false, false},
        {"CREATE FUNCTION f() RETURNS int RETURN 1", TKind::Other, "", false, false},
        {"LOCK TABLES `t` WRITE", TKind::Lock, "", false, false},
        {"UNLOCK TABLES", TKind::Unlock, "", false, false},
        {"SELECT 1", TKind::Other, "", false, false},
        {"CALL p()", TKind::Other, "", false, false},
        {"DELETE FROM t", TKind::Other, "", false, false},
    };
    for (const TCase &c : cases) {
        const TStatementInfo info = InspectStatement(c.Statement);
        EXPECT_EQ(info.Kind, c.Kind) << c.Statement;
        EXPECT_EQ(info.Table, QByteArray(c.Table)) << c.Statement;
        EXPECT_EQ(info.PlainInsert, c.Plain) << c.Statement;
        EXPECT_EQ(info.ReadsTables, c.ReadsTables) << c.Statement;
    }

    const TStatementInfo keyed = InspectStatement("CREATE TABLE t (id int AUTO_INCREMENT, PRIMARY KEY (id))");
    EXPECT_TRUE(keyed.CreatesTable && keyed.PrimaryKey && keyed.AutoIncrement);
    const TStatementInfo heap = InspectStatement("CREATE TABLE IF NOT EXISTS `h` (a int)");
    EXPECT_TRUE(heap.CreatesTable && !heap.PrimaryKey && !heap.AutoIncrement);
    EXPECT_EQ(heap.Table, QByteArray("h"));
    EXPECT_FALSE(InspectStatement("CREATE TABLE t LIKE u").CreatesTable);
    EXPECT_FALSE(InspectStatement("CREATE TABLE t (a int PRIMARY KEY) SELECT 1 AS a").CreatesTable);
    EXPECT_TRUE(InspectStatement("INSERT INTO t VALUES (DEFAULT, 'a')").MayNumber);
    EXPECT_TRUE(InspectStatement("INSERT INTO t VALUES (null, 'a')").MayNumber);
    EXPECT_FALSE(InspectStatement("INSERT INTO t VALUES (1, 'a')").MayNumber);
    EXPECT_FALSE(InspectStatement("INSERT INTO t VALUES (1, 'null and default')").MayNumber);
    EXPECT_TRUE(InspectStatement("SET autocommit = 0").Transactions);
    EXPECT_TRUE(InspectStatement("/*!40101 SET AUTOCOMMIT=0 */").Transactions);
}

// Rows of a table in statements of APerStatement rows each, values from AFirst on.
QByteArray Rows(const char *ATable, const char *AColumns, int AStatements, int APerStatement,
                const std::function<QByteArray(int)> &ARow)
{
    QByteArray text;
    int n = 0;
    for (int s = 0; s < AStatements; ++s) {
        text += QByteArray("INSERT INTO `") + ATable + "` ( " + AColumns + ")\nVALUES ";
        for (int r = 0; r < APerStatement; ++r, ++n)
            text += ARow(n) + (r + 1 < APerStatement ? ",\n" : ";\n");
    }
    return text + "\n";
}

// A script in the shape of a backup (foreign key checks off), with every kind of table the two
// connections treat differently: keyed tables whose rows may go either way, a table without a
// key and a numbering table whose rows must keep their order, INSERT IGNORE with duplicates
// across statements, a failing statement, session variables set between statements, a statement
// too long for the second connection, and a trigger after which the first connection goes on alone.
QByteArray MixedScript()
{
    QByteArray script = "SET NAMES utf8mb4;\nSET FOREIGN_KEY_CHECKS=0;\nSET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\n"
                        "SET time_zone = '+00:00';\n\n";
    script += "DROP TABLE IF EXISTS `lanes`;\n\nCREATE TABLE `lanes` (\n  `id` int NOT NULL,\n"
              "  `who` bigint DEFAULT (CONNECTION_ID()),\n  PRIMARY KEY (`id`)\n);\n\n";
    script += Rows("lanes", "`id`", 200, 20, [](int n) { return "('" + QByteArray::number(n) + "')"; });
    script += "DROP TABLE IF EXISTS `keyed`;\n\nCREATE TABLE `keyed` (\n  `id` int NOT NULL,\n  `v` text,\n"
              "  `tag` varchar(20) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n\n";
    script += "SET @tag = 'first';\n";
    script += Rows("keyed", "`id`, `v`, `tag`", 60, 25, [](int n) {
        return "('" + QByteArray::number(n) + "', 'it''s \\\\ ; line " + QByteArray::number(n) + " Grüße', @tag)";
    });
    // A duplicate key inside one statement: that statement fails alone, whichever connection runs it.
    script += "INSERT INTO `keyed` ( `id`, `v`, `tag`)\nVALUES ('100000', 'dup', 'x'),\n('100000', 'dup', 'x');\n";
    script += "SET @tag = 'second';\n";
    script += Rows("keyed", "`id`, `v`, `tag`", 60, 25,
                   [](int n) { return "('" + QByteArray::number(50000 + n) + "', DEFAULT, @tag)"; });
    // Not a plain insert: it must come after the row it leaves alone, whichever connection ran that.
    script += "INSERT IGNORE INTO `keyed` VALUES ('5', 'ignored', 'x');\n";
    // Longer than the second connection holds: the first runs it alone.
    script += "DROP TABLE IF EXISTS `large`;\n\nCREATE TABLE `large` (\n  `id` int NOT NULL,\n  `v` longtext,\n"
              "  PRIMARY KEY (`id`)\n);\n\n";
    script += "INSERT INTO `large` ( `id`, `v`)\nVALUES ('1', '" + QByteArray(9 << 20, 'a') + "'),\n('2', '" +
              QByteArray(9 << 20, 'b') + "');\n";
    script += Rows("large", "`id`, `v`", 20, 5, [](int n) { return "('" + QByteArray::number(10 + n) + "', 'c')"; });
    script += "DROP TABLE IF EXISTS `heap`;\n\nCREATE TABLE `heap` (\n  `v` varchar(20) DEFAULT NULL\n);\n\n";
    script += Rows("heap", "`v`", 80, 10, [](int n) { return "('h" + QByteArray::number(n) + "')"; });
    script += "DROP TABLE IF EXISTS `numbered`;\n\nCREATE TABLE `numbered` (\n  `id` int NOT NULL AUTO_INCREMENT,\n"
              "  `v` varchar(20) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n\n";
    script += Rows("numbered", "`id`, `v`", 80, 10, [](int n) { return "(NULL, 'n" + QByteArray::number(n) + "')"; });
    script += "DROP TABLE IF EXISTS `firsts`;\n\nCREATE TABLE `firsts` (\n  `id` int NOT NULL,\n"
              "  `v` varchar(20) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n\n";
    for (int s = 0; s < 40; ++s)
        script += "INSERT IGNORE INTO `firsts` VALUES ('" + QByteArray::number(s % 7) + "', 's" +
                  QByteArray::number(s) + "');\n";
    script += "DROP TABLE IF EXISTS `audit`;\nCREATE TABLE `audit` (`id` int NOT NULL AUTO_INCREMENT PRIMARY KEY, "
              "`v` varchar(30));\n";
    script += "CREATE TRIGGER `keyed_audit` AFTER INSERT ON `keyed` FOR EACH ROW INSERT INTO `audit` (`v`) "
              "VALUES (CONCAT('k', NEW.`id`));\n";
    script += Rows("keyed", "`id`, `v`, `tag`", 20, 5,
                   [](int n) { return "('" + QByteArray::number(90000 + n) + "', 'late', 'third')"; });
    return script;
}

// What a restored database holds: every table's checksum and, where the server keeps the rows in
// the order they came, that order.
QString Contents(TScratchDatabase &ADb)
{
    QString text;
    for (const char *table : {"keyed", "large", "heap", "numbered", "firsts", "audit"})
        text +=
            ADb.Rows(QStringLiteral("CHECKSUM TABLE `%1`").arg(QLatin1String(table))).section(QLatin1Char('\t'), 1) +
            QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(v SEPARATOR ',') FROM heap")) + QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(id, '=', v ORDER BY id) FROM numbered")) + QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(id, '=', v ORDER BY id) FROM firsts")) + QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT tag) FROM keyed"));
    return text;
}

struct TRun
{
    bool Result = false;
    QStringList Errors;
    int LineReached = 0;
    QList<int> Progress;
};

TRun Restore(TScratchDatabase &ADb, const QString &AScript, int AConnections,
             const std::function<void(TRestorer &, int)> &AOnProgress = nullptr)
{
    auto profile = ADb.MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    TRestorer restorer(GetConnectionWorker());
    restorer.SetConnections(AConnections);
    TRun run;
    restorer.SetOnProgress([&](int ALine) {
        run.Progress << ALine;
        if (AOnProgress)
            AOnProgress(restorer, ALine);
    });
    run.Result = restorer.CreateRestore(AScript);
    run.Errors = restorer.ErrorList();
    run.LineReached = restorer.LineReached();
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    return run;
}

class TTwoConnectionsTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QTemporaryDir FDir;
};
} // namespace

// The same script restored on one connection and on two leaves the same data, the same errors
// with the same lines, and the same end; on two, the rows really went both ways.
TEST_F(TTwoConnectionsTest, RestoreTheSameAsOneConnection)
{
    const QString script = WriteTestFile(FDir, QStringLiteral("mixed.sql"), MixedScript());
    TScratchDatabase one(QStringLiteral("lanes_one"));
    TScratchDatabase two(QStringLiteral("lanes_two"));
    const TRun single = Restore(one, script, 1);
    const TRun pair = Restore(two, script, 2);

    EXPECT_FALSE(single.Result);
    ASSERT_EQ(single.Errors.size(), 1) << single.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(single.Errors[0].startsWith(QLatin1String("Duplicate entry '100000'")))
        << single.Errors[0].toStdString();
    EXPECT_EQ(pair.Result, single.Result);
    EXPECT_EQ(pair.Errors, single.Errors);
    EXPECT_EQ(pair.LineReached, single.LineReached);
    EXPECT_EQ(pair.Progress.last(), single.Progress.last());
    EXPECT_TRUE(std::is_sorted(pair.Progress.begin(), pair.Progress.end()));

    const QString contents = Contents(one);
    EXPECT_EQ(Contents(two), contents);
    // 1,500 + 1,500 + 100 keyed rows, tagged by the session variable of their part of the script.
    EXPECT_TRUE(contents.endsWith(QLatin1String("3100\t3"))) << contents.toStdString();
    EXPECT_EQ(one.Rows(QStringLiteral("SELECT COUNT(*) FROM audit")), QStringLiteral("100"));
    EXPECT_EQ(one.Rows(QStringLiteral("SELECT COUNT(DISTINCT who) FROM lanes")), QStringLiteral("1"));
    EXPECT_EQ(two.Rows(QStringLiteral("SELECT COUNT(DISTINCT who) FROM lanes")), QStringLiteral("2"));
}

// A cancel stops both connections at their next statement: what ran stays whole, nothing half.
TEST_F(TTwoConnectionsTest, CancelStopsBothConnections)
{
    QByteArray text = "SET FOREIGN_KEY_CHECKS=0;\nCREATE TABLE `t` (`id` int NOT NULL, PRIMARY KEY (`id`));\n";
    text += Rows("t", "`id`", 400, 50, [](int n) { return "('" + QByteArray::number(n) + "')"; });
    const QString script = WriteTestFile(FDir, QStringLiteral("cancel.sql"), text);
    TScratchDatabase db(QStringLiteral("lanes_cancel"));
    const TRun run = Restore(db, script, 2, [](TRestorer &ARestorer, int ALine) {
        if (ALine >= 5000)
            ARestorer.OnCancelRestore(nullptr);
    });
    EXPECT_FALSE(run.Result);
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
    // The end of the furthest statement run: at most a statement (51 lines) before the cancel.
    EXPECT_GE(run.LineReached, 5000 - 51);
    EXPECT_LT(run.LineReached, 20000);
    const int rows = db.Rows(QStringLiteral("SELECT COUNT(*) FROM t")).toInt();
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 20000);
    EXPECT_EQ(rows % 50, 0) << rows;
}

// The second connection killed from outside ends the run with the one line of a lost connection.
TEST_F(TTwoConnectionsTest, LostSecondConnectionEndsTheRun)
{
    QByteArray text = "SET FOREIGN_KEY_CHECKS=0;\nCREATE TABLE `t` (`id` int NOT NULL, PRIMARY KEY (`id`));\n";
    text += Rows("t", "`id`", 400, 50, [](int n) { return "('" + QByteArray::number(n) + "')"; });
    const QString script = WriteTestFile(FDir, QStringLiteral("lost.sql"), text);
    TScratchDatabase db(QStringLiteral("lanes_lost"));
    bool killed = false;
    const TRun run = Restore(db, script, 2, [&](TRestorer &, int ALine) {
        if (killed || ALine < 2000)
            return;
        killed = true;
        const QString id = db.Rows(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                                                  "AND ID NOT IN (%2, CONNECTION_ID())")
                                       .arg(db.Name())
                                       .arg(GetConnectionWorker()->Connection()->ServerThreadId()));
        ASSERT_FALSE(id.isEmpty());
        db.Exec(QStringLiteral("KILL CONNECTION ") + id);
    });
    ASSERT_TRUE(killed);
    EXPECT_FALSE(run.Result);
    ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(run.Errors[0].startsWith(QLatin1String("The connection to the server was lost at line ")))
        << run.Errors[0].toStdString();
    EXPECT_LT(run.LineReached, 20000);
}

// Where the order of rows may matter beyond what the script shows, one connection runs them all:
// with foreign key checks on, and in a database whose triggers could write other tables.
TEST_F(TTwoConnectionsTest, OneConnectionWhereTheOrderMayMatter)
{
    const QByteArray rows = "DROP TABLE IF EXISTS `lanes`;\nCREATE TABLE `lanes` (\n  `id` int NOT NULL,\n"
                            "  `who` bigint DEFAULT (CONNECTION_ID()),\n  PRIMARY KEY (`id`)\n);\n" +
                            Rows("lanes", "`id`", 400, 20, [](int n) { return "('" + QByteArray::number(n) + "')"; });
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        bool Trigger;
        const char *Connections;
    };
    const TCase cases[] = {
        {"foreign key checks off", "SET FOREIGN_KEY_CHECKS=0;\n" + rows, false, "2"},
        {"foreign key checks on", rows, false, "1"},
        {"a trigger in the database", "SET FOREIGN_KEY_CHECKS=0;\n" + rows, true, "1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDatabase db(QStringLiteral("lanes_order"));
        if (c.Trigger)
            db.Exec(QStringLiteral("CREATE TABLE other (a int); CREATE TABLE seen (a int); CREATE TRIGGER other_seen "
                                   "AFTER INSERT ON other FOR EACH ROW INSERT INTO seen VALUES (NEW.a)"));
        const TRun run = Restore(db, WriteTestFile(FDir, QStringLiteral("order.sql"), c.Script), 2);
        EXPECT_TRUE(run.Result) << run.Errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT who) FROM lanes")),
                  QStringLiteral("8000\t") + QLatin1String(c.Connections));
    }
}

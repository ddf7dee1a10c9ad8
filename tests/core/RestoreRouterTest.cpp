/*
 * Tests how a restore splits a script over two connections. ClassifyStatement reads a statement's
 * text into a TStatementClass: its kind, its table and flags for what it reads beyond itself.
 * TRestoreRouter::Route takes that class together with the statement's index, its line and the
 * per-lane counts of statements run. It returns a TRouteStep of action, lane, barrier flag and
 * message. The router keeps state from earlier statements, such as foreign key checks, locks and
 * the chosen database, so statements must be routed in script order. The Routes helper turns each
 * step into a short token, so every case compares one line of routes.
 */
#include "TestPrinters.h"

#include "uRestoreRouter.h"
#include "uStatementClassifier.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
using TKind = TStatementClass::TKind;

// What the restore reads from a statement decides where it may run.
TEST(TStatementClassifierTest, ReadsWhatDecidesTheRoute)
{
    // Each row names the kind, the single table (empty when there are several or none, as for DROP
    // TABLE a, b) and two flags of one statement.
    struct TCase
    {
        const char *Statement;
        TKind Kind;
        const char *Table;
        // False whenever a statement reads beyond its own literals: other tables, user variables,
        // sequences, LAST_INSERT_ID or a user function; UNHEX, X'42', _binary and DEFAULT still
        // count as self-contained.
        bool SelfContained;
        // True only for INSERT ... VALUES with self-contained values; IGNORE, REPLACE, ON
        // DUPLICATE KEY UPDATE and the SET form each make it false.
        bool Plain;
    };
    // The C literal 'a\\\\' reaches the classifier as a, two backslashes and a closing quote; the
    // backslashes escape each other, so the text ends there and the (SELECT 1) after it is read as
    // code.
    const TCase cases[] = {
        {"INSERT INTO `big` ( `id`, `v`)\nVALUES ('1', 'a'),\n('2', 'b')", TKind::Rows, "big", true, true},
        {"insert into `odd``name` (a) value (1)", TKind::Rows, "odd`name", true, true},
        {"INSERT INTO t VALUES (1, UNHEX('41'), X'42', _binary 'c', -1.5e3, NULL, DEFAULT)", TKind::Rows, "t", true,
         true},
        {"INSERT IGNORE INTO t VALUES (1)", TKind::Rows, "t", true, false},
        {"REPLACE INTO t VALUES (1)", TKind::Rows, "t", true, false},
        {"INSERT INTO t VALUES (1) ON DUPLICATE KEY UPDATE a = VALUES(a)", TKind::Rows, "t", true, false},
        {"INSERT INTO t SET a = 1", TKind::Rows, "t", true, false},
        // Anything that reads beyond the row: other tables, variables, sequences, functions.
        {"INSERT INTO t SELECT * FROM u", TKind::Rows, "t", false, false},
        {"INSERT INTO t (a) (SELECT a FROM u)", TKind::Rows, "t", false, false},
        {"INSERT INTO t VALUES ((SELECT MAX(a) FROM u))", TKind::Rows, "t", false, false},
        {"INSERT INTO c VALUES (1, @pid, @n := @n + 1)", TKind::Rows, "c", false, false},
        {"INSERT INTO t VALUES (LAST_INSERT_ID())", TKind::Rows, "t", false, false},
        {"INSERT INTO t VALUES (NEXTVAL(sq))", TKind::Rows, "t", false, false},
        {"INSERT INTO t VALUES (NEXT VALUE FOR sq)", TKind::Rows, "t", false, false},
        {"INSERT INTO t VALUES (my_function(1))", TKind::Rows, "t", false, false},
        // Words inside quoted text are data; a backslash escapes a quote, two backslashes do not.
        {"INSERT INTO t VALUES ('select it''s @x', \"f(\", 'a\\'b nextval(s)')", TKind::Rows, "t", true, true},
        {"INSERT INTO t VALUES ('a\\\\', (SELECT 1))", TKind::Rows, "t", false, false},
        {"/* note */ INSERT INTO t VALUES (1)", TKind::Rows, "t", true, true},
        {"SET NAMES utf8mb4", TKind::Session, "", true, false},
        {"/*!40101 SET @OLD_SQL_MODE=@@SQL_MODE, SQL_MODE='NO_AUTO_VALUE_ON_ZERO' */", TKind::Session, "", true, false},
        {"SET @x := NEXTVAL(s)", TKind::Session, "", false, false},
        {"SET @pid = LAST_INSERT_ID()", TKind::Session, "", false, false},
        {"SET GLOBAL max_connections = 10", TKind::Other, "", false, false},
        {"SET STATEMENT max_statement_time=0 FOR INSERT INTO t VALUES (1)", TKind::Other, "", false, false},
        {"SET autocommit = 0", TKind::Transaction, "", false, false},
        {"/*!40101 SET AUTOCOMMIT=0 */", TKind::Transaction, "", false, false},
        {"START TRANSACTION", TKind::Transaction, "", false, false},
        {"USE `shop`", TKind::Use, "", false, false},
        {"CREATE TABLE `t` (\n  `id` int NOT NULL,\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB", TKind::CreateTable, "t",
         true, false},
        {"CREATE TABLE IF NOT EXISTS t (a int)", TKind::CreateTable, "t", false, false},
        {"CREATE TEMPORARY TABLE t (a int)", TKind::CreateTable, "t", false, false},
        {"CREATE TABLE t (a int PRIMARY KEY) SELECT 1 AS a", TKind::CreateTable, "t", false, false},
        {"CREATE TABLE t LIKE u", TKind::Other, "t", false, false},
        {"DROP TABLE IF EXISTS `t`", TKind::DropTable, "t", true, false},
        {"DROP TABLE a, b", TKind::Other, "", false, false},
        {"/*!40000 ALTER TABLE `t` DISABLE KEYS */", TKind::TableKeys, "t", true, false},
        {"ALTER TABLE t ADD KEY (a)", TKind::Other, "t", false, false},
        {"ALTER TABLE t RENAME TO u", TKind::Other, "", false, false},
        {"CREATE DEFINER=`root`@`localhost` TRIGGER tr AFTER INSERT ON t FOR EACH ROW SET @n = 1", TKind::Trigger, "t",
         false, false},
        {"CREATE ALGORITHM=UNDEFINED DEFINER=`a`@`%` SQL SECURITY DEFINER VIEW `v` AS select 1", TKind::Other, "v",
         false, false},
        {"LOCK TABLES `t` WRITE", TKind::Lock, "t", true, false},
        {"LOCK TABLES a WRITE, b READ", TKind::Lock, "", false, false},
        {"UNLOCK TABLES", TKind::Unlock, "", false, false},
        {"CREATE DATABASE /*!32312 IF NOT EXISTS*/ `d9`", TKind::CreateDatabase, "", false, false},
        {"SELECT 1", TKind::Other, "", false, false},
    };
    // The trace names the statement, so a failing row is identified without an index.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Statement);
        const TStatementClass statement = ClassifyStatement(c.Statement);
        EXPECT_EQ(statement.Kind, c.Kind);
        EXPECT_EQ(statement.Table, QByteArray(c.Table));
        EXPECT_EQ(statement.SelfContained, c.SelfContained);
        EXPECT_EQ(statement.PlainInsert, c.Plain);
    }
    // A default of nextval(s) inside CREATE TABLE sets ReadsSequence alongside the key, numbering
    // and engine flags.
    const TStatementClass keyed =
        ClassifyStatement("CREATE TABLE t (id int AUTO_INCREMENT, b int DEFAULT nextval(s), PRIMARY KEY (id)) "
                          "ENGINE=InnoDB");
    EXPECT_TRUE(keyed.PrimaryKey && keyed.AutoIncrement && keyed.InnoDb && keyed.ReadsSequence);
    // The qualifier of a qualified table name is kept apart from the table name.
    EXPECT_EQ(ClassifyStatement("INSERT INTO db.t VALUES (1)").TableDatabase, QByteArray("db"));
    EXPECT_EQ(ClassifyStatement("USE `d9`").Database, QByteArray("d9"));
    // MayNumber follows a NULL value outside quotes; the same word inside a string does not count.
    EXPECT_TRUE(ClassifyStatement("INSERT INTO t VALUES (null, 'a')").MayNumber);
    EXPECT_FALSE(ClassifyStatement("INSERT INTO t VALUES (1, 'null and default')").MayNumber);
    // Each of these reads what the statement before it left behind: a row count, found rows,
    // warnings or diagnostics.
    for (const char *looksBack : {"INSERT INTO rc VALUES (ROW_COUNT())", "SET @r = FOUND_ROWS()", "SHOW WARNINGS",
                                  "GET DIAGNOSTICS @n = NUMBER"})
        EXPECT_TRUE(ClassifyStatement(looksBack).ReadsPrevious) << looksBack;
    EXPECT_FALSE(ClassifyStatement("INSERT INTO rc VALUES ('ROW_COUNT()')").ReadsPrevious);
    // Every name before a dot outside quotes is listed, database or alias alike: other from
    // other.t and b from b.c, which the router must then tell apart.
    EXPECT_EQ(ClassifyStatement("UPDATE other.t SET a = 1 WHERE b.c = 2").Qualifiers,
              (QList<QByteArray>{"other", "b"}));
}

// Routes a script statement by statement on two connections and writes each route down: "*" on
// every connection, "R<n>" on connection n beside the others, "B<n>" alone on connection n after
// everything before it, "skip" and "refuse". Each statement adds to its connection's load, so new
// tables go to the connection that has run the fewest statements.
QString Routes(const QList<QByteArray> &AStatements, TRestoreRouter::TSetup ASetup, bool AOwnScript = false)
{
    // The router is always built for two lanes here; a setup without a database gets staging as
    // the database the script goes into.
    ASetup.Lanes = 2;
    if (ASetup.Database.isEmpty())
        ASetup.Database = "staging";
    TRestoreRouter router(ASetup);
    // Own scripts may spread one table's rows over both lanes, as the backup test below shows.
    router.SetOwnScript(AOwnScript);
    // Statements placed on each lane so far, passed to Route so a new table can go to the lane
    // with fewer; only Run steps add to it, never broadcasts, skips or refusals.
    qint64 pending[TRouteStep::MaxLanes] = {};
    QStringList routes;
    for (qsizetype i = 0; i < AStatements.size(); ++i) {
        // The index and the line are both i, so a message from Route would report line i plus one.
        const TRouteStep step = router.Route(i, i, ClassifyStatement(AStatements[i]), pending);
        switch (step.Action) {
        case TRouteStep::TAction::Broadcast: routes << QStringLiteral("*"); break;
        case TRouteStep::TAction::Skip: routes << QStringLiteral("skip"); break;
        case TRouteStep::TAction::Refuse: routes << QStringLiteral("refuse"); break;
        case TRouteStep::TAction::Run: {
            // B marks a barrier, which waits for everything before it; R runs beside the other
            // lane.
            routes << (step.Barrier ? QStringLiteral("B") : QStringLiteral("R")) + QString::number(step.Lane);
            ++pending[step.Lane];
            break;
        }
        }
    }
    return routes.join(QLatin1Char(' '));
}

TEST(TRestoreRouterTest, TablesRunSideBySideAndAnythingElseRunsAlone)
{
    // Foreign key checks off is what lets tables run side by side; without it, as in the second
    // case, every statement runs as a barrier on lane 0.
    const QByteArray off = "SET FOREIGN_KEY_CHECKS=0";
    const QByteArray keyed = "CREATE TABLE a (id int PRIMARY KEY) ENGINE=InnoDB";
    struct TCase
    {
        const char *Name;
        QList<QByteArray> Script;
        const char *Routes;
    };
    // First case: the SET broadcasts, then CREATE a goes to lane 0 on a tie of 0 and 0, and CREATE
    // b goes to lane 1 because lane 0 has run 2. Later inserts follow their table's lane, and `B`
    // matches b regardless of case.
    const TCase cases[] = {
        {"tables side by side, each in order",
         {off, keyed, "INSERT INTO a VALUES (1)", "CREATE TABLE b (id int)", "INSERT INTO b VALUES (1)",
          "INSERT INTO a VALUES (2)", "INSERT INTO `B` VALUES (2)"},
         "* R0 R0 R1 R1 R0 R1"},
        {"foreign key checks on: one at a time", {keyed, "INSERT INTO a VALUES (1)"}, "B0 B0"},
        {"user variables and LAST_INSERT_ID",
         {off, keyed, "SET @pid = LAST_INSERT_ID()", "INSERT INTO a VALUES (@pid)", "INSERT INTO a VALUES (3)"},
         "* R0 B0 B0 R1"},
        {"a variable set on every connection may be read on every one",
         {off, "SET @mode = 'ANSI'", "SET sql_mode = @mode", "SET @n := 1 + 1", "SET sql_mode = @n", keyed},
         "* * * B0 B0 B0"},
        {"sequences, in values and in a default",
         {off, "CREATE TABLE s (id int DEFAULT NEXTVAL(sq))", "INSERT INTO s VALUES ()",
          "INSERT INTO a2 VALUES (NEXTVAL(sq))", "SET @x := NEXTVAL(sq)"},
         "* R0 B0 B0 B0"},
        {"SET STATEMENT, INSERT ... SELECT, IF NOT EXISTS",
         {off, keyed, "SET STATEMENT max_statement_time=0 FOR INSERT INTO a VALUES (1)", "INSERT INTO a SELECT 2",
          "CREATE TABLE IF NOT EXISTS b (id int)", "INSERT INTO b VALUES (1)"},
         "* R0 B0 B0 B0 B0"},
        {"a trigger makes its table run alone",
         {off, keyed, "CREATE TABLE b (n int)",
          "CREATE TRIGGER tr AFTER INSERT ON a FOR EACH ROW INSERT INTO b SELECT COUNT(*) FROM b",
          "INSERT INTO a VALUES (1)", "INSERT INTO b VALUES (1)"},
         "* R0 R1 B0 B0 R1"},
        // Under the lock a statement may read the session, which only the first connection has whole.
        {"LOCK TABLES goes to the first connection, which runs everything until UNLOCK TABLES",
         {off, keyed, "CREATE TABLE b (id int)", "LOCK TABLES `b` WRITE", "INSERT INTO b VALUES (1)",
          "INSERT INTO a VALUES (1)", "UNLOCK TABLES", "INSERT INTO a VALUES (2)", "INSERT INTO b VALUES (2)"},
         "* R0 R1 R0 R0 R0 R0 R0 R0"},
        {"the script's own transactions leave the rest to the first connection",
         {off, keyed, "CREATE TABLE b (id int)", "START TRANSACTION", "INSERT INTO b VALUES (1)", "COMMIT"},
         "* R0 R1 B0 R0 B0"},
        {"a statement not understood is a barrier, and tables may move after it",
         {off, keyed, "INSERT INTO a VALUES (1)", "DELETE FROM a WHERE id = 1", "CREATE TABLE b (id int)",
          "INSERT INTO a VALUES (2)"},
         "* R0 R0 B0 R1 R1"},
    };
    // An empty setup: no tables known on the server, no server databases, and staging as the
    // database.
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Routes(c.Script, {}), QString::fromLatin1(c.Routes));
    }
}

// Only our own backups may spread one table's rows, and only plain INSERTs into InnoDB with a key.
TEST(TRestoreRouterTest, OwnBackupsSpreadTheRowsOfKeyedTables)
{
    // The same script is routed as an own backup and as a foreign one, with an InnoDB table t and
    // a MyISAM table h.
    const QList<QByteArray> script = {"SET FOREIGN_KEY_CHECKS=0",
                                      "DROP TABLE IF EXISTS `t`",
                                      "CREATE TABLE `t` (`id` int NOT NULL, PRIMARY KEY (`id`)) ENGINE=InnoDB",
                                      "INSERT INTO `t` VALUES (1)",
                                      "INSERT INTO `t` VALUES (2)",
                                      "INSERT INTO `t` VALUES (3)",
                                      "INSERT IGNORE INTO `t` VALUES (3)",
                                      "CREATE TABLE `h` (`id` int NOT NULL, PRIMARY KEY (`id`)) ENGINE=MyISAM",
                                      "INSERT INTO `h` VALUES (1)",
                                      "INSERT INTO `h` VALUES (2)"};
    // Own backup: after DROP and CREATE, lane 0 has run 2, so rows 1 and 2 go to lane 1. Row 3
    // goes to lane 0 on a 2 to 2 tie, and INSERT IGNORE runs as a barrier. The MyISAM rows stay on
    // h's lane 1.
    EXPECT_EQ(Routes(script, {}, true), QStringLiteral("* R0 R0 R1 R1 R0 B0 R1 R1 R1"));
    // Not an own backup: all of t, including INSERT IGNORE, stays on lane 0 beside the others, and
    // h goes to lane 1.
    EXPECT_EQ(Routes(script, {}, false), QStringLiteral("* R0 R0 R0 R0 R0 R0 R1 R1 R1"));
}

TEST(TRestoreRouterTest, TablesThatExistAlreadyKeepWhatTheServerSaid)
{
    TRestoreRouter::TSetup setup;
    setup.Tables.insert("plain", TTableFacts{});
    // Facts for tables the server already has: plain keeps the default facts and runs beside
    // others, while watched, with its first fact set, runs alone.
    setup.Tables.insert("watched", TTableFacts{true, false, false});
    // A table neither known nor created by the script runs alone, and so does a CREATE TABLE for a
    // table the server already has.
    EXPECT_EQ(Routes({"SET FOREIGN_KEY_CHECKS=0", "INSERT INTO plain VALUES (1)", "INSERT INTO watched VALUES (1)",
                      "INSERT INTO missing VALUES (1)", "CREATE TABLE plain (a int)"},
                     setup),
              QStringLiteral("* R0 B0 B0 B0"));
}

// A script of one database of its own goes into the chosen one; any other database is refused
// unless allowed, also when it comes after the first.
TEST(TRestoreRouterTest, OnlyTheDatabaseTheUserNamed)
{
    TRestoreRouter::TSetup setup;
    setup.Database = "staging";
    setup.ServerDatabases = {"staging", "d9", "prod"};
    const QByteArray create = "CREATE DATABASE /*!32312 IF NOT EXISTS*/ `d9`";
    const QByteArray table = "CREATE TABLE t (a int)";
    struct TCase
    {
        const char *Name;
        QList<QByteArray> Script;
        bool Allow;
        const char *Routes;
    };
    // The first database a script creates or uses is taken as its own and skipped. A switch to
    // another database, or any switch after writing, is refused, as is a qualified name in any
    // statement unless allowed. information_schema and non-database qualifiers run as barriers.
    const TCase cases[] = {
        {"a dump of one database", {create, "USE `d9`", table, "USE d9"}, false, "skip skip B0 skip"},
        {"the chosen database named", {"USE staging", table, "INSERT INTO staging.t VALUES (1)"}, false, "* B0 B0"},
        {"a second database", {create, "USE `d9`", table, "USE prod"}, false, "skip skip B0 refuse"},
        {"a switch after writing", {table, "USE d9"}, false, "B0 refuse"},
        {"a qualified name", {"INSERT INTO prod.t VALUES (1)"}, false, "refuse"},
        {"a qualified name in another statement", {"UPDATE `prod`.t SET a = 1"}, false, "refuse"},
        {"reading the server's catalogue", {"SELECT * FROM information_schema.TABLES"}, false, "B0"},
        {"names that are no database", {"SELECT t.a FROM t"}, false, "B0"},
        {"allowed", {create, "USE `d9`", "INSERT INTO prod.t VALUES (1)"}, true, "B0 * B0"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A copy per case, so AllowOtherDatabases set by one case does not reach the next.
        TRestoreRouter::TSetup each = setup;
        each.AllowOtherDatabases = c.Allow;
        EXPECT_EQ(Routes(c.Script, each), QString::fromLatin1(c.Routes));
    }
    TRestoreRouter router(setup);
    router.Route(0, 19, ClassifyStatement(create));
    EXPECT_EQ(router.Route(1, 21, ClassifyStatement("USE `d9`")).Message,
              QStringLiteral("The script's USE `d9` at line 22 was skipped: everything went into `staging`."));
}
} // namespace

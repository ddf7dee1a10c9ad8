/*
 * Tests TStatementAdapter, which takes a statement and its ClassifyStatement result and, for a
 * given TServerDialect and TDefinerPolicy, rewrites the text in place, leaves it as it is or
 * leaves it out. Two helper dialects describe MariaDB servers that differ in version, in whether
 * they run MySQL 8 version comments and in which collations they have. A default TServerDialect
 * stands for a MySQL server. A table of cases checks the output text and the result kind derived
 * from it, and a second test checks the notes one adapter collects over several statements.
 */
#include "TestPrinters.h"

#include "uScriptDialect.h"
#include "uStatementClassifier.h"

#include <gtest/gtest.h>

namespace {
// A MariaDB 10.11 as the test server is: skips MySQL 8's comments, has the UCA 14.0 collations.
TServerDialect MariaDb1011()
{
    TServerDialect dialect;
    dialect.MariaDb = true;
    dialect.Version = 101100;
    dialect.RunsMySqlComments = false;
    // The login account is what DEFINER becomes under TDefinerPolicy::Login; the notes test
    // expects it as `restorer`@`%`.
    dialect.LoginUser = "restorer";
    dialect.LoginHost = "%";
    // The adapter maps a collation only when its name is missing from this set, so
    // utf8mb4_general_ci passes unchanged.
    for (const char *name : {"utf8mb4_general_ci", "utf8mb4_bin", "utf8mb4_nopad_bin", "utf8mb4_unicode_520_nopad_ci",
                             "utf8mb4_uca1400_nopad_ai_ci", "utf8mb4_uca1400_nopad_as_ci",
                             "utf8mb4_uca1400_nopad_as_cs", "utf8mb4_uca1400_german2_nopad_ai_ci"})
        dialect.Collations.insert(name);
    return dialect;
}

// A MariaDB 10.6: runs MySQL 8's comments and has no UCA 14.0 collations.
TServerDialect MariaDb106()
{
    // Starts from the 10.11 dialect so the login account stays the same, then changes only the
    // version, the comment handling and the collations.
    TServerDialect dialect = MariaDb1011();
    dialect.Version = 100600;
    dialect.RunsMySqlComments = true;
    // Without the uca1400 names, an accent-sensitive MySQL 8 collation falls back to
    // utf8mb4_nopad_bin and an accent-insensitive one to utf8mb4_unicode_520_nopad_ci, as the
    // cases expect.
    dialect.Collations = {"utf8mb4_general_ci", "utf8mb4_bin", "utf8mb4_nopad_bin", "utf8mb4_unicode_520_nopad_ci"};
    return dialect;
}

struct TCase
{
    const char *Name;
    TServerDialect Dialect;
    TDefinerPolicy Policy;
    QByteArray Statement;
    // The statement as it goes to the server; empty when it is left out.
    QByteArray Expected;
};

// Adapt rewrites its text argument in place, so a copy is classified and adapted; a LeftOut result
// returns an empty array, matching the empty Expected that marks a statement as left out.
QByteArray Adapted(TStatementAdapter &AAdapter, const QByteArray &AStatement, TStatementAdapter::TResult &AResult)
{
    QByteArray text = AStatement;
    AResult = AAdapter.Adapt(ClassifyStatement(text), text);
    return AResult == TStatementAdapter::TResult::LeftOut ? QByteArray() : text;
}
} // namespace

TEST(TScriptDialectTest, RewritesOnlyWhatTheServerCannotTake)
{
    const TDefinerPolicy keep = TDefinerPolicy::Keep;
    // The expected result kind is never written per case; it follows from Expected, so a case
    // whose Expected equals its Statement asserts that nothing was touched.
    const TCase cases[] = {
        {"a table's collation and a column's", MariaDb1011(), keep,
         "CREATE TABLE `t` (\n  `a` varchar(5) COLLATE utf8mb4_0900_ai_ci NOT NULL\n) ENGINE=InnoDB DEFAULT "
         "CHARSET=utf8mb4 COLLATE=utf8mb4_0900_ai_ci",
         "CREATE TABLE `t` (\n  `a` varchar(5) COLLATE utf8mb4_uca1400_nopad_ai_ci NOT NULL\n) ENGINE=InnoDB DEFAULT "
         "CHARSET=utf8mb4 COLLATE=utf8mb4_uca1400_nopad_ai_ci"},
        {"a language's collation, in any case", MariaDb1011(), keep,
         "CREATE TABLE t (a TEXT COLLATE UTF8MB4_DE_PB_0900_AI_CI)",
         "CREATE TABLE t (a TEXT COLLATE utf8mb4_uca1400_german2_nopad_ai_ci)"},
        {"accent sensitive on a server without UCA 14.0", MariaDb106(), keep,
         "CREATE TABLE t (a TEXT COLLATE utf8mb4_0900_as_cs, b TEXT COLLATE utf8mb4_0900_ai_ci)",
         "CREATE TABLE t (a TEXT COLLATE utf8mb4_nopad_bin, b TEXT COLLATE utf8mb4_unicode_520_nopad_ci)"},
        {"the session's collation in a version comment", MariaDb1011(), keep,
         "/*!50001 SET collation_connection      = utf8mb4_0900_ai_ci */",
         "/*!50001 SET collation_connection      = utf8mb4_uca1400_nopad_ai_ci */"},
        {"SET NAMES ... COLLATE, quoted", MariaDb1011(), keep, "SET NAMES utf8mb4 COLLATE 'utf8mb4_0900_ai_ci'",
         "SET NAMES utf8mb4 COLLATE utf8mb4_uca1400_nopad_ai_ci"},
        {"data and names that merely hold a collation's name", MariaDb1011(), keep,
         "CREATE TABLE `utf8mb4_0900_ai_ci` (a INT DEFAULT 0 COMMENT 'COLLATE utf8mb4_0900_ai_ci')",
         "CREATE TABLE `utf8mb4_0900_ai_ci` (a INT DEFAULT 0 COMMENT 'COLLATE utf8mb4_0900_ai_ci')"},
        {"a user variable named like the setting", MariaDb1011(), keep,
         "SET @collation_connection = 'utf8mb4_0900_ai_ci'", "SET @collation_connection = 'utf8mb4_0900_ai_ci'"},
        {"a collation the server has", MariaDb1011(), keep, "CREATE TABLE t (a TEXT COLLATE utf8mb4_general_ci)",
         "CREATE TABLE t (a TEXT COLLATE utf8mb4_general_ci)"},
        {"a MySQL server takes its own dump as it is", TServerDialect{}, keep,
         "CREATE TABLE t (a TEXT COLLATE utf8mb4_0900_ai_ci, b INT /*!80023 INVISIBLE */)",
         "CREATE TABLE t (a TEXT COLLATE utf8mb4_0900_ai_ci, b INT /*!80023 INVISIBLE */)"},
        {"an invisible column where the comment would be skipped", MariaDb1011(), keep,
         "CREATE TABLE t (\n  `a` int DEFAULT NULL /*!80023 INVISIBLE */,\n  KEY `k` (`a`) /*!80000 INVISIBLE */\n)",
         "CREATE TABLE t (\n  `a` int DEFAULT NULL INVISIBLE,\n  KEY `k` (`a`) IGNORED\n)"},
        {"an invisible column where the comment runs", MariaDb106(), keep,
         "CREATE TABLE t (a int /*!80023 INVISIBLE */)", "CREATE TABLE t (a int /*!80023 INVISIBLE */)"},
        {"encryption where the comment runs", MariaDb106(), keep,
         "CREATE DATABASE `d` /*!40100 DEFAULT CHARACTER SET utf8mb4 */ /*!80016 DEFAULT ENCRYPTION='N' */",
         "CREATE DATABASE `d` /*!40100 DEFAULT CHARACTER SET utf8mb4 */ "},
        {"encryption where the comment is skipped", MariaDb1011(), keep,
         "CREATE DATABASE `d` /*!80016 DEFAULT ENCRYPTION='N' */",
         "CREATE DATABASE `d` /*!80016 DEFAULT ENCRYPTION='N' */"},
        {"a check MySQL did not enforce", MariaDb1011(), keep,
         "CREATE TABLE t (\n  a int,\n  CONSTRAINT `c` CHECK ((`a` > 0)) /*!80016 NOT ENFORCED */\n)",
         "CREATE TABLE t (\n  a int\n)"},
        {"MySQL's replication state", MariaDb1011(), keep,
         "SET @@GLOBAL.GTID_PURGED=/*!80000 '+'*/ '3e11fa47-71ca-11e1-9e33-c80aa9429562:1-5,\n"
         "90e79fc1-49fd-11e8-a6dd-4201c0a8010b:1-20227'",
         ""},
        {"turning binary logging off, for a login that may", MariaDb1011(), keep, "SET @@SESSION.SQL_LOG_BIN= 0",
         "SET @@SESSION.SQL_LOG_BIN= 0"},
        {"rows are never looked at", MariaDb1011(), keep, "INSERT INTO t VALUES ('COLLATE utf8mb4_0900_ai_ci')",
         "INSERT INTO t VALUES ('COLLATE utf8mb4_0900_ai_ci')"},
        {"DEFINER kept", MariaDb1011(), keep, "CREATE DEFINER=`root`@`localhost` PROCEDURE p() SELECT 1",
         "CREATE DEFINER=`root`@`localhost` PROCEDURE p() SELECT 1"},
        {"DEFINER to the login", MariaDb1011(), TDefinerPolicy::Login,
         "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=`root`@`localhost` SQL SECURITY DEFINER */\n"
         "/*!50001 VIEW `v` AS select 1 AS `1` */",
         "/*!50001 CREATE ALGORITHM=UNDEFINED */\n/*!50013 DEFINER=CURRENT_USER SQL SECURITY DEFINER */\n"
         "/*!50001 VIEW `v` AS select 1 AS `1` */"},
        {"DEFINER left out", MariaDb1011(), TDefinerPolicy::None,
         "/*!50003 CREATE*/ /*!50017 DEFINER='app'@'%'*/ /*!50003 TRIGGER `t_bi` BEFORE INSERT ON `t` FOR EACH ROW "
         "SET NEW.a = 'DEFINER=`x`@`y`' */",
         "/*!50003 CREATE*/ /*!50017 */ /*!50003 TRIGGER `t_bi` BEFORE INSERT ON `t` FOR EACH ROW "
         "SET NEW.a = 'DEFINER=`x`@`y`' */"},
        {"a bare account", MariaDb1011(), TDefinerPolicy::Login, "CREATE DEFINER = app@localhost EVENT e DO SELECT 1",
         "CREATE DEFINER=CURRENT_USER EVENT e DO SELECT 1"},
    };
    // A fresh adapter per case keeps notes and counts from carrying over; SCOPED_TRACE names the
    // failing case.
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Name);
        TStatementAdapter adapter(item.Dialect, item.Policy);
        TStatementAdapter::TResult result;
        EXPECT_EQ(Adapted(adapter, item.Statement, result), item.Expected);
        EXPECT_EQ(result, item.Expected.isEmpty()           ? TStatementAdapter::TResult::LeftOut
                          : item.Expected == item.Statement ? TStatementAdapter::TResult::AsIs
                                                            : TStatementAdapter::TResult::Rewritten);
    }
}

// The report counts statements per mapping, and clauses and objects per kind.
TEST(TScriptDialectTest, NotesCountEveryChange)
{
    TServerDialect dialect = MariaDb1011();
    // In the first test the dialect leaves MaySetLogBin as it is and SET SQL_LOG_BIN is kept; here
    // it is false, so both SQL_LOG_BIN statements are left out.
    dialect.MaySetLogBin = false;
    TStatementAdapter adapter(dialect, TDefinerPolicy::Login);
    TStatementAdapter::TResult result;
    // Worked count: the collation appears in table a twice but counts as one statement, plus table
    // b, giving 2; GTID_PURGED and the two SQL_LOG_BIN statements give 3 left out; b's INVISIBLE
    // comment gives 1 rewrite; the view and the function give 2 DEFINERs.
    for (const char *statement : {"CREATE TABLE a (x TEXT COLLATE utf8mb4_0900_ai_ci) COLLATE=utf8mb4_0900_ai_ci",
                                  "CREATE TABLE b (x TEXT COLLATE utf8mb4_0900_ai_ci, y INT /*!80023 INVISIBLE */)",
                                  "SET @@SESSION.SQL_LOG_BIN= 0", "SET @@SESSION.SQL_LOG_BIN = @MYSQLDUMP_TEMP_LOG_BIN",
                                  "SET @@GLOBAL.GTID_PURGED='x:1-2'", "CREATE DEFINER=`app`@`%` VIEW v AS SELECT 1",
                                  "CREATE DEFINER=`app`@`%` FUNCTION f() RETURNS INT RETURN 1"})
        Adapted(adapter, statement, result);
    // The notes come in a fixed order: collation mappings, then left-out clauses, then rewritten
    // clauses, then DEFINER changes.
    EXPECT_EQ(
        adapter.Notes(),
        QStringList({QStringLiteral("utf8mb4_0900_ai_ci was mapped to utf8mb4_uca1400_nopad_ai_ci in 2 statements: "
                                    "the server has no utf8mb4_0900_ai_ci."),
                     QStringLiteral("3 MySQL-only clauses and statements were left out: SET @@GLOBAL.GTID_PURGED, "
                                    "SET SQL_LOG_BIN (2 times)."),
                     QStringLiteral("1 MySQL-only clause was turned into MariaDB's form: /*!80023 INVISIBLE */ "
                                    "became INVISIBLE."),
                     QStringLiteral("2 objects had DEFINER `app`@`%`; they now run as `restorer`@`%`.")}));
}

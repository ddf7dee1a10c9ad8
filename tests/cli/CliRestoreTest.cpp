/*
 * Runs vaultrix-cli restore, with and without --dry-run, against the fixture's scratch database
 * FSource on the shared test server. Each test checks the exit status, the exact report on
 * standard error or standard output, and what ended up in the database. Scripts are written to a
 * temporary file, or, for some dry runs, taken from tests/support. The program runs with the
 * server's password, and FSource or a fresh TScratchDatabase is queried afterwards. The cases
 * cover failing statements, scripts that end early or hold a NUL byte, and restores into a
 * database that is missing, created or cleared. Dry runs must leave everything as it was.
 */
#include "CliSupport.h"
#include "FidelityFixture.h"
#include "TestServer.h"

#include "uUtils.h"

#include <QFile>

TEST_F(TCliRunTest, RestoreWithAFailingStatementListsItAndGoesOn)
{
    const QString fileName = TempPath(QStringLiteral("bad.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\nINSERT INTO missing VALUES (2);\n"
               "INSERT INTO t VALUES (3);\n");
    file.close();
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("restore")} + Target(FSource.Name()) + QStringList{fileName});
    EXPECT_EQ(result.Code, 1);
    EXPECT_TRUE(result.Out.isEmpty());
    EXPECT_EQ(result.Err, QStringLiteral("Error list during restoring script:\nTable '%1.missing' doesn't exist in "
                                         "procedure ExecuteSQL(), in Row count2\nThe database is now partly "
                                         "restored: the run reached line 4 of the script.\n")
                              .arg(FSource.Name()));
    // Rows are joined by newlines: 1 and 3 were inserted, and 2 never was.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT a FROM t ORDER BY a")), QStringLiteral("1\n3"));
}

// How a restore ends, with the report on standard error and the exit status.
TEST_F(TCliRunTest, RestoreEndingsAreReportedWithTheirLineAndStatus)
{
    // Each case is a script with its expected exit status and full standard error. An empty Err
    // means nothing may be written there.
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        int Code;
        QString Err;
    };
    const QString partly =
        QStringLiteral("The database is now partly restored: the run reached line %1 of the script.\n");
    const QString head = QStringLiteral("Error list during restoring script:\n");
    const TCase cases[] = {
        {"unfinished last statement", "CREATE TABLE t1 (a INT);\nINSERT INTO t1\nVALUES (1)", 1,
         head +
             QStringLiteral("The script ends inside an unfinished statement that starts at line 2; it was not "
                            "run.\n") +
             partly.arg(3)},
        {"open quote", "CREATE TABLE t2 (a INT);\nINSERT INTO t2 VALUES ('1);\n", 1,
         head +
             QStringLiteral("The script ends inside an unfinished statement that starts at line 2; it was not "
                            "run.\n") +
             partly.arg(2)},
        {"NUL byte", QByteArray("CREATE TABLE t3 (a INT);\n\0INSERT INTO t3 VALUES (1);\n", 50), 1,
         head + QStringLiteral("The script holds a NUL byte at line 2; nothing after it was run.\n") + partly.arg(1)},
        {"comment-only end", "CREATE TABLE t4 (a INT);\n-- end;\n/* done */\n", 0, QString()},
    };
    // Every case reuses the same file name, so Truncate clears the previous case's longer script.
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        const QString fileName = TempPath(QStringLiteral("ending.sql"));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(tc.Script);
        file.close();
        const TCliResult result =
            RunWithPassword(TTestServer::Get().Password,
                            QStringList{QStringLiteral("restore")} + Target(FSource.Name()) + QStringList{fileName});
        EXPECT_EQ(result.Code, tc.Code);
        EXPECT_EQ(result.Err, tc.Err);
    }
    // t1 and t3 exist but are empty: the unfinished INSERT and the statement after the NUL byte
    // never ran.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM t1")), QStringLiteral("0"));
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM t3")), QStringLiteral("0"));
}

// --database with a profile, --create-database and --clear.
TEST_F(TCliRunTest, RestoreIntoAnotherDatabaseCreatedOrClearedOnRequest)
{
    const QString fileName = TempPath(QStringLiteral("small.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE small (a INT);\nINSERT INTO small VALUES (5);\n");
    file.close();
    // Creates a scratch database and drops it straight away, leaving a name that no database on
    // the server has.
    TScratchDatabase fresh(QStringLiteral("cli_fresh"));
    fresh.Exec(QStringLiteral("DROP DATABASE ") + QuoteIdentifier(fresh.Name()));
    const QStringList restore{QStringLiteral("restore")};

    // Without --create-database the missing database is refused with exit 2, and the message names
    // the option that would create it.
    TCliResult result =
        RunWithPassword(TTestServer::Get().Password, restore + Target(fresh.Name()) + QStringList{fileName});
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("there is no database \"") + fresh.Name() +
                                    QStringLiteral("\" on the server; add --create-database to create it")))
        << result.Err.toStdString();

    // With the option, the database is created and the script's row lands in it.
    result =
        RunWithPassword(TTestServer::Get().Password,
                        restore + Target(fresh.Name()) + QStringList{QStringLiteral("--create-database"), fileName});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(fresh.Rows(QStringLiteral("SELECT a FROM %1.small").arg(QuoteIdentifier(fresh.Name()))),
              QStringLiteral("5"));

    // A profile's server with another database, cleared first: the source's tables and view are gone.
    ASSERT_EQ(RunWithPassword(TTestServer::Get().Password,
                              {QStringLiteral("profiles"), QStringLiteral("add"), QStringLiteral("--name"),
                               QStringLiteral("p"), QStringLiteral("--host"), TTestServer::Get().Host,
                               QStringLiteral("--port"), TTestServer::Get().Port, QStringLiteral("--user"),
                               TTestServer::Get().User, QStringLiteral("--database"), fresh.Name()})
                  .Code,
              0);
    // --database overrides the profile's database, so both the restore and its clearing hit
    // FSource. SHOW TABLES must then list only small.
    result = RunWithPassword(TTestServer::Get().Password,
                             restore + QStringList{QStringLiteral("--profile"), QStringLiteral("p"),
                                                   QStringLiteral("--database"), FSource.Name(),
                                                   QStringLiteral("--clear"), fileName});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(FSource.Rows(QStringLiteral("SHOW TABLES")), QStringLiteral("small"));
}

// --dry-run reads the whole script on the server's terms and prints what the restore would do
// otherwise than the script says; the database and the server stay as they were.
TEST_F(TCliRunTest, DryRunPrintsTheFindingsAndChangesNothing)
{
    struct TCase
    {
        const char *Name;
        QByteArray Script; // "@" names a file of tests/support
        QStringList Options;
        int Code;
        QString Out; // {file}: the script's name; {user}@{host}: the login; {db}: the database
        QString Err;
    };
    // The MySQL 8.0 dump with --definer none produces every kind of finding, while a plain script
    // must report none. USE lines and a write into the mysql database are reported by line. A
    // script cut off inside an open quote reads one statement, exits 1, and names the unfinished
    // statement on standard error.
    const TCase cases[] = {
        {"a MySQL 8.0 dump",
         "@dumps/mysqldump-8.0.sql",
         {QStringLiteral("--definer"), QStringLiteral("none")},
         0,
         QStringLiteral(
             "{file}: 110 statements read, nothing run. DEFINER `root`@`localhost` (4 objects) would be "
             "left out, so the objects run as `{user}`@`{host}`. Collations the server lacks would be mapped: "
             "utf8mb4_0900_ai_ci to utf8mb4_uca1400_nopad_ai_ci (8 statements) and utf8mb4_0900_as_cs to "
             "utf8mb4_uca1400_nopad_as_cs (1 statement). MySQL-only clauses and statements would be left "
             "out: CHECK constraint marked NOT ENFORCED, SET @@GLOBAL.GTID_PURGED. MySQL-only clauses "
             "would be turned into MariaDB's form: /*!80023 INVISIBLE */ became INVISIBLE, an invisible "
             "index became IGNORED.\n"),
         {}},
        {"nothing to say",
         "DROP TABLE IF EXISTS `kunde`;\nCREATE TABLE `kunde` (id INT);\n",
         {},
         0,
         QStringLiteral("{file}: 2 statements read, nothing run. The restore would run the script as written.\n"),
         {}},
        {"another database",
         "USE `src`;\nDROP TABLE `kunde`;\nUSE `mysql`;\nDROP TABLE `user`;\n",
         {},
         0,
         QStringLiteral("{file}: 4 statements read, nothing run. The script's USE `src` (line 1) would be skipped: "
                        "everything goes into `{db}`. Line 3 writes into the database `mysql`, so the restore would "
                        "stop before it.\n"),
         {}},
        {"cut short",
         "DROP TABLE `kunde`;\nINSERT INTO `order` VALUES ('1",
         {},
         1,
         QStringLiteral("{file}: 1 statement read, nothing run. The restore would run the script as written.\n"),
         QStringLiteral("{file}: The script ends inside an unfinished statement that starts at line 2.\n")},
    };
    const QString tables = QStringLiteral("SHOW FULL TABLES");
    // Table list and full dump of FSource before any dry run. Every run must leave both exactly
    // the same.
    const QString before = FSource.Rows(tables) + QLatin1Char('|') + Dump(FSource);
    // CURRENT_USER() yields user@host, split below at the first @ into {user} and {host}.
    const QString account = FSource.Rows(QStringLiteral("SELECT CURRENT_USER()"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // Names starting with @ are read from tests/support untouched. Other scripts are written
        // over the one temporary dry.sql.
        const QString fileName = c.Script.startsWith('@') ? SupportFile(QString::fromUtf8(c.Script.mid(1)))
                                                          : TempPath(QStringLiteral("dry.sql"));
        if (!c.Script.startsWith('@')) {
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(c.Script);
        }
        const TCliResult result = RunWithPassword(TTestServer::Get().Password,
                                                  QStringList{QStringLiteral("restore")} + Target(FSource.Name()) +
                                                      c.Options + QStringList{QStringLiteral("--dry-run"), fileName});
        EXPECT_EQ(result.Code, c.Code) << result.Err.toStdString();
        EXPECT_EQ(result.Out, QString(c.Out)
                                  .replace(QStringLiteral("{file}"), fileName)
                                  .replace(QStringLiteral("{user}"), account.section(QLatin1Char('@'), 0, 0))
                                  .replace(QStringLiteral("{host}"), account.section(QLatin1Char('@'), 1))
                                  .replace(QStringLiteral("{db}"), FSource.Name()));
        EXPECT_EQ(result.Err, QString(c.Err).replace(QStringLiteral("{file}"), fileName));
        EXPECT_EQ(FSource.Rows(tables) + QLatin1Char('|') + Dump(FSource), before);
    }

    // A database still to be created is not made (the script read is the damaged one), and a dry run
    // does not clear.
    TScratchDatabase fresh(QStringLiteral("cli_dry"));
    fresh.Exec(QStringLiteral("DROP DATABASE ") + QuoteIdentifier(fresh.Name()));
    // dry.sql still holds the last case's cut-off script.
    const QString script = TempPath(QStringLiteral("dry.sql"));
    TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("restore")} + Target(fresh.Name()) +
                            QStringList{QStringLiteral("--create-database"), QStringLiteral("--dry-run"), script});
    // Exit 1 comes from the unfinished statement. A SCHEMATA count of 0 shows that
    // --create-database made nothing during the dry run.
    EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
    EXPECT_EQ(fresh.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                             .arg(fresh.Name())),
              QStringLiteral("0"));
    // --clear together with --dry-run is a usage error with exit 2, and FSource must still match
    // the snapshot.
    result = RunWithPassword(TTestServer::Get().Password,
                             QStringList{QStringLiteral("restore")} + Target(FSource.Name()) +
                                 QStringList{QStringLiteral("--clear"), QStringLiteral("--dry-run"), script});
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("--dry-run changes nothing, so it cannot --clear")))
        << result.Err.toStdString();
    EXPECT_EQ(FSource.Rows(tables) + QLatin1Char('|') + Dump(FSource), before);
}

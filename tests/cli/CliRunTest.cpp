/*
 * Runs the command-line program as a child process against a test database server and checks its
 * exit status, standard output and error, the scripts it writes and the databases it changes, for
 * backups, restores, dry runs, cancels, timeouts, the run log and SSH tunnels. TCliRunTest seeds a
 * fresh source database for each test, and the Run helpers of TCliTest start the program, feed the
 * password on standard input and may call back with the running QProcess. The cancel tests share
 * one order of steps. They lock a table on the fixture's session, then poll a second session's
 * view of information_schema.PROCESSLIST until the program's statement waits on that lock. Then
 * they send the signals, unlock, and wait until no session waits, so a leftover wait is not taken
 * for the next run's. TCliSshTest adds a private sshd and checks the same kinds of runs through
 * its tunnel.
 */
#include "CliSupport.h"
#include "FidelityFixture.h"
#include "SshServer.h"
#include "TestServer.h"

#include "uUtils.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {
// Fixture for most tests here: gtest builds a new instance per test, so each test starts from the
// same seeded source database and may add tables, lock them or restore into it without touching
// other tests.
class TCliRunTest : public TCliTest
{
  protected:
    // Seeds two tables and a view. The view keeps orders with a total above 10: order 10 (12.50)
    // is in it, order 11 is not, since its NULL total makes the comparison unknown. The rows carry
    // non-ASCII letters, a quote, a NULL and an escaped line break, so a backup and restore round
    // trip must keep all of them.
    TCliRunTest()
    {
        FSource.Exec(QStringLiteral("CREATE TABLE `kunde` (id INT PRIMARY KEY, name VARCHAR(40), note TEXT NULL)"));
        // The doubled quote is the SQL escape for one quote; the doubled backslash reaches the
        // server as \n, which the server stores as a line break.
        FSource.Exec(QStringLiteral("INSERT INTO `kunde` VALUES (1, 'Zoë Ørsted', NULL), (2, 'O''Brien', 'a\\nb')"));
        // `order` is a reserved word in SQL, so every statement naming it needs the backquotes.
        FSource.Exec(QStringLiteral("CREATE TABLE `order` (id INT PRIMARY KEY, kunde INT, total DECIMAL(9,2))"));
        FSource.Exec(QStringLiteral("INSERT INTO `order` VALUES (10, 1, 12.50), (11, 2, NULL)"));
        FSource.Exec(QStringLiteral("CREATE VIEW `big_orders` AS SELECT id FROM `order` WHERE total > 10"));
    }

    // Returns an empty string when the file cannot be opened, so a missing script makes the
    // contains and endsWith checks fail instead of stopping the test.
    static QString ReadFile(const QString &AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Joins the rows of both tables and of the view with '|' into one string, so a single
    // comparison tells whether two databases hold the same data; the ORDER BY keeps that
    // comparison free of the server's row order.
    static QString Dump(TScratchDatabase &ADatabase)
    {
        return ADatabase.Rows(QStringLiteral("SELECT * FROM `kunde` ORDER BY id")) + QLatin1Char('|') +
               ADatabase.Rows(QStringLiteral("SELECT * FROM `order` ORDER BY id")) + QLatin1Char('|') +
               ADatabase.Rows(QStringLiteral("SELECT * FROM `big_orders`"));
    }

    // Returns once the program waits for a table the test has locked (or has ended, or a minute
    // passed), with the statement that waits.
    QString WaitForTheLock(QProcess &AProcess)
    {
        // A separate connection: the fixture's own session holds the lock, and this one only reads
        // the process list, where the program's sessions appear.
        TMySqlConnection watcher;
        watcher.Open(TestServerOptions());
        TMySqlQuery query(&watcher);
        QString statement;
        // Polls for up to 60000 ms; the loop also stops once the program has ended, since an ended
        // program will never wait.
        WaitUntil(
            [&] {
                // Keeps the last statement seen, so the caller gets it once the loop ends.
                statement = WaitingStatement(query);
                return !statement.isEmpty() || AProcess.state() != QProcess::Running;
            },
            60000);
        // A program that ended before it waited fails the test here, but the statement, found or
        // empty, is still returned so the caller can go on and unlock.
        EXPECT_EQ(AProcess.state(), QProcess::Running);
        return statement;
    }

    // The statement of a session that waits for a table of the database, if any. A run's own look at
    // the catalogue (information_schema) may show that state for a moment before the run starts, and
    // so may the LOCK TABLES that holds a backup's tables still while its snapshot starts (it gives up
    // after two seconds); neither is the wait the tests mean.
    QString WaitingStatement(TMySqlQuery &AQuery)
    {
        // The LIKE patterns' percent signs are followed by letters or a quote, not digits, so
        // arg() fills only %1 with the database name and leaves them alone.
        AQuery.Open(QStringLiteral("SELECT INFO FROM information_schema.PROCESSLIST WHERE DB = '%1' AND "
                                   "STATE = 'Waiting for table metadata lock' AND INFO NOT LIKE "
                                   "'%information_schema%' AND INFO NOT LIKE 'LOCK TABLES%'")
                        .arg(FSource.Name()));
        // Only the first waiting session counts; with none, the empty string tells callers that
        // nothing waits.
        const QString statement = AQuery.Eof() ? QString() : AQuery.AsString(0);
        // Closing lets the same query object be opened again on the next poll.
        AQuery.Close();
        return statement;
    }

    // Unlocks the tables, and returns once the session of an ended program no longer waits for
    // them: the next run's wait must not be taken for it.
    void LetGo()
    {
        // Releases the lock that the fixture's session took with LOCK TABLES; statements that
        // waited for it may now run.
        FSource.Exec(QStringLiteral("UNLOCK TABLES"));
        TMySqlConnection watcher;
        watcher.Open(TestServerOptions());
        TMySqlQuery query(&watcher);
        // A cancelled program's session can still sit in the wait for a moment after the process
        // has gone, so this polls until the process list shows no waiting statement.
        EXPECT_TRUE(WaitUntil([&] { return WaitingStatement(query).isEmpty(); }));
    }

    // Once the program waits for a table the test has locked: Ctrl-C, then let the table go.
    std::function<void(QProcess &)> InterruptWhileLocked() { return SignalWhileLocked({SIGINT}); }

    // The same with any signals, sent one after the other. Signals of a kind that arrive before the
    // program has taken the first are merged into one, and a table let go too early is read before
    // the signal counts: each signal is waited for, the first Ctrl-C until the program says it
    // cancels, any other until the program has ended.
    std::function<void(QProcess &)> SignalWhileLocked(const QList<int> &ASignals)
    {
        // ASignals is captured by value because the function runs later, inside Run, after this
        // call has returned. The order matters: a signal sent before the wait might reach the
        // program before it gets to the table, and unlocking before the signals lets the statement
        // finish first.
        return [this, ASignals](QProcess &AProcess) {
            WaitForTheLock(AProcess);
            SendSignals(AProcess, ASignals);
            LetGo();
        };
    }

    // Example: {SIGINT, SIGINT} waits for the cancel notice after the first signal and for the end
    // of the program after the second; {SIGTERM} only waits for the end.
    static void SendSignals(QProcess &AProcess, const QList<int> &ASignals)
    {
        bool interrupted = false;
        // A failed ASSERT below returns from this function only; the caller still goes on to
        // LetGo.
        for (int signal : ASignals) {
            // A pid of 0 would signal the test's own process group.
            ASSERT_GT(AProcess.processId(), 0) << "the program ended before signal " << signal;
            ::kill(static_cast<pid_t>(AProcess.processId()), signal);
            // The flag sends only the first SIGINT down the cancel path; a second one is expected
            // to end the program.
            if (signal == SIGINT && !interrupted) {
                interrupted = true;
                // Stops waiting also when the program has ended, so a run that dies at once does
                // not hold up the test.
                WaitUntil([&] { return SaysItCancels(AProcess) || AProcess.state() != QProcess::Running; });
                EXPECT_TRUE(SaysItCancels(AProcess)) << "no notice of the cancel";
            } else {
                // Waits up to 30000 ms for the program to end.
                EXPECT_TRUE(AProcess.waitForFinished(30000)) << "still running after signal " << signal;
            }
        }
    }

    // Whether the program's standard error holds its notice of a Ctrl-C; reads nothing away.
    static bool SaysItCancels(QProcess &AProcess)
    {
        // Standard error is peeked at, not read, so the text stays buffered for the result that
        // the Run helper collects; the read channel goes back to standard output afterwards.
        AProcess.setReadChannel(QProcess::StandardError);
        // Gives new output up to 10 ms to arrive before the peek.
        AProcess.waitForReadyRead(10);
        // Peeks at most 1 << 20 bytes (1048576). The notice is matched after a line break, so it
        // must start a line that follows some earlier output.
        const bool says = AProcess.peek(1 << 20).contains("\nCancelling: ");
        AProcess.setReadChannel(QProcess::StandardOutput);
        return says;
    }

    // Whether the program ended; the wait is only a guard against a hang (bench/cancel times it).
    static bool Ends(QProcess &AProcess) { return AProcess.waitForFinished(120000); }

    // A backup (with AExtra options) whose first table the test holds locked, and Ctrl-C while the
    // server holds the run: the statement that waits is stopped on the server and the run ends.
    void ExpectCtrlCEndsAHeldBackup(const QStringList &AExtra)
    {
        // A WRITE lock held by the fixture's session: any read of `kunde` by the program waits
        // until UNLOCK TABLES.
        FSource.Exec(QStringLiteral("LOCK TABLES `kunde` WRITE"));
        bool ended = false;
        // The password goes in on standard input with its line end; the callback gets the running
        // process.
        const TCliResult result = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) + AExtra +
                                          QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("held.sql"))},
                                      TTestServer::Get().Password + QLatin1Char('\n'), [&](QProcess &AProcess) {
                                          WaitForTheLock(AProcess);
                                          ::kill(static_cast<pid_t>(AProcess.processId()), SIGINT);
                                          // Ends reports whether the program stopped within its
                                          // guard time, so a hang shows up as ended staying false.
                                          ended = Ends(AProcess);
                                      });
        // Unlocks only now, so the program never saw the table let go during its run.
        FSource.Exec(QStringLiteral("UNLOCK TABLES"));
        EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
        EXPECT_TRUE(ended);
    }

    // The scratch database that seeds the tests and receives their restores; its Name() is what
    // every command line and SQL text uses.
    TScratchDatabase FSource{QStringLiteral("cli_src")};
};
} // namespace

// A backup with no table list takes every table and the view, reports the file and the counts
// exactly, and writes a script ending in its trailer line; a restore of that file into a second
// database gives the same data.
TEST_F(TCliRunTest, BackupOfAllTablesReportsTheFileAndRestoresIntoASecondDatabase)
{
    const TTestServer &server = TTestServer::Get();
    const QString fileName = TempPath(QStringLiteral("out/whole.sql"));
    TCliResult result =
        RunWithPassword(server.Password, QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                             QStringList{"--output", fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // No bar when standard error is no terminal.
    EXPECT_EQ(result.Err, QString());
    // The byte count is the written file's size in the program's digit grouping, so the test
    // derives it from the file rather than fixing it; the three tables count the view.
    EXPECT_EQ(result.Out, QStringLiteral("Backup was created to %1 (%2 bytes).\n3 tables were backuped.\n"
                                         "0 stored routines and events were backed up.\n")
                              .arg(fileName)
                              .arg(GroupedNumber(QFileInfo(fileName).size())));
    const QString script = ReadFile(fileName);
    // The tables' blocks appear with `kunde` before `order`.
    EXPECT_LT(script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `kunde`")),
              script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `order`")));
    EXPECT_TRUE(script.contains(QStringLiteral("DROP VIEW IF EXISTS `big_orders`")));
    // The script uses CRLF line ends through its last line; on failure the last 300 characters are
    // printed.
    EXPECT_TRUE(script.endsWith(QStringLiteral("\r\n-- Vaultrix backup complete\r\n")))
        << script.right(300).toStdString();

    // A second scratch database receives the restore.
    TScratchDatabase target(QStringLiteral("cli_dst"));
    result = RunWithPassword(server.Password,
                             QStringList{QStringLiteral("restore")} + Target(target.Name()) + QStringList{fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(result.Out, QStringLiteral("Database was restored successfully.\n"));
    // Compares both tables and the view row by row, NULLs and escapes included.
    EXPECT_EQ(Dump(target), Dump(FSource));
}

// Procedures and events are in the backup by default and absent with --skip-routines; the output's
// count line follows the same switch.
TEST_F(TCliRunTest, BackupTakesRoutinesAndEventsUnlessSkipped)
{
    // Two statements in one Exec. The event is created disabled, so it never runs against `order`
    // during the test.
    FSource.Exec(
        QStringLiteral("CREATE PROCEDURE p_count() SELECT COUNT(*) FROM `kunde`;"
                       "CREATE EVENT e_nightly ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM `order` WHERE id < 0"));
    struct TCase
    {
        QStringList Extra;
        bool Included;
    };
    // One case with no extra options, expecting routines, and one with --skip-routines, expecting
    // none.
    const TCase cases[] = {{{}, true}, {{QStringLiteral("--skip-routines")}, false}};
    for (const TCase &c : cases) {
        // Both cases write the same file; the second run replaces the first run's script.
        const QString fileName = TempPath(QStringLiteral("routines.sql"));
        const TCliResult result = RunWithPassword(TTestServer::Get().Password,
                                                  QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                                      QStringList{QStringLiteral("--output"), fileName} + c.Extra);
        ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
        const QString script = ReadFile(fileName);
        // Routine bodies are written after a DELIMITER ;; line, each as a CREATE DEFINER
        // statement.
        EXPECT_EQ(script.contains(QStringLiteral("DELIMITER ;;\r\nCREATE DEFINER=")), c.Included);
        EXPECT_EQ(script.contains(QStringLiteral("PROCEDURE `p_count`")), c.Included);
        EXPECT_EQ(script.contains(QStringLiteral("EVENT `e_nightly`")), c.Included);
        // A view may call a function: the routines come before the views.
        if (c.Included) {
            // With routines present, the event must come before the view in the script.
            EXPECT_LT(script.indexOf(QStringLiteral("EVENT `e_nightly`")),
                      script.indexOf(QStringLiteral("DROP VIEW IF EXISTS `big_orders`")));
        }
        // With routines, the output ends with the line counting two routines and events; without
        // them that line is absent and the tables line comes last.
        EXPECT_EQ(result.Out.endsWith(
                      QStringLiteral("tables were backuped.\n2 stored routines and events were backed up.\n")),
                  c.Included)
            << result.Out.toStdString();
        EXPECT_EQ(result.Out.endsWith(QStringLiteral("3 tables were backuped.\n")), !c.Included);
    }
}

// --verify reads the written file back and adds a last line with table and row counts; the row
// count may carry grouping commas, hence [0-9,]+.
TEST_F(TCliRunTest, BackupWithVerifyReadsTheFileBackAndSaysSo)
{
    const QString fileName = TempPath(QStringLiteral("verified.sql.zst"));
    const TCliResult result = RunWithPassword(
        TTestServer::Get().Password, QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                         QStringList{QStringLiteral("--output"), fileName, QStringLiteral("--verify")});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.contains(QRegularExpression(QStringLiteral("\nVerified: \\d+ tables, [0-9,]+ rows\\.\n$"))))
        << result.Out.toStdString();
}

// A profile saved from the command-line target supplies the connection for a later backup that
// names only the profile and a table list; with no --output the script goes to the default folder.
TEST_F(TCliRunTest, BackupOfNamedTablesThroughAProfileGoesToTheDefaultFile)
{
    const TTestServer &server = TTestServer::Get();
    ASSERT_EQ(
        RunWithPassword(server.Password, QStringList{"profiles", "add", "--name", "src"} + Target(FSource.Name())).Code,
        0);
    // Run, unlike RunWithPassword, is given no password text here.
    const TCliResult result = Run({QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("src"),
                                   QStringLiteral("--tables"), QStringLiteral("order, kunde")});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // The default backups folder under DataDir() must hold exactly one file matching backup-*.sql.
    const QStringList files =
        QDir(DataDir() + QStringLiteral("/Quillmark Backups")).entryList({QStringLiteral("backup-*.sql")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(result.Out.endsWith(
        QStringLiteral(" bytes).\n2 tables were backuped.\n0 stored routines and events were backed up.\n")))
        << result.Out.toStdString();
    const QString script = ReadFile(DataDir() + QStringLiteral("/Quillmark Backups/") + files.first());
    // --tables gives order before kunde and the script keeps that order; the space after the comma
    // is trimmed, and the view, not named, is left out.
    EXPECT_GT(script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `kunde`")),
              script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `order`")));
    EXPECT_FALSE(script.contains(QStringLiteral("big_orders")));
}

// A login failure ends both commands with status 2, the server's access-denied text, no standard
// output and no file. The restore's script is never created, yet the error must hold the server's
// login message.
TEST_F(TCliRunTest, WrongPasswordEndsWithStatusTwoAndTheServersMessage)
{
    for (const QString &command : {QStringLiteral("backup"), QStringLiteral("restore")}) {
        QStringList arguments = QStringList{command} + Target(FSource.Name());
        // restore takes the script as a plain argument, backup takes its file after --output.
        if (command == QLatin1String("restore"))
            arguments << TempPath(QStringLiteral("none.sql"));
        else
            arguments << QStringLiteral("--output") << TempPath(QStringLiteral("none.sql"));
        // WrongPassword is fed on standard input the same way as the real one.
        const TCliResult result = RunWithPassword(WrongPassword, arguments);
        EXPECT_EQ(result.Code, 2) << command.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("Access denied for user"))) << result.Err.toStdString();
        EXPECT_TRUE(result.Out.isEmpty());
        // Neither command may leave a file of that name behind.
        EXPECT_FALSE(QFile::exists(TempPath(QStringLiteral("none.sql"))));
    }
}

// A statement that fails is listed and the run goes on with the next one; status 1 marks the
// partial restore.
TEST_F(TCliRunTest, RestoreWithAFailingStatementListsItAndGoesOn)
{
    const QString fileName = TempPath(QStringLiteral("bad.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Four statements; the third names a table that does not exist, and the fourth must still run.
    file.write("CREATE TABLE t (a INT);\nINSERT INTO t VALUES (1);\nINSERT INTO missing VALUES (2);\n"
               "INSERT INTO t VALUES (3);\n");
    file.close();
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("restore")} + Target(FSource.Name()) + QStringList{fileName});
    // Status 1, with nothing on standard output.
    EXPECT_EQ(result.Code, 1);
    EXPECT_TRUE(result.Out.isEmpty());
    EXPECT_EQ(result.Err, QStringLiteral("Error list during restoring script:\nTable '%1.missing' doesn't exist in "
                                         "procedure ExecuteSQL(), in Row count2\nThe database is now partly "
                                         "restored: the run reached line 4 of the script.\n")
                              .arg(FSource.Name()));
    // Rows 1 and 3 show that the statements before and after the failing one both ran.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT a FROM t ORDER BY a")), QStringLiteral("1\n3"));
}

// How a restore ends, with the report on standard error and the exit status.
TEST_F(TCliRunTest, RestoreEndingsAreReportedWithTheirLineAndStatus)
{
    // Each case holds a script, the expected exit status and the exact standard error text; an
    // empty text means no report at all.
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
    // In the NUL case the explicit length keeps the NUL byte and what follows it in the
    // QByteArray, where the char-pointer constructor would stop at the NUL. The comment-only case
    // ends with comments after its last statement, and the semicolon inside the -- comment does
    // not start a statement, so that case gives status 0 and no report.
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
    // All cases share one file; Truncate empties it before each script is written.
    for (const TCase &tc : cases) {
        // SCOPED_TRACE adds the case's name to every failure inside the loop.
        SCOPED_TRACE(tc.Name);
        const QString fileName = TempPath(QStringLiteral("ending.sql"));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(tc.Script);
        file.close();
        const TCliResult result =
            RunWithPassword(TTestServer::Get().Password,
                            QStringList{QStringLiteral("restore")} + Target(FSource.Name()) + QStringList{fileName});
        // The status and the whole standard error text must match for each case.
        EXPECT_EQ(result.Code, tc.Code);
        EXPECT_EQ(result.Err, tc.Err);
    }
    // t1 was created but the cut-off INSERT never ran, and t3 got nothing from the statement after
    // the NUL.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM t1")), QStringLiteral("0"));
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM t3")), QStringLiteral("0"));
}

// --database with a profile, --create-database and --clear.
TEST_F(TCliRunTest, RestoreIntoAnotherDatabaseCreatedOrClearedOnRequest)
{
    // A one-table script for the three runs below.
    const QString fileName = TempPath(QStringLiteral("small.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("CREATE TABLE small (a INT);\nINSERT INTO small VALUES (5);\n");
    file.close();
    TScratchDatabase fresh(QStringLiteral("cli_fresh"));
    // Dropped right after it was made, so the name is known and no database of that name exists on
    // the server.
    fresh.Exec(QStringLiteral("DROP DATABASE ") + QuoteIdentifier(fresh.Name()));
    const QStringList restore{QStringLiteral("restore")};

    TCliResult result =
        RunWithPassword(TTestServer::Get().Password, restore + Target(fresh.Name()) + QStringList{fileName});
    // Without --create-database a missing database is a usage error, status 2, with a hint naming
    // the option.
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("there is no database \"") + fresh.Name() +
                                    QStringLiteral("\" on the server; add --create-database to create it")))
        << result.Err.toStdString();

    // With the option the database is created and the script runs into it.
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
    // --database overrides the profile's database, so the restore goes into the source, and
    // --clear empties it first.
    result = RunWithPassword(TTestServer::Get().Password,
                             restore + QStringList{QStringLiteral("--profile"), QStringLiteral("p"),
                                                   QStringLiteral("--database"), FSource.Name(),
                                                   QStringLiteral("--clear"), fileName});
    EXPECT_EQ(result.Code, 0) << result.Err.toStdString();
    // SHOW TABLES lists views too, so `small` alone means both tables and the view were removed.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SHOW TABLES")), QStringLiteral("small"));
}

// --dry-run reads the whole script on the server's terms and prints what the restore would do
// otherwise than the script says; the database and the server stay as they were.
TEST_F(TCliRunTest, DryRunPrintsTheFindingsAndChangesNothing)
{
    // Each case gives the script or a support file, extra options, the exit status, and the
    // expected output and error, whose placeholders are filled in below.
    struct TCase
    {
        const char *Name;
        QByteArray Script; // "@" names a file of tests/support
        QStringList Options;
        int Code;
        QString Out; // {file}: the script's name; {user}@{host}: the login; {db}: the database
        QString Err;
    };
    // The first case reads a MySQL 8.0 dump with --definer none and expects every finding on one
    // line. The others have nothing to map, write into another database, or end inside a
    // statement; the last gives status 1 and a line on standard error, and its count covers only
    // the finished statement.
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
    // SHOW FULL TABLES also gives each table's type, so a view turned into a table would show as a
    // difference.
    const QString tables = QStringLiteral("SHOW FULL TABLES");
    // A snapshot of the source's tables and data before any dry run; each case must leave it
    // unchanged.
    const QString before = FSource.Rows(tables) + QLatin1Char('|') + Dump(FSource);
    // CURRENT_USER() gives user@host; its two halves fill {user} and {host}.
    const QString account = FSource.Rows(QStringLiteral("SELECT CURRENT_USER()"));
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // A script starting with '@' names a file of the support folder; any other is written to
        // dry.sql.
        const QString fileName = c.Script.startsWith('@') ? SupportFile(QString::fromUtf8(c.Script.mid(1)))
                                                          : TempPath(QStringLiteral("dry.sql"));
        if (!c.Script.startsWith('@')) {
            QFile file(fileName);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The QFile closes when the block ends, so the script is on disk before the program
            // reads it.
            file.write(c.Script);
        }
        const TCliResult result = RunWithPassword(TTestServer::Get().Password,
                                                  QStringList{QStringLiteral("restore")} + Target(FSource.Name()) +
                                                      c.Options + QStringList{QStringLiteral("--dry-run"), fileName});
        // The failure message carries standard error.
        EXPECT_EQ(result.Code, c.Code) << result.Err.toStdString();
        // section() split at '@' gives the user from field 0 and the host from field 1 to the end.
        EXPECT_EQ(result.Out, QString(c.Out)
                                  .replace(QStringLiteral("{file}"), fileName)
                                  .replace(QStringLiteral("{user}"), account.section(QLatin1Char('@'), 0, 0))
                                  .replace(QStringLiteral("{host}"), account.section(QLatin1Char('@'), 1))
                                  .replace(QStringLiteral("{db}"), FSource.Name()));
        EXPECT_EQ(result.Err, QString(c.Err).replace(QStringLiteral("{file}"), fileName));
        // The dry run must leave the tables, the view and the rows as they were.
        EXPECT_EQ(FSource.Rows(tables) + QLatin1Char('|') + Dump(FSource), before);
    }

    // A database still to be created is not made (the script read is the damaged one), and a dry run
    // does not clear.
    TScratchDatabase fresh(QStringLiteral("cli_dry"));
    fresh.Exec(QStringLiteral("DROP DATABASE ") + QuoteIdentifier(fresh.Name()));
    const QString script = TempPath(QStringLiteral("dry.sql"));
    TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("restore")} + Target(fresh.Name()) +
                            QStringList{QStringLiteral("--create-database"), QStringLiteral("--dry-run"), script});
    // Status 1 comes from the unfinished statement of that script; afterwards no database of that
    // name may exist.
    EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
    EXPECT_EQ(fresh.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '%1'")
                             .arg(fresh.Name())),
              QStringLiteral("0"));
    result = RunWithPassword(TTestServer::Get().Password,
                             QStringList{QStringLiteral("restore")} + Target(FSource.Name()) +
                                 QStringList{QStringLiteral("--clear"), QStringLiteral("--dry-run"), script});
    // --clear together with --dry-run is refused with status 2; the check below shows the source
    // unchanged.
    EXPECT_EQ(result.Code, 2);
    EXPECT_TRUE(result.Err.contains(QStringLiteral("--dry-run changes nothing, so it cannot --clear")))
        << result.Err.toStdString();
    EXPECT_EQ(FSource.Rows(tables) + QLatin1Char('|') + Dump(FSource), before);
}

// An output path below a plain file cannot be created; the backup fails with status 1 and a report
// on standard error.
TEST_F(TCliRunTest, FailedWriteAsksNothingAndFails)
{
    // A folder cannot be made below a plain file.
    QFile blocker(TempPath(QStringLiteral("blocker")));
    // Opening for writing creates the empty file that stands in the folder's place.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                            QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("blocker/x.sql"))});
    EXPECT_EQ(result.Code, 1);
    // Standard error is no terminal here: the message starts its line, with no redraw codes before it.
    EXPECT_TRUE(result.Err.startsWith(QStringLiteral("vaultrix-cli: Can't create file [") +
                                      TempPath(QStringLiteral("blocker/x.sql"))))
        << result.Err.toStdString();
    // 0x1b is the escape that starts terminal control sequences; none may appear when standard
    // error is no terminal.
    EXPECT_FALSE(result.Err.contains(QLatin1Char('\x1b')));
    // After the error itself comes the error list, ending with the note that no file was saved.
    EXPECT_TRUE(result.Err.endsWith(
        QStringLiteral("Error list during creating backup:\nThe backup was not saved to a file.\n")))
        << result.Err.toStdString();
}

// With twenty tables and the tenth locked, Ctrl-C while the run waits there keeps t01 to t09 in a
// file named with .incomplete and lists the rest as missing.
TEST_F(TCliRunTest, CtrlCDuringABackupOfManyTablesCancelsBeforeTheNextTable)
{
    QStringList tables;
    for (int i = 1; i <= 20; ++i) {
        // Zero-padded to two digits, so i = 5 gives t05 and the names run t01 to t20.
        tables << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        FSource.Exec(QStringLiteral("CREATE TABLE %1 (a INT); INSERT INTO %1 VALUES (%2);").arg(tables.last()).arg(i));
    }
    const QString fileName = TempPath(QStringLiteral("cancel.sql"));
    TCliResult result;
    // Under load the server's list of triggers has been seen to wait for the locked table too, before
    // any table is read; such a run shows nothing of where a cancel stops, so it is ended and made again.
    bool reached = false;
    // Up to five tries; each sets the lock afresh, since LetGo at the end of the previous try
    // unlocked it.
    for (int attempt = 1; attempt <= 5 && !reached; ++attempt) {
        // A WRITE lock on t10: the backup's read of it waits until LetGo.
        FSource.Exec(QStringLiteral("LOCK TABLES t10 WRITE"));
        result = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                         QStringList{QStringLiteral("--tables"), tables.join(QLatin1Char(',')),
                                     QStringLiteral("--output"), fileName},
                     TTestServer::Get().Password + QLatin1Char('\n'), [&](QProcess &AProcess) {
                         // Only a wait on a statement reading `t10` counts; a wait anywhere else
                         // is ended below and the run is tried again.
                         reached = WaitForTheLock(AProcess).contains(QStringLiteral("FROM `t10`"));
                         if (reached) {
                             SendSignals(AProcess, {SIGINT});
                         } else {
                             // kill() ends the program without its cancel; LetGo then waits until
                             // its session no longer waits, so the next try's wait is not taken
                             // for this one.
                             AProcess.kill();
                             AProcess.waitForFinished(30000);
                         }
                         LetGo();
                     });
    }
    // Fails when all five tries ended without a wait at t10.
    ASSERT_TRUE(reached) << "the run never waited at the locked table";
    EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.isEmpty());
    // The report ends by naming the .incomplete file and saying that it is not a complete backup.
    EXPECT_TRUE(result.Err.endsWith(QStringLiteral("Backup process was canceled by user\nThe tables that were finished "
                                                   "are in [") +
                                    fileName + QStringLiteral(".incomplete], which is not a complete backup.\n")))
        << result.Err.toStdString();
    // The cancelled run leaves no file under the name asked for.
    EXPECT_FALSE(QFile::exists(fileName));
    const QString script = ReadFile(fileName + QStringLiteral(".incomplete"));
    // Only finished tables are kept: the one the cancel cut short is left out.
    EXPECT_TRUE(script.contains(QStringLiteral("DROP TABLE IF EXISTS `t09`")));
    EXPECT_FALSE(script.contains(QStringLiteral("`t10`")));
    EXPECT_FALSE(script.contains(QStringLiteral("`t11`")));
    // tables.mid(9) starts at index 9, t10, and runs to t20: the eleven tables not finished. The
    // last line lists them and says that the routines are missing too.
    EXPECT_TRUE(script.endsWith(QStringLiteral("-- missing: {\"tables\":[\"") +
                                tables.mid(9).join(QStringLiteral("\",\"")) +
                                QStringLiteral("\"],\"routines\":true}\r\n")))
        << script.right(300).toStdString();
}

// Ended at once, the program takes its staging file with it and leaves the good backup alone.
TEST_F(TCliRunTest, EndingTheProgramRemovesItsStagingFile)
{
    // t1 is locked below, and `kunde` is listed before it, so the run has finished one table when
    // it waits at t1.
    FSource.Exec(QStringLiteral("CREATE TABLE t1 (a INT); INSERT INTO t1 VALUES (1)"));
    const QString fileName = TempPath(QStringLiteral("kept.sql"));
    // Signals that end the program outright: SIGTERM, SIGHUP, or a second Ctrl-C after the first.
    const struct
    {
        const char *Name;
        QList<int> Signals;
    } cases[] = {{"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}}, {"Ctrl-C twice", {SIGINT, SIGINT}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A good backup stands at the output path before each run; it must come through unchanged.
        QFile good(fileName);
        ASSERT_TRUE(good.open(QIODevice::WriteOnly | QIODevice::Truncate));
        good.write("a good backup\n");
        good.close();
        TCliResult result;
        // The first Ctrl-C stops the waiting statement a moment later, and the cancelled run ends;
        // a test kept off the processor that long sends the second one too late: it tries again.
        for (int attempt = 1; attempt <= 5; ++attempt) {
            // Each try locks t1 anew; SignalWhileLocked unlocks it at the end.
            FSource.Exec(QStringLiteral("LOCK TABLES t1 WRITE"));
            result = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                             QStringList{QStringLiteral("--tables"), QStringLiteral("kunde,t1"),
                                         QStringLiteral("--output"), fileName},
                         TTestServer::Get().Password + QLatin1Char('\n'), SignalWhileLocked(c.Signals));
            // Only the two-signal case can try again, and only when the run ended with 130 from
            // the first Ctrl-C before the second signal came.
            if (c.Signals.size() < 2 || result.Code != 130)
                break;
        }
        // The test expects -1 here, which its message ties to an end by the signal rather than an
        // exit.
        EXPECT_EQ(result.Code, -1) << "ended by the signal";
        EXPECT_EQ(ReadFile(fileName), QStringLiteral("a good backup\n"));
        // No hidden staging file may remain in the output's folder; QDir::Hidden is needed to list
        // names that start with a dot.
        EXPECT_EQ(
            QDir(QFileInfo(fileName).path()).entryList({QStringLiteral(".vaultrix-*")}, QDir::Files | QDir::Hidden),
            QStringList());
    }
}

// A restore whose second line waits on the locked `order`; Ctrl-C comes while it waits, and then
// the table is let go.
TEST_F(TCliRunTest, CtrlCDuringARestoreStopsWithinAStatementOfIt)
{
    FSource.Exec(QStringLiteral("CREATE TABLE probe (a INT)"));
    const QString fileName = TempPath(QStringLiteral("lines.sql"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "INSERT INTO probe VALUES (1);\nINSERT INTO `order` VALUES (12, 1, 3.00);\nINSERT INTO probe VALUES (2);\n"
        "INSERT INTO probe VALUES (3);\nINSERT INTO probe VALUES (4);\n");
    file.close();
    FSource.Exec(QStringLiteral("LOCK TABLES `order` WRITE"));
    const TCliResult result =
        Run(QStringList{QStringLiteral("restore")} + Target(FSource.Name()) + QStringList{fileName},
            TTestServer::Get().Password + QLatin1Char('\n'), InterruptWhileLocked());
    EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
    // The line reached, 2 to 5, is captured to tell which probe rows to expect.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Restore process was canceled by user\nThe database is now partly restored: "
                                          "the run reached line ([2-5]) of the script\\.\n$"))
            .match(result.Err);
    ASSERT_TRUE(match.hasMatch()) << result.Err.toStdString();
    // The waiting statement ends; the statements read while it waited run only as far as a
    // connection had started them when the cancel came, and the line reached says how far.
    QStringList probes{QStringLiteral("1")};
    for (int line = 3; line <= match.captured(1).toInt(); ++line)
        probes << QString::number(line - 1);
    // GROUP_CONCAT lists probe's values in order, joined by commas, the same way probes is joined.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT GROUP_CONCAT(a ORDER BY a) FROM probe")),
              probes.join(QLatin1Char(',')));
    // Row 12 is there: the waiting insert finished once the table was let go.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM `order` WHERE id = 12")), QStringLiteral("1"));
}

// A million-row table lets the test send Ctrl-C while rows are still being written; the run must
// end with 130 and the cancel report.
TEST_F(TCliRunTest, CtrlCInsideABigTableEndsTheRun)
{
    FSource.Exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, note VARCHAR(120))"));
    // seq_1_to_1000000 is a sequence table of the server that yields the numbers 1 to 1000000.
    FSource.Exec(QStringLiteral("INSERT INTO big SELECT seq, REPEAT('x', 120) FROM seq_1_to_1000000"));
    const QString folder = TempPath(QStringLiteral("big"));
    ASSERT_TRUE(QDir().mkpath(folder));
    bool ended = false;
    // The output goes into its own folder, so the size loop measures only this run's files.
    const TCliResult result =
        Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                QStringList{QStringLiteral("--tables"), QStringLiteral("big"), QStringLiteral("--output"),
                            folder + QStringLiteral("/big.sql")},
            TTestServer::Get().Password + QLatin1Char('\n'), [&](QProcess &AProcess) {
                // Ctrl-C once the script has grown by some megabytes: the run is inside the table.
                QElapsedTimer timer;
                timer.start();
                for (;;) {
                    qint64 size = 0;
                    // Hidden files count too, so a staging file being written is measured.
                    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                        size += file.size();
                    // Stops at more than 8 MiB (8388608 bytes), after 60000 ms, or when the
                    // program has ended.
                    if (size > 8 * 1024 * 1024 || timer.elapsed() > 60000 || AProcess.state() != QProcess::Running)
                        break;
                    QThread::msleep(5);
                }
                // A failed ASSERT here returns from the callback only; the result and ended are
                // still checked afterwards.
                ASSERT_EQ(AProcess.state(), QProcess::Running);
                ::kill(static_cast<pid_t>(AProcess.processId()), SIGINT);
                // No table is locked here, so the cancel must stop the run in the middle of
                // reading rows.
                ended = Ends(AProcess);
            });
    EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("Backup process was canceled by user\nThe tables that were "
                                                   "finished are in [")))
        << result.Err.toStdString();
    EXPECT_TRUE(ended);
}

// Nothing lets the table go: the statement that waits for it is stopped on the server.
TEST_F(TCliRunTest, CtrlCWhileTheServerHoldsTheRunEndsIt)
{
    // No extra options: a direct connection.
    ExpectCtrlCEndsAHeldBackup({});
}

// A locked `order` makes the server answer nothing; with --timeout 1 both backup and restore stop
// with status 1 and say why.
TEST_F(TCliRunTest, TimeoutEndsARunWhoseServerSendsNothing)
{
    // A WRITE lock on `order`: the backup's read and the restore's insert both wait on it.
    FSource.Exec(QStringLiteral("LOCK TABLES `order` WRITE"));
    struct TCase
    {
        QString Command;
        QStringList Arguments;
    };
    const QString script = TempPath(QStringLiteral("wait.sql"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The restore's one statement needs `order` and so waits on the lock.
    file.write("INSERT INTO `order` VALUES (13, 1, 1.00);\n");
    file.close();
    const TCase cases[] = {
        {QStringLiteral("backup"), {QStringLiteral("--output"), TempPath(QStringLiteral("late.sql"))}},
        {QStringLiteral("restore"), {script}},
    };
    for (const TCase &c : cases) {
        // --timeout and its value go before the command's own arguments.
        const TCliResult result = Run(QStringList{c.Command} + Target(FSource.Name()) +
                                          QStringList{QStringLiteral("--timeout"), "1"} + c.Arguments,
                                      TTestServer::Get().Password + QLatin1Char('\n'));
        EXPECT_EQ(result.Code, 1) << c.Command.toStdString() << result.Err.toStdString();
        EXPECT_TRUE(
            result.Err.contains(QStringLiteral("the server did not answer for 1 seconds, so the run was stopped")))
            << result.Err.toStdString();
    }
    FSource.Exec(QStringLiteral("UNLOCK TABLES"));
    // Row 13 is absent after the unlock: the stopped insert did not run later.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM `order` WHERE id = 13")), QStringLiteral("0"));

    // A value that is not a whole number is a usage error, status 2; this run has no output option
    // and no password at all.
    const TCliResult wrong = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                 QStringList{QStringLiteral("--timeout"), QStringLiteral("soon")});
    EXPECT_EQ(wrong.Code, 2);
    EXPECT_TRUE(wrong.Err.contains(QStringLiteral("--timeout takes a whole number of seconds")))
        << wrong.Err.toStdString();
}

// The settings turn the run log on in a temporary folder and ask for logs older than 7 days to be
// removed; a backup and a restore each add a block to today's log.
TEST_F(TCliRunTest, EachRunAppendsItsBlockToTheRunLog)
{
    const QString logs = TempPath(QStringLiteral("logs"));
    // The settings folder may not exist yet.
    ASSERT_TRUE(QDir().mkpath(SettingsDir()));
    QFile ini(SettingsDir() + QStringLiteral("/Settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(
        ("[Logging]\nEnableLog=1\nLogFolder=" + logs + "\nDeleteOldLogFiles=1\nDeleteOldLogFilesDays=7\n").toUtf8());
    ini.close();
    ASSERT_TRUE(QDir().mkpath(logs));
    // An empty log file dated long ago, which the cleanup must remove.
    const QString old = logs + QStringLiteral("/vaultrix-2001-01-01.log");
    // The temporary QFile creates the empty file and closes it at the end of the statement.
    QFile(old).open(QIODevice::WriteOnly);

    const QString fileName = TempPath(QStringLiteral("logged.sql"));
    ASSERT_EQ(RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("backup")} +
                                                               Target(FSource.Name()) +
                                                               QStringList{QStringLiteral("--output"), fileName})
                  .Code,
              0);
    // Through a profile of the source into another database: the log names the one restored into.
    ASSERT_EQ(RunWithPassword(TTestServer::Get().Password,
                              QStringList{"profiles", "add", "--name", "src"} + Target(FSource.Name()))
                  .Code,
              0);
    TScratchDatabase other(QStringLiteral("cli_logged"));
    // --database names another database than the profile's.
    const TCliResult restored = Run({QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("src"),
                                     QStringLiteral("--database"), other.Name(), fileName});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    EXPECT_FALSE(QFile::exists(old));
    // The log's file name carries today's date in ISO form.
    const QString log = ReadFile(logs + QStringLiteral("/vaultrix-") + QDate::currentDate().toString(Qt::ISODate) +
                                 QStringLiteral(".log"));
    // Every part must occur somewhere in the log; the two blocks together supply them.
    for (const QString &part :
         {QStringLiteral("=== backup "), QStringLiteral("=== restore "), QStringLiteral("Program: vaultrix-cli\n"),
          QStringLiteral("Database: ") + FSource.Name() + QLatin1Char('\n'), QStringLiteral("File: ") + fileName,
          QStringLiteral("  kunde: 2 rows\n"), QStringLiteral("  order: 2 rows\n"),
          QStringLiteral("Outcome: succeeded\n"),
          // The backup's bytes are the file's, views, routines and manifest included.
          QStringLiteral("Bytes: %1\n").arg(QFileInfo(fileName).size())})
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << " in\n" << log.toStdString();
    // From the restore block's header on: the restore's database must be the one given with
    // --database, not the profile's.
    const QString restoreBlock = log.mid(log.indexOf(QStringLiteral("=== restore ")));
    EXPECT_TRUE(restoreBlock.contains(QStringLiteral("Database: ") + other.Name() + QLatin1Char('\n')))
        << restoreBlock.toStdString();
    // The password must never be written to the log.
    EXPECT_FALSE(log.contains(TTestServer::Get().Password));
}

namespace {
// Settings.ini with the run log on, in AFolder.
void EnableRunLog(const QString &ASettingsDir, const QString &AFolder)
{
    ASSERT_TRUE(QDir().mkpath(ASettingsDir));
    QFile ini(ASettingsDir + QStringLiteral("/Settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Logging]\nEnableLog=1\nLogFolder=" + AFolder + "\n").toUtf8());
}

// Reads today's log file in AFolder; an empty string when there is none.
QString TodaysLogIn(const QString &AFolder)
{
    QFile file(AFolder + QStringLiteral("/vaultrix-") + QDate::currentDate().toString(Qt::ISODate) +
               QStringLiteral(".log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace

// --table takes a name exactly as written, where --tables would cut it at its comma or trim it;
// both may be given, and the tables come in the order given.
TEST_F(TCliRunTest, TablesNamedWithCommasAndBlanksAreBackedUpInTheOrderGiven)
{
    // A name with a comma and one with a leading blank; only --table can pass them unchanged.
    FSource.Exec(QStringLiteral("CREATE TABLE `a,b` (id INT); INSERT INTO `a,b` VALUES (1)"));
    FSource.Exec(QStringLiteral("CREATE TABLE ` lead` (id INT); INSERT INTO ` lead` VALUES (2)"));
    const QString fileName = TempPath(QStringLiteral("named.sql"));
    // --table, --tables, then --table again: the script must list a,b, order, kunde and the
    // blank-led name in that order.
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                            QStringList{QStringLiteral("--table"), QStringLiteral("a,b"), QStringLiteral("--tables"),
                                        QStringLiteral("order, kunde"), QStringLiteral("--table"),
                                        QStringLiteral(" lead"), QStringLiteral("--output"), fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    const QString script = ReadFile(fileName);
    // A table that is not found gives -1, which fails the check, since the first index must be
    // above -1.
    qsizetype at = -1;
    for (const QString &table :
         {QStringLiteral("a,b"), QStringLiteral("order"), QStringLiteral("kunde"), QStringLiteral(" lead")}) {
        const qsizetype next = script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `") + table + QLatin1Char('`'));
        EXPECT_GT(next, at) << table.toStdString();
        at = next;
    }
    // The count covers the four named tables.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("\n4 tables were backuped.\n"))) << result.Out.toStdString();
}

// A backup or restore that ends before its run (no connection, no such database) is in the log as a
// failed run, with the reason the command printed.
TEST_F(TCliRunTest, RunsThatEndBeforeTheyStartAreLoggedWithTheReason)
{
    // Three runs that fail before starting: two logins with a wrong password and a restore into a
    // missing database.
    const QString logs = TempPath(QStringLiteral("logs"));
    EnableRunLog(SettingsDir(), logs);
    // The script file is never created.
    const QString script = TempPath(QStringLiteral("in.sql"));
    const struct
    {
        QString Password;
        QStringList Arguments;
        QString Reason;
    } cases[] = {
        {WrongPassword,
         QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
             QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("none.sql"))},
         QStringLiteral("Access denied")},
        {WrongPassword, QStringList{QStringLiteral("restore")} + Target(FSource.Name()) + QStringList{script},
         QStringLiteral("Access denied")},
        {TTestServer::Get().Password,
         QStringList{QStringLiteral("restore")} + Target(QStringLiteral("no_such_db_h25b")) + QStringList{script},
         QStringLiteral("there is no database \"no_such_db_h25b\"")},
    };
    for (const auto &c : cases) {
        // Each run must end with status 2 and its reason on standard error.
        const TCliResult result = RunWithPassword(c.Password, c.Arguments);
        EXPECT_EQ(result.Code, 2) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(c.Reason)) << result.Err.toStdString();
    }
    const QString log = TodaysLogIn(logs);
    // Each block starts with '=== '; SkipEmptyParts drops the empty piece before the first one,
    // leaving one block per run.
    QStringList blocks = log.split(QStringLiteral("=== "), Qt::SkipEmptyParts);
    ASSERT_EQ(blocks.size(), 3) << log.toStdString();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString &block = blocks.at(i);
        SCOPED_TRACE(block.toStdString());
        // The blocks are in run order, and each starts with its command name and a space.
        EXPECT_TRUE(block.startsWith(cases[i].Arguments.first() + QLatin1Char(' ')));
        EXPECT_TRUE(block.contains(QStringLiteral("\nProgram: vaultrix-cli\n")));
        EXPECT_TRUE(block.contains(QStringLiteral("\nErrors: 1\n  ")));
        EXPECT_TRUE(block.contains(cases[i].Reason));
        EXPECT_TRUE(block.contains(QStringLiteral("\nOutcome: failed\n")));
        // The file line names the last argument: the backup's output path or the restore's script.
        EXPECT_TRUE(block.contains(QStringLiteral("\nFile: ") + cases[i].Arguments.last() + QLatin1Char('\n')));
    }
    // Only the third case names a database that does not exist; the log still records that name.
    EXPECT_TRUE(blocks.at(2).contains(QStringLiteral("\nDatabase: no_such_db_h25b\n")));
}

// A log folder that cannot be used sends the block to the fallback folder, and the command says so.
TEST_F(TCliRunTest, ALogFolderThatCannotBeUsedFallsBackAndSaysSo)
{
    // A plain file stands where the log folder's parent should be, so the log folder cannot be
    // created.
    QFile blocker(TempPath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString logs = blocker.fileName() + QStringLiteral("/logs");
    EnableRunLog(SettingsDir(), logs);
    const QString fallback = TempPath(QStringLiteral("state/Vaultrix/Logs"));
    // The backup itself succeeds with status 0; only the log goes elsewhere.
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                            QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("fallback.sql"))});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // The notice names both the unusable folder and the fallback file, dated today.
    EXPECT_TRUE(result.Err.contains(QStringLiteral("vaultrix-cli: The log folder [") + logs +
                                    QStringLiteral("] was not used: it cannot be created. The run log went to [") +
                                    fallback + QStringLiteral("/vaultrix-") +
                                    QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".log]")))
        << result.Err.toStdString();
    // The fallback log holds the block of the successful run.
    EXPECT_TRUE(TodaysLogIn(fallback).contains(QStringLiteral("Outcome: succeeded\n")));
}

// On a terminal the program draws a bar that it redraws with carriage returns, then clears the
// line before its final message.
TEST_F(TCliRunTest, DrawsAProgressBarOnATerminal)
{
    // RunOnTerminal gives the program a terminal; its output arrives in result.Out, which the
    // checks read.
    const TCliResult result =
        RunOnTerminal(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                      QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("tty.sql"))});
    EXPECT_EQ(result.Code, 0) << result.Out.toStdString();
    // Three tables and the routines and events.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("\r[##############################] 4/4 tables")))
        << result.Out.toStdString();
    // \r followed by ESC [K clears the bar's line before the success message.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("\r\x1b[KBackup was created to "))) << result.Out.toStdString();
}

// Uses the base fixture, so no source database is seeded; the demo data script fills one, and the
// backup and restore must reproduce it.
TEST_F(TCliTest, TheDemoShopRoundTripsIntoASecondDatabase)
{
    TScratchDatabase shop(QStringLiteral("cli_demo"));
    // The demo script's path comes from a compile definition.
    QFile demo(QStringLiteral(VAULTRIX_DEMO_DATA));
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly)) << VAULTRIX_DEMO_DATA;
    shop.Admin().Execute(demo.readAll());
    const QString fileName = TempPath(QStringLiteral("shop.sql"));
    TCliResult result =
        RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("backup")} + Target(shop.Name()) +
                                                         QStringList{QStringLiteral("--output"), fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(
        result.Out.endsWith(QStringLiteral("5 tables were backuped.\n0 stored routines and events were backed up.\n")))
        << result.Out.toStdString();

    TScratchDatabase copy(QStringLiteral("cli_demo_copy"));
    result = RunWithPassword(TTestServer::Get().Password,
                             QStringList{QStringLiteral("restore")} + Target(copy.Name()) + QStringList{fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // DatabaseFingerprint compares the two databases as a whole.
    EXPECT_EQ(DatabaseFingerprint(copy), DatabaseFingerprint(shop));
    // The demo data holds 6250 order lines; the count confirms that the source was really filled.
    EXPECT_EQ(shop.Rows(QStringLiteral("SELECT COUNT(*) FROM order_lines")), QStringLiteral("6250"));
}

namespace {
// vaultrix-cli reaching the test server through a private sshd, with known_hosts in the sshd's folder
// and no SSH agent.
class TCliSshTest : public TCliRunTest
{
  protected:
    // Runs after the constructor, so the source database exists even when the test is skipped.
    void SetUp() override
    {
        if (!FSshd.Skip().isEmpty())
            GTEST_SKIP() << "sshd cannot run here: " << FSshd.Skip().toStdString();
        // Points the program's SSH folder at the sshd's folder, where its known_hosts lives.
        SetEnvironment(QStringLiteral("VAULTRIX_SSH_DIR"), FSshd.SshDir());
        // An empty SSH_AUTH_SOCK leaves no agent, so no agent key is offered.
        SetEnvironment(QStringLiteral("SSH_AUTH_SOCK"), QString());
    }

    // Options that route a run through the private sshd: its host, port, user and key file.
    QStringList Tunnel() const
    {
        const TSshTunnelOptions ssh = FSshd.Options();
        return {QStringLiteral("--ssh-host"), ssh.Host, QStringLiteral("--ssh-port"), ssh.Port,
                QStringLiteral("--ssh-user"), ssh.User, QStringLiteral("--ssh-key"),  ssh.KeyFile};
    }

    // A backup through the tunnel, with AExtra before --output.
    TCliResult Backup(const QStringList &AExtra, const QString &AFileName)
    {
        return RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("backup")} +
                                                                Target(FSource.Name()) + Tunnel() + AExtra +
                                                                QStringList{QStringLiteral("--output"), AFileName});
    }

    // Counts the sshd's log lines for forwards to the database server's port; the tests read the
    // growth of this count as connections made through the tunnel.
    int Forwards() const
    {
        return static_cast<int>(FSshd.Log().count(QStringLiteral("target 127.0.0.1 port ") + TTestServer::Get().Port));
    }

    // Started for each test; Skip() holds the reason when it cannot run.
    TSshServer FSshd;
};
} // namespace

// An unknown host key stops the first run with its fingerprint; with the flag it is written to
// known_hosts, and from then on backup and restore go through the tunnel (the restore's two
// connections too) and the run log says so.
TEST_F(TCliSshTest, BackupAndRestoreThroughATunnelOnceTheHostKeyIsAccepted)
{
    // EnableLog returns the log file that the runs write to.
    const QString log = EnableLog();
    const QString fileName = TempPath(QStringLiteral("ssh.sql"));
    // First run, with no flag: the unknown host key stops it with status 2 and its fingerprint.
    TCliResult result = Backup({}, fileName);
    EXPECT_EQ(result.Code, 2) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("host key is not known yet")) &&
                result.Err.contains(FSshd.HostFingerprint()) &&
                result.Err.contains(QStringLiteral("--ssh-accept-new-host-key")))
        << result.Err.toStdString();
    // Nothing is written to known_hosts and no forward is opened.
    EXPECT_FALSE(QFile::exists(FSshd.KnownHosts()));
    EXPECT_EQ(Forwards(), 0);

    // With the flag the key is stored and the backup runs.
    result = Backup({QStringLiteral("--ssh-accept-new-host-key")}, fileName);
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // Entries for a port other than 22 take the form [host]:port.
    EXPECT_TRUE(ReadFile(FSshd.KnownHosts()).startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(FSshd.Port())));

    TScratchDatabase target(QStringLiteral("cli_ssh_dst"));
    const int before = Forwards();
    result = RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("restore")} +
                                                              Target(target.Name()) + Tunnel() + QStringList{fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(Dump(target), Dump(FSource));
    // The restore adds at least three forwards through the tunnel.
    EXPECT_GE(Forwards() - before, 3) << FSshd.Log().toStdString();
    // Over the three runs, the log mentions the tunnel address exactly twice.
    EXPECT_EQ(ReadFile(log).count(QStringLiteral(", through SSH ") + SshAddress(FSshd.Options())), 2)
        << ReadFile(log).toStdString();
}

// A profile keeps its tunnel in settings.cnf; "profiles add" takes a new host key when told to, and
// a changed one is refused with the flag as without it.
TEST_F(TCliSshTest, AProfileKeepsItsTunnelAndAChangedHostKeyIsRefused)
{
    // profiles add, with a tunnel and the flag, stores the host key and the profile.
    TCliResult result =
        RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("profiles"), QStringLiteral("add"),
                                                                 QStringLiteral("--name"), QStringLiteral("far")} +
                                                         Target(FSource.Name()) + Tunnel() +
                                                         QStringList{QStringLiteral("--ssh-accept-new-host-key")});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(QFile::exists(FSshd.KnownHosts()));
    const QString profiles = ReadFile(SettingsDir() + QStringLiteral("/settings.cnf"));
    const TSshTunnelOptions ssh = FSshd.Options();
    // The profile's four SSH fields are stored in settings.cnf in this order, with the values
    // given.
    EXPECT_TRUE(profiles.contains(QStringLiteral("\"SSH Host\":\"%1\",\"SSH Port\":\"%2\",\"SSH User\":\"%3\","
                                                 "\"SSH Key\":\"%4\"")
                                      .arg(ssh.Host, ssh.Port, ssh.User, ssh.KeyFile)))
        << profiles.toStdString();
    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("far"),
                             QStringLiteral("--output"), TempPath(QStringLiteral("far.sql"))};
    result = Run(backup);
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();

    // The sshd's key is made to differ from the stored one.
    FSshd.TrustOtherHostKey();
    const QString knownHosts = ReadFile(FSshd.KnownHosts());
    // With or without the flag the changed key is refused with status 2, and known_hosts stays as
    // it was.
    for (const QStringList &extra : {QStringList(), QStringList{QStringLiteral("--ssh-accept-new-host-key")}}) {
        result = Run(backup + extra);
        EXPECT_EQ(result.Code, 2) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("host key has changed")) &&
                    result.Err.contains(QStringLiteral("attack")))
            << result.Err.toStdString();
        EXPECT_EQ(ReadFile(FSshd.KnownHosts()), knownHosts);
    }
}

// Ctrl-C while the server holds a statement read through the tunnel: KILL QUERY goes through it too,
// and the run ends.
TEST_F(TCliSshTest, CtrlCThroughATunnelEndsTheRun)
{
    // The host key is trusted beforehand, so the run does not stop at an unknown key.
    FSshd.TrustHostKey();
    ExpectCtrlCEndsAHeldBackup(Tunnel());
    // At least two forwards: the run's own connection and the one that carried the cancel.
    EXPECT_GE(Forwards(), 2) << FSshd.Log().toStdString();
}

// Options that cannot make a tunnel are refused as usage errors, status 2, each with its own
// message.
TEST_F(TCliSshTest, SshOptionsThatCannotWorkAreUsageErrors)
{
    // 70000 is above the highest port number, 65535, and --ssh-key= gives an empty file name.
    const struct
    {
        QStringList Options;
        const char *Says;
    } cases[] = {
        {{QStringLiteral("--ssh-user"), QStringLiteral("ops")}, "needs the SSH server's address"},
        {{QStringLiteral("--ssh-accept-new-host-key")}, "--ssh-accept-new-host-key goes with an SSH tunnel"},
        {{QStringLiteral("--ssh-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssh-port"),
          QStringLiteral("70000")},
         "Invalid SSH port \"70000\""},
        {{QStringLiteral("--ssh-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssh-key=")},
         "--ssh-key names no file"},
    };
    for (const auto &c : cases) {
        const TCliResult result = RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("backup")} +
                                                                                   Target(FSource.Name()) + c.Options);
        EXPECT_EQ(result.Code, 2);
        EXPECT_TRUE(result.Err.contains(QString::fromUtf8(c.Says))) << result.Err.toStdString();
    }
}

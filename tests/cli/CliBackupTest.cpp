/*
 * Runs the command-line program's backup and restore as a child process against a test server,
 * through the fixture's Run helpers, and checks the exit status, standard output and error, the
 * script written and the run log. TCliRunTest tests work on the fixture's FSource database.
 * Restores go into per-test TScratchDatabase copies, which are compared with the source by Dump or
 * DatabaseFingerprint. Two local helpers write a Settings.ini that turns the run log on and read
 * today's log file.
 */
#include "CliSupport.h"
#include "FidelityFixture.h"
#include "TestServer.h"

#include "uUtils.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

TEST_F(TCliRunTest, BackupOfAllTablesReportsTheFileAndRestoresIntoASecondDatabase)
{
    const TTestServer &server = TTestServer::Get();
    const QString fileName = TempPath(QStringLiteral("out/whole.sql"));
    TCliResult result =
        RunWithPassword(server.Password, QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                             QStringList{"--output", fileName});
    // ASSERT ends the test here, since every later check needs a written file.
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // No bar when standard error is no terminal.
    EXPECT_EQ(result.Err, QString());
    // The byte count in the message must be the file's real size, grouped the way GroupedNumber
    // groups it.
    EXPECT_EQ(result.Out, QStringLiteral("Backup was created to %1 (%2 bytes).\n3 tables were backuped.\n"
                                         "0 stored routines and events were backed up.\n")
                              .arg(fileName)
                              .arg(GroupedNumber(QFileInfo(fileName).size())));
    const QString script = ReadFile(fileName);
    // The whole-database script drops `kunde` before `order`; the named-table test further down
    // expects the opposite order.
    EXPECT_LT(script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `kunde`")),
              script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `order`")));
    // The view belongs to a whole-database backup too.
    EXPECT_TRUE(script.contains(QStringLiteral("DROP VIEW IF EXISTS `big_orders`")));
    // The script ends with a closing marker after CRLF line endings; the last 300 characters are
    // printed if it does not.
    EXPECT_TRUE(script.endsWith(QStringLiteral("\r\n-- Vaultrix backup complete\r\n")))
        << script.right(300).toStdString();

    TScratchDatabase target(QStringLiteral("cli_dst"));
    result = RunWithPassword(server.Password,
                             QStringList{QStringLiteral("restore")} + Target(target.Name()) + QStringList{fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(result.Out, QStringLiteral("Database was restored successfully.\n"));
    // The restored copy must dump exactly like its source.
    EXPECT_EQ(Dump(target), Dump(FSource));
}

TEST_F(TCliRunTest, BackupTakesRoutinesAndEventsUnlessSkipped)
{
    // One procedure and one event, so a backup that includes them reports 2 routines and events;
    // the event is created DISABLE.
    FSource.Exec(
        QStringLiteral("CREATE PROCEDURE p_count() SELECT COUNT(*) FROM `kunde`;"
                       "CREATE EVENT e_nightly ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM `order` WHERE id < 0"));
    struct TCase
    {
        QStringList Extra;
        bool Included;
    };
    // The first case adds no argument and expects the routines; the second passes --skip-routines
    // and expects none.
    const TCase cases[] = {{{}, true}, {{QStringLiteral("--skip-routines")}, false}};
    for (const TCase &c : cases) {
        const QString fileName = TempPath(QStringLiteral("routines.sql"));
        const TCliResult result = RunWithPassword(TTestServer::Get().Password,
                                                  QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                                      QStringList{QStringLiteral("--output"), fileName} + c.Extra);
        ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
        const QString script = ReadFile(fileName);
        // Routines are written inside a DELIMITER ;; block with a DEFINER clause, so this checks
        // the framing as well as the names.
        EXPECT_EQ(script.contains(QStringLiteral("DELIMITER ;;\r\nCREATE DEFINER=")), c.Included);
        EXPECT_EQ(script.contains(QStringLiteral("PROCEDURE `p_count`")), c.Included);
        EXPECT_EQ(script.contains(QStringLiteral("EVENT `e_nightly`")), c.Included);
        // A view may call a function: the routines come before the views.
        if (c.Included) {
            EXPECT_LT(script.indexOf(QStringLiteral("EVENT `e_nightly`")),
                      script.indexOf(QStringLiteral("DROP VIEW IF EXISTS `big_orders`")));
        }
        // With routines the output ends on their count of 2; without them it ends on the tables
        // line, so the routines line is not printed at all.
        EXPECT_EQ(result.Out.endsWith(
                      QStringLiteral("tables were backuped.\n2 stored routines and events were backed up.\n")),
                  c.Included)
            << result.Out.toStdString();
        EXPECT_EQ(result.Out.endsWith(QStringLiteral("3 tables were backuped.\n")), !c.Included);
    }
}

TEST_F(TCliRunTest, BackupWithVerifyReadsTheFileBackAndSaysSo)
{
    const QString fileName = TempPath(QStringLiteral("verified.sql.zst"));
    const TCliResult result = RunWithPassword(
        TTestServer::Get().Password, QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                         QStringList{QStringLiteral("--output"), fileName, QStringLiteral("--verify")});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // The last line reports the verified tables and rows, with the rows grouped by commas; the $
    // holds it to the very end of the output.
    EXPECT_TRUE(result.Out.contains(QRegularExpression(QStringLiteral("\nVerified: \\d+ tables, [0-9,]+ rows\\.\n$"))))
        << result.Out.toStdString();
}

TEST_F(TCliRunTest, BackupOfNamedTablesThroughAProfileGoesToTheDefaultFile)
{
    const TTestServer &server = TTestServer::Get();
    // Saves a profile named src for the source database; the backup below names only the profile
    // and no target.
    ASSERT_EQ(
        RunWithPassword(server.Password, QStringList{"profiles", "add", "--name", "src"} + Target(FSource.Name())).Code,
        0);
    // No --output, so the file goes to a backups folder under the data directory with a name
    // matching backup-*.sql; the blank after the comma in --tables is trimmed.
    const TCliResult result = Run({QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("src"),
                                   QStringLiteral("--tables"), QStringLiteral("order, kunde")});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    const QStringList files =
        QDir(DataDir() + QStringLiteral("/Quillmark Backups")).entryList({QStringLiteral("backup-*.sql")}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(result.Out.endsWith(
        QStringLiteral(" bytes).\n2 tables were backuped.\n0 stored routines and events were backed up.\n")))
        << result.Out.toStdString();
    const QString script = ReadFile(DataDir() + QStringLiteral("/Quillmark Backups/") + files.first());
    // Named tables keep the order given, so `order` now comes before `kunde`, which reverses the
    // whole-database test above.
    EXPECT_GT(script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `kunde`")),
              script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `order`")));
    // The view was not named, so nothing of it appears in the script.
    EXPECT_FALSE(script.contains(QStringLiteral("big_orders")));
}

TEST_F(TCliRunTest, WrongPasswordEndsWithStatusTwoAndTheServersMessage)
{
    for (const QString &command : {QStringLiteral("backup"), QStringLiteral("restore")}) {
        QStringList arguments = QStringList{command} + Target(FSource.Name());
        // Restore takes the script as its last argument and backup takes the file after --output;
        // both name a file that does not exist.
        if (command == QLatin1String("restore"))
            arguments << TempPath(QStringLiteral("none.sql"));
        else
            arguments << QStringLiteral("--output") << TempPath(QStringLiteral("none.sql"));
        const TCliResult result = RunWithPassword(WrongPassword, arguments);
        // A refused login ends with status 2, where the failed write below ends with 1.
        EXPECT_EQ(result.Code, 2) << command.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("Access denied for user"))) << result.Err.toStdString();
        EXPECT_TRUE(result.Out.isEmpty());
        // The failed login leaves no output file.
        EXPECT_FALSE(QFile::exists(TempPath(QStringLiteral("none.sql"))));
    }
}

TEST_F(TCliRunTest, FailedWriteAsksNothingAndFails)
{
    // A folder cannot be made below a plain file.
    QFile blocker(TempPath(QStringLiteral("blocker")));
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
    // No escape character anywhere in standard error.
    EXPECT_FALSE(result.Err.contains(QLatin1Char('\x1b')));
    // The error list closes the message, followed by the note that nothing was saved.
    EXPECT_TRUE(result.Err.endsWith(
        QStringLiteral("Error list during creating backup:\nThe backup was not saved to a file.\n")))
        << result.Err.toStdString();
}

// --table takes a name exactly as written, where --tables would cut it at its comma or trim it;
// both may be given, and the tables come in the order given.
TEST_F(TCliRunTest, TablesNamedWithCommasAndBlanksAreBackedUpInTheOrderGiven)
{
    // One name holds a comma and the other starts with a blank, which only --table keeps as
    // written.
    FSource.Exec(QStringLiteral("CREATE TABLE `a,b` (id INT); INSERT INTO `a,b` VALUES (1)"));
    FSource.Exec(QStringLiteral("CREATE TABLE ` lead` (id INT); INSERT INTO ` lead` VALUES (2)"));
    const QString fileName = TempPath(QStringLiteral("named.sql"));
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                            QStringList{QStringLiteral("--table"), QStringLiteral("a,b"), QStringLiteral("--tables"),
                                        QStringLiteral("order, kunde"), QStringLiteral("--table"),
                                        QStringLiteral(" lead"), QStringLiteral("--output"), fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    const QString script = ReadFile(fileName);
    // Starting at -1, the first name only has to be found at all; each later name must be found
    // after the one before it, and a missing name fails because indexOf returns -1.
    qsizetype at = -1;
    for (const QString &table :
         {QStringLiteral("a,b"), QStringLiteral("order"), QStringLiteral("kunde"), QStringLiteral(" lead")}) {
        const qsizetype next = script.indexOf(QStringLiteral("DROP TABLE IF EXISTS `") + table + QLatin1Char('`'));
        EXPECT_GT(next, at) << table.toStdString();
        at = next;
    }
    // Four tables: two through --table and two through --tables.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("\n4 tables were backuped.\n"))) << result.Out.toStdString();
}

TEST_F(TCliRunTest, DrawsAProgressBarOnATerminal)
{
    // RunOnTerminal gives the child a terminal, so Out collects what the program drew on it.
    const TCliResult result =
        RunOnTerminal(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                      QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("tty.sql"))});
    EXPECT_EQ(result.Code, 0) << result.Out.toStdString();
    // Three tables and the routines and events.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("\r[##############################] 4/4 tables")))
        << result.Out.toStdString();
    // The carriage return and the erase-line code clear the bar's line before the final message.
    EXPECT_TRUE(result.Out.contains(QStringLiteral("\r\x1b[KBackup was created to "))) << result.Out.toStdString();
}

// A TCliTest with no FSource: it builds its own database from the demo script and then round-trips
// it.
TEST_F(TCliTest, TheDemoShopRoundTripsIntoASecondDatabase)
{
    TScratchDatabase shop(QStringLiteral("cli_demo"));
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
    // The copy and the source are compared by fingerprint here, not by dump.
    EXPECT_EQ(DatabaseFingerprint(copy), DatabaseFingerprint(shop));
    // The row count shows that the demo data really loaded, so two empty databases could not match
    // here.
    EXPECT_EQ(shop.Rows(QStringLiteral("SELECT COUNT(*) FROM order_lines")), QStringLiteral("6250"));
}

TEST_F(TCliRunTest, EachRunAppendsItsBlockToTheRunLog)
{
    const QString logs = TempPath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(SettingsDir()));
    QFile ini(SettingsDir() + QStringLiteral("/Settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Turns the log on and asks for log files older than 7 days to be deleted.
    ini.write(
        ("[Logging]\nEnableLog=1\nLogFolder=" + logs + "\nDeleteOldLogFiles=1\nDeleteOldLogFilesDays=7\n").toUtf8());
    ini.close();
    ASSERT_TRUE(QDir().mkpath(logs));
    // A log named after the daily pattern with a date far in the past, so the cleanup is expected
    // to delete it.
    const QString old = logs + QStringLiteral("/vaultrix-2001-01-01.log");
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
    // The profile names the source database; --database sends this restore into the other one
    // instead.
    const TCliResult restored = Run({QStringLiteral("restore"), QStringLiteral("--profile"), QStringLiteral("src"),
                                     QStringLiteral("--database"), other.Name(), fileName});
    ASSERT_EQ(restored.Code, 0) << restored.Err.toStdString();
    // The old log is gone after the runs.
    EXPECT_FALSE(QFile::exists(old));
    // Both runs append to today's file, named with the current date in ISO form.
    const QString log = ReadFile(logs + QStringLiteral("/vaultrix-") + QDate::currentDate().toString(Qt::ISODate) +
                                 QStringLiteral(".log"));
    for (const QString &part :
         {QStringLiteral("=== backup "), QStringLiteral("=== restore "), QStringLiteral("Program: vaultrix-cli\n"),
          QStringLiteral("Database: ") + FSource.Name() + QLatin1Char('\n'), QStringLiteral("File: ") + fileName,
          QStringLiteral("  kunde: 2 rows\n"), QStringLiteral("  order: 2 rows\n"),
          QStringLiteral("Outcome: succeeded\n"),
          // The backup's bytes are the file's, views, routines and manifest included.
          QStringLiteral("Bytes: %1\n").arg(QFileInfo(fileName).size())})
        EXPECT_TRUE(log.contains(part)) << part.toStdString() << " in\n" << log.toStdString();
    // The restore block runs from its header to the end of the log, so the check below cannot
    // match the backup's Database line.
    const QString restoreBlock = log.mid(log.indexOf(QStringLiteral("=== restore ")));
    EXPECT_TRUE(restoreBlock.contains(QStringLiteral("Database: ") + other.Name() + QLatin1Char('\n')))
        << restoreBlock.toStdString();
    // The password never reaches the log.
    EXPECT_FALSE(log.contains(TTestServer::Get().Password));
}

namespace {
// Settings.ini with the run log on, in AFolder.
void EnableRunLog(const QString &ASettingsDir, const QString &AFolder)
{
    // An ASSERT failing in a void helper returns from the helper only; the test goes on.
    ASSERT_TRUE(QDir().mkpath(ASettingsDir));
    QFile ini(ASettingsDir + QStringLiteral("/Settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Unlike the settings in the test above, this one has no cleanup of old logs.
    ini.write(("[Logging]\nEnableLog=1\nLogFolder=" + AFolder + "\n").toUtf8());
}

QString TodaysLogIn(const QString &AFolder)
{
    QFile file(AFolder + QStringLiteral("/vaultrix-") + QDate::currentDate().toString(Qt::ISODate) +
               QStringLiteral(".log"));
    // A log that cannot be opened reads as an empty string, so the checks on it fail.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
} // namespace
// A backup or restore that ends before its run (no connection, no such database) is in the log as a
// failed run, with the reason the command printed.
TEST_F(TCliRunTest, RunsThatEndBeforeTheyStartAreLoggedWithTheReason)
{
    const QString logs = TempPath(QStringLiteral("logs"));
    EnableRunLog(SettingsDir(), logs);
    const QString script = TempPath(QStringLiteral("in.sql"));
    // Each case has a password, the arguments, and the reason expected both on standard error and
    // in the log.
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
        const TCliResult result = RunWithPassword(c.Password, c.Arguments);
        // All three end with status 2 before any run starts.
        EXPECT_EQ(result.Code, 2) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(c.Reason)) << result.Err.toStdString();
    }
    const QString log = TodaysLogIn(logs);
    // Each block starts with "=== ", so splitting on it without empty parts gives one piece per
    // run, in the order run.
    QStringList blocks = log.split(QStringLiteral("=== "), Qt::SkipEmptyParts);
    ASSERT_EQ(blocks.size(), 3) << log.toStdString();
    for (qsizetype i = 0; i < blocks.size(); ++i) {
        const QString &block = blocks.at(i);
        SCOPED_TRACE(block.toStdString());
        // After the split, a block's header starts with the command word and a blank.
        EXPECT_TRUE(block.startsWith(cases[i].Arguments.first() + QLatin1Char(' ')));
        EXPECT_TRUE(block.contains(QStringLiteral("\nProgram: vaultrix-cli\n")));
        EXPECT_TRUE(block.contains(QStringLiteral("\nErrors: 1\n  ")));
        EXPECT_TRUE(block.contains(cases[i].Reason));
        EXPECT_TRUE(block.contains(QStringLiteral("\nOutcome: failed\n")));
        // The last argument is the file in every case: the output path for the backup and the
        // script for the restores.
        EXPECT_TRUE(block.contains(QStringLiteral("\nFile: ") + cases[i].Arguments.last() + QLatin1Char('\n')));
    }
    // Even a restore into a missing database names that database in its block.
    EXPECT_TRUE(blocks.at(2).contains(QStringLiteral("\nDatabase: no_such_db_h25b\n")));
}

// A log folder that cannot be used sends the block to the fallback folder, and the command says so.
TEST_F(TCliRunTest, ALogFolderThatCannotBeUsedFallsBackAndSaysSo)
{
    QFile blocker(TempPath(QStringLiteral("a-file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The log folder would sit below a plain file, so it cannot be created.
    const QString logs = blocker.fileName() + QStringLiteral("/logs");
    EnableRunLog(SettingsDir(), logs);
    const QString fallback = TempPath(QStringLiteral("state/Vaultrix/Logs"));
    const TCliResult result =
        RunWithPassword(TTestServer::Get().Password,
                        QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                            QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("fallback.sql"))});
    // The unusable log folder does not fail the backup: the status is still 0.
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("vaultrix-cli: The log folder [") + logs +
                                    QStringLiteral("] was not used: it cannot be created. The run log went to [") +
                                    fallback + QStringLiteral("/vaultrix-") +
                                    QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".log]")))
        << result.Err.toStdString();
    // The run's block went to the fallback file.
    EXPECT_TRUE(TodaysLogIn(fallback).contains(QStringLiteral("Outcome: succeeded\n")));
}

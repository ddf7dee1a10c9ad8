/*
 * Sends signals to the command-line program while its backup or restore waits on a table that
 * FSource has locked with LOCK TABLES, and checks what each ending leaves: exit status, message,
 * partial script and restored rows. The callbacks given to Run watch the child process, send
 * signals through SendSignals or kill, and call helpers such as LetGo and Ends. Ctrl-C is expected
 * to end with status 130 and keep finished work. SIGTERM, SIGHUP and a second Ctrl-C end the
 * process and leave the earlier file at the target path as it was. The last test covers --timeout.
 */
#include "CliSupport.h"
#include "TestServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

TEST_F(TCliRunTest, CtrlCDuringABackupOfManyTablesCancelsBeforeTheNextTable)
{
    QStringList tables;
    for (int i = 1; i <= 20; ++i) {
        // Names t01 to t20, zero-padded to two digits.
        tables << QStringLiteral("t%1").arg(i, 2, 10, QLatin1Char('0'));
        FSource.Exec(QStringLiteral("CREATE TABLE %1 (a INT); INSERT INTO %1 VALUES (%2);").arg(tables.last()).arg(i));
    }
    const QString fileName = TempPath(QStringLiteral("cancel.sql"));
    TCliResult result;
    // Under load the server's list of triggers has been seen to wait for the locked table too, before
    // any table is read; such a run shows nothing of where a cancel stops, so it is ended and made again.
    bool reached = false;
    for (int attempt = 1; attempt <= 5 && !reached; ++attempt) {
        // t10 is locked again on each attempt, so the run should stop at it after t01 to t09.
        FSource.Exec(QStringLiteral("LOCK TABLES t10 WRITE"));
        result = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                         QStringList{QStringLiteral("--tables"), tables.join(QLatin1Char(',')),
                                     QStringLiteral("--output"), fileName},
                     TTestServer::Get().Password + QLatin1Char('\n'), [&](QProcess &AProcess) {
                         // The attempt counts only when the text from WaitForTheLock shows a
                         // statement reading from t10.
                         reached = WaitForTheLock(AProcess).contains(QStringLiteral("FROM `t10`"));
                         if (reached) {
                             SendSignals(AProcess, {SIGINT});
                         } else {
                             // On a miss the child is killed and waited on for up to 30 seconds
                             // before the next attempt.
                             AProcess.kill();
                             AProcess.waitForFinished(30000);
                         }
                         LetGo();
                     });
    }
    ASSERT_TRUE(reached) << "the run never waited at the locked table";
    // 130 is the usual status for a program ended by SIGINT (128 + 2).
    EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
    EXPECT_TRUE(result.Out.isEmpty());
    EXPECT_TRUE(result.Err.endsWith(QStringLiteral("Backup process was canceled by user\nThe tables that were finished "
                                                   "are in [") +
                                    fileName + QStringLiteral(".incomplete], which is not a complete backup.\n")))
        << result.Err.toStdString();
    // The final name is never created; the finished tables are kept under the .incomplete name.
    EXPECT_FALSE(QFile::exists(fileName));
    const QString script = ReadFile(fileName + QStringLiteral(".incomplete"));
    // Only finished tables are kept: the one the cancel cut short is left out.
    EXPECT_TRUE(script.contains(QStringLiteral("DROP TABLE IF EXISTS `t09`")));
    EXPECT_FALSE(script.contains(QStringLiteral("`t10`")));
    EXPECT_FALSE(script.contains(QStringLiteral("`t11`")));
    // The closing line lists what is missing: tables.mid(9) skips the nine finished tables,
    // leaving t10 to t20, and the routines are flagged as missing too.
    EXPECT_TRUE(script.endsWith(QStringLiteral("-- missing: {\"tables\":[\"") +
                                tables.mid(9).join(QStringLiteral("\",\"")) +
                                QStringLiteral("\"],\"routines\":true}\r\n")))
        << script.right(300).toStdString();
}

// Ended at once, the program takes its staging file with it and leaves the good backup alone.
TEST_F(TCliRunTest, EndingTheProgramRemovesItsStagingFile)
{
    FSource.Exec(QStringLiteral("CREATE TABLE t1 (a INT); INSERT INTO t1 VALUES (1)"));
    const QString fileName = TempPath(QStringLiteral("kept.sql"));
    const struct
    {
        const char *Name;
        QList<int> Signals;
    } cases[] = {{"SIGTERM", {SIGTERM}}, {"SIGHUP", {SIGHUP}}, {"Ctrl-C twice", {SIGINT, SIGINT}}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile good(fileName);
        ASSERT_TRUE(good.open(QIODevice::WriteOnly | QIODevice::Truncate));
        good.write("a good backup\n");
        good.close();
        TCliResult result;
        // The first Ctrl-C stops the waiting statement a moment later, and the cancelled run ends;
        // a test kept off the processor that long sends the second one too late: it tries again.
        for (int attempt = 1; attempt <= 5; ++attempt) {
            FSource.Exec(QStringLiteral("LOCK TABLES t1 WRITE"));
            result = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                             QStringList{QStringLiteral("--tables"), QStringLiteral("kunde,t1"),
                                         QStringLiteral("--output"), fileName},
                         TTestServer::Get().Password + QLatin1Char('\n'), SignalWhileLocked(c.Signals));
            // Only the two-Ctrl-C case tries again, and only when the run ended itself with 130,
            // meaning the second signal came too late.
            if (c.Signals.size() < 2 || result.Code != 130)
                break;
        }
        // The helper reports -1 for a run that the signal ended.
        EXPECT_EQ(result.Code, -1) << "ended by the signal";
        EXPECT_EQ(ReadFile(fileName), QStringLiteral("a good backup\n"));
        // No hidden staging file matching the pattern stays in the folder.
        EXPECT_EQ(
            QDir(QFileInfo(fileName).path()).entryList({QStringLiteral(".vaultrix-*")}, QDir::Files | QDir::Hidden),
            QStringList());
    }
}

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
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT GROUP_CONCAT(a ORDER BY a) FROM probe")),
              probes.join(QLatin1Char(',')));
    // The insert that waited on `order` still finishes, so id 12 is there once.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM `order` WHERE id = 12")), QStringLiteral("1"));
}

TEST_F(TCliRunTest, CtrlCInsideABigTableEndsTheRun)
{
    FSource.Exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, note VARCHAR(120))"));
    // A million rows of 120 characters each, so the script keeps growing long enough for a Ctrl-C
    // to land inside the table.
    FSource.Exec(QStringLiteral("INSERT INTO big SELECT seq, REPEAT('x', 120) FROM seq_1_to_1000000"));
    const QString folder = TempPath(QStringLiteral("big"));
    ASSERT_TRUE(QDir().mkpath(folder));
    bool ended = false;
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
                    // Sums every file in the folder, hidden ones included, so a staging file
                    // counts too.
                    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                        size += file.size();
                    // Waiting stops at 8 MiB, after 60 seconds, or when the process has ended.
                    if (size > 8 * 1024 * 1024 || timer.elapsed() > 60000 || AProcess.state() != QProcess::Running)
                        break;
                    QThread::msleep(5);
                }
                // A run that finished before reaching the size leaves nothing to cancel, so the
                // test stops here.
                ASSERT_EQ(AProcess.state(), QProcess::Running);
                ::kill(static_cast<pid_t>(AProcess.processId()), SIGINT);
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
    ExpectCtrlCEndsAHeldBackup({});
}

TEST_F(TCliRunTest, TimeoutEndsARunWhoseServerSendsNothing)
{
    // The lock stays in place for both cases, so each run waits on `order`.
    FSource.Exec(QStringLiteral("LOCK TABLES `order` WRITE"));
    struct TCase
    {
        QString Command;
        QStringList Arguments;
    };
    const QString script = TempPath(QStringLiteral("wait.sql"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("INSERT INTO `order` VALUES (13, 1, 1.00);\n");
    file.close();
    // The backup waits to read the table, and the restore waits to insert row 13.
    const TCase cases[] = {
        {QStringLiteral("backup"), {QStringLiteral("--output"), TempPath(QStringLiteral("late.sql"))}},
        {QStringLiteral("restore"), {script}},
    };
    for (const TCase &c : cases) {
        const TCliResult result = Run(QStringList{c.Command} + Target(FSource.Name()) +
                                          QStringList{QStringLiteral("--timeout"), "1"} + c.Arguments,
                                      TTestServer::Get().Password + QLatin1Char('\n'));
        // A run stopped by the timeout ends with status 1.
        EXPECT_EQ(result.Code, 1) << c.Command.toStdString() << result.Err.toStdString();
        EXPECT_TRUE(
            result.Err.contains(QStringLiteral("the server did not answer for 1 seconds, so the run was stopped")))
            << result.Err.toStdString();
    }
    FSource.Exec(QStringLiteral("UNLOCK TABLES"));
    // The restore stopped by the timeout left no row 13.
    EXPECT_EQ(FSource.Rows(QStringLiteral("SELECT COUNT(*) FROM `order` WHERE id = 13")), QStringLiteral("0"));

    // A timeout that is not a number is refused with status 2.
    const TCliResult wrong = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) +
                                 QStringList{QStringLiteral("--timeout"), QStringLiteral("soon")});
    EXPECT_EQ(wrong.Code, 2);
    EXPECT_TRUE(wrong.Err.contains(QStringLiteral("--timeout takes a whole number of seconds")))
        << wrong.Err.toStdString();
}

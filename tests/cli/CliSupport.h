#pragma once

#include "TestPrinters.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

struct TCliResult
{
    int Code = -1;
    QString Out;
    QString Err;
};

// Runs vaultrix-cli with a home, a configuration folder and a settings folder of its own, so that
// no test sees or changes real profiles. Every run checks that no password reaches the output.
class TCliTest : public ::testing::Test
{
  protected:
    TCliTest();

    // AInput is written to standard input, which is then closed; AWhileRunning is called once the
    // program has started, with the process.
    TCliResult Run(const QStringList &AArguments, const QString &AInput = QString(),
                   const std::function<void(QProcess &)> &AWhileRunning = {});
    // Runs on a pseudo-terminal (through script(1)) with MYSQL_PWD set: standard output and error
    // arrive together in Out.
    TCliResult RunOnTerminal(const QStringList &AArguments);
    // Runs with MYSQL_PWD set to APassword.
    TCliResult RunWithPassword(const QString &APassword, const QStringList &AArguments);
    // --host, --port, --user and --database of the test server, or of AServer.
    static QStringList Target(const QString &ADatabase);
    static QStringList Target(const QString &ADatabase, const TTestServer &AServer);

    const QProcessEnvironment &Environment() const { return FEnvironment; }
    void SetEnvironment(const QProcessEnvironment &AValue) { FEnvironment = AValue; }
    // Sets a variable of the program's environment; an empty value removes it.
    void SetEnvironment(const QString &AName, const QString &AValue);
    // Settings.ini with the run log on; gives the day's log file.
    QString EnableLog();
    QString SettingsDir() const { return FHome.filePath(QStringLiteral("settings")); }
    QString DataDir() const { return FHome.filePath(QStringLiteral("data")); }
    QString TempPath(const QString &AName) const { return FHome.filePath(AName); }

    static inline const QString WrongPassword = QStringLiteral("not-the-pw-8x!");

  private:
    TCliResult RunProgram(const QString &AProgram, const QStringList &AArguments, const QString &AInput,
                          const std::function<void(QProcess &)> &AWhileRunning);

    QTemporaryDir FHome;
    QProcessEnvironment FEnvironment;
};

// The backup and restore commands on a scratch database of two tables and a view; Ctrl-C and other
// signals sent while the test holds a table locked.
class TCliRunTest : public TCliTest
{
  protected:
    TCliRunTest()
    {
        FSource.Exec(QStringLiteral("CREATE TABLE `kunde` (id INT PRIMARY KEY, name VARCHAR(40), note TEXT NULL)"));
        FSource.Exec(QStringLiteral("INSERT INTO `kunde` VALUES (1, 'Zoë Ørsted', NULL), (2, 'O''Brien', 'a\\nb')"));
        FSource.Exec(QStringLiteral("CREATE TABLE `order` (id INT PRIMARY KEY, kunde INT, total DECIMAL(9,2))"));
        FSource.Exec(QStringLiteral("INSERT INTO `order` VALUES (10, 1, 12.50), (11, 2, NULL)"));
        FSource.Exec(QStringLiteral("CREATE VIEW `big_orders` AS SELECT id FROM `order` WHERE total > 10"));
    }

    static QString ReadFile(const QString &AFileName)
    {
        QFile file(AFileName);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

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
        TMySqlConnection watcher;
        watcher.Open(TestServerOptions());
        TMySqlQuery query(&watcher);
        QString statement;
        WaitUntil(
            [&] {
                statement = WaitingStatement(query);
                return !statement.isEmpty() || AProcess.state() != QProcess::Running;
            },
            60000);
        EXPECT_EQ(AProcess.state(), QProcess::Running);
        return statement;
    }

    // The statement of a session that waits for a table of the database, if any. A run's own look at
    // the catalogue (information_schema) may show that state for a moment before the run starts, and
    // so may the LOCK TABLES that holds a backup's tables still while its snapshot starts (it gives up
    // after two seconds); neither is the wait the tests mean.
    QString WaitingStatement(TMySqlQuery &AQuery)
    {
        AQuery.Open(QStringLiteral("SELECT INFO FROM information_schema.PROCESSLIST WHERE DB = '%1' AND "
                                   "STATE = 'Waiting for table metadata lock' AND INFO NOT LIKE "
                                   "'%information_schema%' AND INFO NOT LIKE 'LOCK TABLES%'")
                        .arg(FSource.Name()));
        const QString statement = AQuery.Eof() ? QString() : AQuery.AsString(0);
        AQuery.Close();
        return statement;
    }

    // Unlocks the tables, and returns once the session of an ended program no longer waits for
    // them: the next run's wait must not be taken for it.
    void LetGo()
    {
        FSource.Exec(QStringLiteral("UNLOCK TABLES"));
        TMySqlConnection watcher;
        watcher.Open(TestServerOptions());
        TMySqlQuery query(&watcher);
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
        return [this, ASignals](QProcess &AProcess) {
            WaitForTheLock(AProcess);
            SendSignals(AProcess, ASignals);
            LetGo();
        };
    }

    static void SendSignals(QProcess &AProcess, const QList<int> &ASignals)
    {
        bool interrupted = false;
        for (int signal : ASignals) {
            // A pid of 0 would signal the test's own process group.
            ASSERT_GT(AProcess.processId(), 0) << "the program ended before signal " << signal;
            ::kill(static_cast<pid_t>(AProcess.processId()), signal);
            if (signal == SIGINT && !interrupted) {
                interrupted = true;
                WaitUntil([&] { return SaysItCancels(AProcess) || AProcess.state() != QProcess::Running; });
                EXPECT_TRUE(SaysItCancels(AProcess)) << "no notice of the cancel";
            } else {
                EXPECT_TRUE(AProcess.waitForFinished(30000)) << "still running after signal " << signal;
            }
        }
    }

    // Whether the program's standard error holds its notice of a Ctrl-C; reads nothing away.
    static bool SaysItCancels(QProcess &AProcess)
    {
        AProcess.setReadChannel(QProcess::StandardError);
        AProcess.waitForReadyRead(10);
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
        FSource.Exec(QStringLiteral("LOCK TABLES `kunde` WRITE"));
        bool ended = false;
        const TCliResult result = Run(QStringList{QStringLiteral("backup")} + Target(FSource.Name()) + AExtra +
                                          QStringList{QStringLiteral("--output"), TempPath(QStringLiteral("held.sql"))},
                                      TTestServer::Get().Password + QLatin1Char('\n'), [&](QProcess &AProcess) {
                                          WaitForTheLock(AProcess);
                                          ::kill(static_cast<pid_t>(AProcess.processId()), SIGINT);
                                          ended = Ends(AProcess);
                                      });
        FSource.Exec(QStringLiteral("UNLOCK TABLES"));
        EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
        EXPECT_TRUE(ended);
    }

    TScratchDatabase FSource{QStringLiteral("cli_src")};
};

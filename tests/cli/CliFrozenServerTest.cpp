#include "CliSupport.h"
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>

#include <csignal>

// A server that stops answering in the middle of a run, as a hung machine does: KILL QUERY cannot
// reach it and the run's connection waits for ever unless the program cuts it.
namespace {
class TCliFrozenServerTest : public TCliTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(FServer.Error().isEmpty()) << FServer.Error().toStdString();
        FAdmin.Open(FServer.Options());
        FAdmin.Execute(QStringLiteral("CREATE DATABASE shop"));
        FAdmin.Execute(QStringLiteral("CREATE TABLE shop.kunde (id INT PRIMARY KEY, name VARCHAR(40))"));
        FAdmin.Execute(QStringLiteral("INSERT INTO shop.kunde VALUES (1, 'Zoë')"));
        QFile script(Script());
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("INSERT INTO kunde VALUES (2, 'Ann');\n");
    }

    QString Script() const { return TempPath(QStringLiteral("one.sql")); }

    // What a command needs besides its own options: the private server and, for a restore, the script.
    QStringList Arguments(const QString &ACommand, const QStringList &AOptions) const
    {
        QStringList arguments = QStringList{ACommand} + Target(QStringLiteral("shop"), FServer.Address()) + AOptions;
        if (ACommand == QLatin1String("restore"))
            arguments << Script();
        else
            arguments << QStringLiteral("--output") << TempPath(QStringLiteral("shop.sql"));
        return arguments;
    }

    // Runs the command with the table locked; once the run waits for the table, the server is frozen
    // and AThen is called with the process. The server is resumed and the table let go afterwards,
    // also when a check failed.
    TCliResult RunFrozen(const QStringList &AArguments, const std::function<void(QProcess &)> &AThen)
    {
        FAdmin.Execute(QStringLiteral("LOCK TABLES shop.kunde WRITE"));
        const auto release = qScopeGuard([this] {
            FServer.Resume();
            try {
                FAdmin.Execute(QStringLiteral("UNLOCK TABLES"));
            } catch (const std::exception &error) {
                ADD_FAILURE() << error.what();
            }
        });
        return Run(AArguments, FServer.Address().Password + QLatin1Char('\n'), [&](QProcess &AProcess) {
            ASSERT_TRUE(WaitForTheLock(AProcess));
            FServer.Freeze();
            AThen(AProcess);
            // A run the frozen server holds would otherwise keep the test waiting.
            if (AProcess.state() != QProcess::NotRunning && !AProcess.waitForFinished(60000)) {
                ADD_FAILURE() << "the run did not end";
                AProcess.kill();
                AProcess.waitForFinished();
            }
        });
    }

    // True once a statement of the program waits for the locked table; false when the program ended.
    bool WaitForTheLock(QProcess &AProcess)
    {
        TMySqlConnection watcher;
        watcher.Open(FServer.Options());
        TMySqlQuery query(&watcher);
        bool waits = false;
        WaitUntil(
            [&] {
                query.Open(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST "
                                          "WHERE STATE = 'Waiting for table metadata lock' AND "
                                          "INFO NOT LIKE '%information_schema%' AND INFO NOT LIKE 'LOCK TABLES%'"));
                waits = query.AsString(0) != QLatin1String("0");
                query.Close();
                return waits || AProcess.state() != QProcess::Running;
            },
            60000);
        return waits && AProcess.state() == QProcess::Running;
    }

    TPrivateServer FServer;
    TMySqlConnection FAdmin;
};
} // namespace

TEST_F(TCliFrozenServerTest, TimeoutEndsARunWhoseServerIsFrozen)
{
    const QStringList timeout{QStringLiteral("--timeout"), QStringLiteral("5")};
    const QStringList one{QStringLiteral("--connections"), QStringLiteral("1")};
    const QStringList two{QStringLiteral("--connections"), QStringLiteral("2")};
    for (const auto &[command, options] :
         {std::pair{QStringLiteral("backup"), timeout}, std::pair{QStringLiteral("restore"), timeout + one},
          std::pair{QStringLiteral("restore"), timeout + two}}) {
        SCOPED_TRACE((command + QLatin1Char(' ') + options.join(QLatin1Char(' '))).toStdString());
        const TCliResult result = RunFrozen(Arguments(command, options), [](QProcess &) {});
        EXPECT_EQ(result.Code, 1) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("the server did not answer for 5 seconds, so the run was "
                                                       "stopped and the connection to it closed")))
            << result.Err.toStdString();
    }
}

TEST_F(TCliFrozenServerTest, CtrlCEndsARunWhoseServerIsFrozen)
{
    const struct
    {
        QString Command;
        QStringList Options;
        QString Canceled;
    } cases[] = {
        {QStringLiteral("backup"), {}, QStringLiteral("Backup process was canceled by user\n")},
        {QStringLiteral("restore"),
         {QStringLiteral("--connections"), QStringLiteral("1")},
         QStringLiteral("Restore process was canceled by user\n")},
        {QStringLiteral("restore"),
         {QStringLiteral("--connections"), QStringLiteral("2")},
         QStringLiteral("Restore process was canceled by user\n")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.Command + QLatin1Char(' ') + c.Options.join(QLatin1Char(' '))).toStdString());
        bool ended = false;
        // Without --timeout nothing but the cancel can end a call the frozen server holds.
        const TCliResult result = RunFrozen(Arguments(c.Command, c.Options), [&](QProcess &AProcess) {
            ::kill(static_cast<pid_t>(AProcess.processId()), SIGINT);
            ended = AProcess.waitForFinished(60000);
        });
        EXPECT_EQ(result.Code, 130) << result.Err.toStdString();
        EXPECT_TRUE(
            result.Err.contains(c.Canceled + QStringLiteral("The server did not answer, so the connection to it was "
                                                            "closed.\n")))
            << result.Err.toStdString();
        EXPECT_TRUE(ended);
    }
}

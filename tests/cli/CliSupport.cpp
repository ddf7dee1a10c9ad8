/*
 * Gives each test of the command-line program a private environment, built once in the constructor
 * from the system's, with HOME, the XDG folders and VAULTRIX_SETTINGS_DIR pointed into the test's
 * temporary folder and MYSQL_PWD removed. Run, RunOnTerminal and RunWithPassword all end in
 * RunProgram. RunProgram starts the process, feeds and closes standard input, hands the process to
 * an optional callback, waits, and collects the exit code and both outputs. MYSQL_PWD is set only
 * around one run and removed again afterwards.
 */
#include "CliSupport.h"

#include "TestServer.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>

TCliTest::TCliTest()
{
    FEnvironment = QProcessEnvironment::systemEnvironment();
    // Removed so that no run picks up a password from the runner's own environment unless a test
    // sets one.
    FEnvironment.remove(QStringLiteral("MYSQL_PWD"));
    FEnvironment.insert(QStringLiteral("HOME"), FHome.path());
    FEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
    FEnvironment.insert(QStringLiteral("XDG_DATA_HOME"), DataDir());
    // Where the run log falls back to.
    FEnvironment.insert(QStringLiteral("XDG_STATE_HOME"), FHome.filePath(QStringLiteral("state")));
    FEnvironment.insert(QStringLiteral("VAULTRIX_SETTINGS_DIR"), SettingsDir());
}

void TCliTest::SetEnvironment(const QString &AName, const QString &AValue)
{
    // An empty value removes the variable, so this overload cannot set one to the empty string.
    if (AValue.isEmpty())
        FEnvironment.remove(AName);
    else
        FEnvironment.insert(AName, AValue);
}

QString TCliTest::EnableLog()
{
    const QString logs = TempPath(QStringLiteral("logs"));
    EXPECT_TRUE(QDir().mkpath(SettingsDir()));
    QFile ini(SettingsDir() + QStringLiteral("/Settings.ini"));
    EXPECT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(("[Logging]\nEnableLog=1\nLogFolder=" + logs + "\n").toUtf8());
    // The name is built, not looked up: the log folder, then vaultrix- and today's date in ISO
    // form, e.g. <home>/logs/vaultrix-YYYY-MM-DD.log.
    return logs + QStringLiteral("/vaultrix-") + QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(".log");
}

TCliResult TCliTest::Run(const QStringList &AArguments, const QString &AInput,
                         const std::function<void(QProcess &)> &AWhileRunning)
{
    return RunProgram(QStringLiteral(VAULTRIX_CLI_PATH), AArguments, AInput, AWhileRunning);
}

TCliResult TCliTest::RunOnTerminal(const QStringList &AArguments)
{
    QString command = QStringLiteral(VAULTRIX_CLI_PATH);
    // The loop takes each argument by value, so replace changes a copy. Each argument becomes one
    // single-quoted shell word, with each quote inside written as '\'': O'Brien becomes
    // 'O'\''Brien'.
    for (QString argument : AArguments)
        command +=
            QStringLiteral(" '") + argument.replace(QLatin1Char('\''), QLatin1String("'\\''")) + QLatin1Char('\'');
    // No input is given on the terminal, so the password travels in MYSQL_PWD, which is removed
    // again after the run.
    FEnvironment.insert(QStringLiteral("MYSQL_PWD"), TTestServer::Get().Password);
    // -q keeps script's own messages out, -e passes on the program's exit status, -c gives the
    // command, and /dev/null drops the typescript.
    const TCliResult result = RunProgram(QStringLiteral("script"),
                                         {QStringLiteral("-qec"), command, QStringLiteral("/dev/null")}, QString(), {});
    FEnvironment.remove(QStringLiteral("MYSQL_PWD"));
    return result;
}

TCliResult TCliTest::RunProgram(const QString &AProgram, const QStringList &AArguments, const QString &AInput,
                                const std::function<void(QProcess &)> &AWhileRunning)
{
    QProcess process;
    process.setProcessEnvironment(FEnvironment);
    process.start(AProgram, AArguments);
    EXPECT_TRUE(process.waitForStarted()) << AProgram.toStdString();
    // QProcess writes only from its event loop or a wait; AWhileRunning may run neither.
    if (!AInput.isEmpty()) {
        process.write(AInput.toUtf8());
        EXPECT_TRUE(process.waitForBytesWritten());
    }
    // Closed even with no input, so a program that reads standard input gets end of file instead
    // of waiting.
    process.closeWriteChannel();
    if (AWhileRunning)
        AWhileRunning(process);
    // AWhileRunning may have waited for the end itself.
    EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(300000));
    TCliResult result;
    // A crash or a death by signal gives -1, kept apart from the codes the program returns itself.
    result.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.Out = QString::fromUtf8(process.readAllStandardOutput());
    result.Err = QString::fromUtf8(process.readAllStandardError());
    // Whichever entry point started the run, both outputs are checked for the test server's
    // password and for WrongPassword.
    for (const QString &password : {TTestServer::Get().Password, WrongPassword}) {
        EXPECT_FALSE(result.Out.contains(password)) << result.Out.toStdString();
        EXPECT_FALSE(result.Err.contains(password)) << result.Err.toStdString();
    }
    return result;
}

TCliResult TCliTest::RunWithPassword(const QString &APassword, const QStringList &AArguments)
{
    FEnvironment.insert(QStringLiteral("MYSQL_PWD"), APassword);
    const TCliResult result = Run(AArguments);
    FEnvironment.remove(QStringLiteral("MYSQL_PWD"));
    return result;
}

QStringList TCliTest::Target(const QString &ADatabase)
{
    return Target(ADatabase, TTestServer::Get());
}

QStringList TCliTest::Target(const QString &ADatabase, const TTestServer &AServer)
{
    const TTestServer &server = AServer;
    return {QStringLiteral("--host"), server.Host, QStringLiteral("--port"),     server.Port,
            QStringLiteral("--user"), server.User, QStringLiteral("--database"), ADatabase};
}

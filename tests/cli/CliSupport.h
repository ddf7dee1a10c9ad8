#pragma once

#include "TestPrinters.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

class QProcess;
class TScratchDatabase;
struct TTestServer;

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

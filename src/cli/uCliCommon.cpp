#include "uCliCommon.h"

#include "uAppSettings.h"
#include "uMySqlClient.h"

#include <QCommandLineParser>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

TMySqlConnectOptions ReadConnectOptions(const QCommandLineParser &AParser)
{
    TMySqlConnectOptions options;
    options.HostName = AParser.value(QStringLiteral("host"));
    options.Port = AParser.value(QStringLiteral("port"));
    options.Login = AParser.value(QStringLiteral("user"));
    options.DBName = AParser.value(QStringLiteral("database"));
    options.Password = ReadPassword(QStringLiteral("Password for ") + options.Login + QStringLiteral(": "));
    return options;
}

void ParseCommand(QCommandLineParser &AParser, const QString &ACommand, const QStringList &AArguments)
{
    AParser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // A lone "-abc" must not read as three one-letter options.
    AParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    if (!AParser.parse(QStringList{QStringLiteral("vaultrix-cli ") + ACommand} + AArguments))
        throw EUsageError(AParser.errorText());
}

void PrintOut(const QString &AText)
{
    std::fputs(AText.toUtf8().constData(), stdout);
    std::fflush(stdout);
}

void PrintErr(const QString &AText)
{
    std::fputs(AText.toUtf8().constData(), stderr);
    std::fflush(stderr);
}

QString ReadPassword(const QString &APrompt)
{
    if (qEnvironmentVariableIsSet("MYSQL_PWD"))
        return qEnvironmentVariable("MYSQL_PWD");
    std::string line;
    if (isatty(STDIN_FILENO)) {
        PrintErr(APrompt);
        termios saved{};
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        PrintErr(QStringLiteral("\n"));
    } else {
        std::getline(std::cin, line);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

TAppSettings *CliSettings()
{
    static TAppSettings *settings = [] {
        TAppSettings *loaded = GetAppSettings();
        const QString warning = loaded->TakeConnectionsWarning();
        if (!warning.isEmpty())
            PrintErr(QStringLiteral("vaultrix-cli: warning: ") + warning + QLatin1Char('\n'));
        return loaded;
    }();
    return settings;
}

TConnectionInfoItem *FindProfile(const QString &AName)
{
    const TConnectionInfoList *list = CliSettings()->ConnectionInfoList();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->ConnectionName() == AName)
            return list->Items(i);
    return nullptr;
}

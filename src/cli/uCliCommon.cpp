/*
 * Holds the command-line plumbing the commands share: registering and reading the connection, TLS,
 * SSH, password and timeout options on a QCommandLineParser, choosing a connection profile,
 * reading passwords, printing, and connecting the shared connection worker. A command adds its
 * options (AddConnectionOptions), parses with ParseCommand or ParseScriptCommand, then calls
 * ChooseProfile and Connect in that order. ChooseProfile returns either a stored profile untouched
 * or a copy in the caller's AAdHoc, which must stay alive for the run. Option mistakes throw
 * EUsageError, and connect and keyring failures throw ECommandError; both end with status 2.
 */
#include "uCliCommon.h"

#include "uAppSettings.h"
#include "uCliHelp.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uMySqlClient.h"
#include "uPasswordStore.h"
#include "uUtils.h"

#include <QCommandLineParser>
#include <QFileInfo>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {
// Option names without dashes; the parser adds the dashes, and the same strings are the keys for
// isSet and value.
const QString OptTls = QStringLiteral("tls");
const QString OptTlsCa = QStringLiteral("tls-ca");
const QString OptTlsCert = QStringLiteral("tls-cert");
const QString OptTlsKey = QStringLiteral("tls-key");
const QString OptSshHost = QStringLiteral("ssh-host");
const QString OptSshPort = QStringLiteral("ssh-port");
const QString OptSshUser = QStringLiteral("ssh-user");
const QString OptSshKey = QStringLiteral("ssh-key");
const QString OptSshAccept = QStringLiteral("ssh-accept-new-host-key");

// Leaves AFile as it was when the option is absent, so a file stored in the profile survives. A
// value of blanks only is refused, and any other value is made absolute: for example, --tls-ca
// ca.pem run from /tmp becomes /tmp/ca.pem.
void ReadOptionFile(const QCommandLineParser &AParser, const QString &AName, QString &AFile)
{
    if (!AParser.isSet(AName))
        return;
    const QString value = AParser.value(AName);
    if (value.trimmed().isEmpty())
        throw EUsageError(QStringLiteral("--") + AName + QStringLiteral(" names no file"));
    // A stored profile is used from other folders too.
    AFile = QFileInfo(value).absoluteFilePath();
}

// The password a stored profile connects with in this run: --password-stdin's line; for a profile
// that keeps it in the keyring MYSQL_PWD, else the keyring's; else none (the profile's own).
std::optional<QString> RunPassword(const QCommandLineParser &AParser, const TConnectionInfoItem &AProfile)
{
    // --password-stdin takes precedence over MYSQL_PWD and the keyring, even for a profile that
    // stores its own password.
    if (AParser.isSet(OptPasswordStdin))
        return ReadPasswordLine(QStringLiteral("Password for ") + AProfile.SQL_Login() + QStringLiteral(": "));
    // A profile whose password lives in the settings gives nullopt, which lets ChooseProfile
    // return the stored profile unchanged when no other option alters it.
    if (!AProfile.SQL_PasswordInKeyring())
        return std::nullopt;
    if (qEnvironmentVariableIsSet("MYSQL_PWD"))
        return qEnvironmentVariable("MYSQL_PWD");
    // Keyring failures are rethrown as ECommandError so that they end with status 2 and a plain
    // message, not the generic status 1 that main gives other exceptions.
    try {
        return ProfilePassword(AProfile);
    } catch (const std::exception &error) {
        throw ECommandError(ErrorMessage(error));
    }
}
} // namespace

const QString OptProfile = QStringLiteral("profile");
const QString OptHost = QStringLiteral("host");
const QString OptPort = QStringLiteral("port");
const QString OptUser = QStringLiteral("user");
const QString OptDatabase = QStringLiteral("database");
const QString OptTimeout = QStringLiteral("timeout");

// The options carry no description; the help that is printed comes from HelpText.
void AddTlsOptions(QCommandLineParser &AParser)
{
    AParser.addOption(QCommandLineOption(OptTls, QString(), QStringLiteral("mode")));
    for (const QString &name : {OptTlsCa, OptTlsCert, OptTlsKey})
        AParser.addOption(QCommandLineOption(name, QString(), QStringLiteral("file")));
}

bool TlsOptionsGiven(const QCommandLineParser &AParser)
{
    return AParser.isSet(OptTls) || AParser.isSet(OptTlsCa) || AParser.isSet(OptTlsCert) || AParser.isSet(OptTlsKey);
}

// Starts from ABase, so only the options given in this run change it. For example, a profile
// stored with verify-ca and a CA file, run with only --tls required, keeps its CA file while its
// mode becomes required.
TTlsOptions ReadTlsOptions(const QCommandLineParser &AParser, const TTlsOptions &ABase)
{
    TTlsOptions tls = ABase;
    if (AParser.isSet(OptTls)) {
        const std::optional<TTlsMode> mode = TlsModeFromName(AParser.value(OptTls));
        if (!mode)
            throw EUsageError(QStringLiteral("--tls takes ") + TlsModeNames().join(QStringLiteral(", ")) +
                              QStringLiteral(", not \"") + AParser.value(OptTls) + QLatin1Char('"'));
        tls.Mode = *mode;
    }
    ReadOptionFile(AParser, OptTlsCa, tls.CaFile);
    ReadOptionFile(AParser, OptTlsCert, tls.CertFile);
    ReadOptionFile(AParser, OptTlsKey, tls.KeyFile);
    // Only a --tls-ca given in this run is tested against the mode here; a CA file inherited from
    // ABase passes this check.
    if (AParser.isSet(OptTlsCa) && !TlsVerifiesCertificate(tls.Mode))
        throw EUsageError(QStringLiteral("--tls-ca is used only to verify the server: add --tls verify-ca or --tls "
                                         "verify-identity"));
    // Tests the merged mode, so --tls-cert with a profile stored with mode off is refused even
    // when no --tls is given.
    if (tls.Mode == TTlsMode::Off && (AParser.isSet(OptTlsCert) || AParser.isSet(OptTlsKey)))
        throw EUsageError(QStringLiteral("--tls off sends no client certificate: leave out --tls-cert and --tls-key, "
                                         "or choose another --tls mode"));
    // Any remaining combination is judged by TlsOptionsFault; a non-empty text becomes the usage
    // error.
    if (const QString fault = TlsOptionsFault(tls); !fault.isEmpty())
        throw EUsageError(fault);
    return tls;
}

void AddSshOptions(QCommandLineParser &AParser)
{
    AParser.addOption(QCommandLineOption(OptSshHost, QString(), QStringLiteral("host")));
    AParser.addOption(QCommandLineOption(OptSshPort, QString(), QStringLiteral("port")));
    AParser.addOption(QCommandLineOption(OptSshUser, QString(), QStringLiteral("user")));
    AParser.addOption(QCommandLineOption(OptSshKey, QString(), QStringLiteral("file")));
    // A flag without a value.
    AParser.addOption(QCommandLineOption(OptSshAccept));
}

bool SshOptionsGiven(const QCommandLineParser &AParser)
{
    return AParser.isSet(OptSshHost) || AParser.isSet(OptSshPort) || AParser.isSet(OptSshUser) ||
           AParser.isSet(OptSshKey);
}

// The port is kept as text here; SshOptionsFault below judges whether it is a port.
TSshTunnelOptions ReadSshOptions(const QCommandLineParser &AParser, const TSshTunnelOptions &ABase)
{
    TSshTunnelOptions ssh = ABase;
    if (AParser.isSet(OptSshHost))
        ssh.Host = AParser.value(OptSshHost);
    if (AParser.isSet(OptSshPort))
        ssh.Port = AParser.value(OptSshPort);
    if (AParser.isSet(OptSshUser))
        ssh.User = AParser.value(OptSshUser);
    ReadOptionFile(AParser, OptSshKey, ssh.KeyFile);
    // Checked after merging, so the flag is accepted with a profile whose stored settings already
    // enable a tunnel, even without --ssh-host in this run.
    if (AParser.isSet(OptSshAccept) && !ssh.Enabled())
        throw EUsageError(QStringLiteral("--ssh-accept-new-host-key goes with an SSH tunnel: add --ssh-host"));
    if (const QString fault = SshOptionsFault(ssh); !fault.isEmpty())
        throw EUsageError(fault);
    return ssh;
}

// Sets AcceptNewHostKey on a value copy, so the caller's options and the profile keep it false.
// nullptr means there is nothing to hold. Otherwise the caller keeps the returned pointer alive
// across the connects that should use the open tunnel.
std::shared_ptr<void> AcceptNewSshHostKey(const QCommandLineParser &AParser, const TMySqlConnectOptions &AOptions)
{
    if (!AParser.isSet(OptSshAccept) || !AOptions.Ssh.Enabled())
        return nullptr;
    TMySqlConnectOptions options = AOptions;
    options.Ssh.AcceptNewHostKey = true;
    return AcquireSshTunnel(options, options.ConnectTimeout);
}

// TLS and SSH are read before the password, so a bad option is refused before any password prompt
// appears.
TMySqlConnectOptions ReadConnectOptions(const QCommandLineParser &AParser)
{
    TMySqlConnectOptions options;
    options.Tls = ReadTlsOptions(AParser, TTlsOptions());
    options.Ssh = ReadSshOptions(AParser, TSshTunnelOptions());
    // Options left out give empty strings; when this is called from ChooseProfile, host, user and,
    // where needed, database have already been required.
    options.HostName = AParser.value(OptHost);
    options.Port = AParser.value(OptPort);
    options.Login = AParser.value(OptUser);
    options.DBName = AParser.value(OptDatabase);
    const QString prompt = QStringLiteral("Password for ") + options.Login + QStringLiteral(": ");
    // A connection made from options honours MYSQL_PWD unless --password-stdin is set; that option
    // always reads a line.
    options.Password = AParser.isSet(OptPasswordStdin) ? ReadPasswordLine(prompt) : ReadPassword(prompt);
    return options;
}

// Exported through the header, unlike the option names in the anonymous namespace.
const QString OptPasswordStdin = QStringLiteral("password-stdin");

void AddPasswordOption(QCommandLineParser &AParser)
{
    AParser.addOption(QCommandLineOption(OptPasswordStdin));
}

void ParseCommand(QCommandLineParser &AParser, const QString &ACommand, const QStringList &AArguments)
{
    AParser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    // A lone "-abc" must not read as three one-letter options.
    AParser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // QCommandLineParser::parse skips the first item as the program name, so "vaultrix-cli
    // COMMAND" goes first and only AArguments are read as options. An unknown option or a missing
    // value becomes a usage error with the parser's own text.
    if (!AParser.parse(QStringList{QStringLiteral("vaultrix-cli ") + ACommand} + AArguments))
        throw EUsageError(AParser.errorText());
}

void PrintOut(const QString &AText)
{
    // Flushed at once so that output and the messages on standard error appear in the order they
    // were written.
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
    // A variable that is set but empty still counts, giving an empty password with no prompt.
    if (qEnvironmentVariableIsSet("MYSQL_PWD"))
        return qEnvironmentVariable("MYSQL_PWD");
    return ReadPasswordLine(APrompt);
}

QString ReadPasswordLine(const QString &APrompt)
{
    std::string line;
    // Only an interactive terminal gets the prompt and the hidden echo; piped input is read with
    // no prompt.
    if (isatty(STDIN_FILENO)) {
        PrintErr(APrompt);
        termios saved{};
        tcgetattr(STDIN_FILENO, &saved);
        termios silent = saved;
        // Clears only ECHO and keeps canonical mode, so getline still ends at Enter. The saved
        // settings are restored right after the read, and the newline that the hidden Enter did
        // not show is printed.
        silent.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH also discards input typed ahead and not yet read when the change takes effect.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent);
        std::getline(std::cin, line);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        PrintErr(QStringLiteral("\n"));
    } else {
        std::getline(std::cin, line);
    }
    // Drops one trailing carriage return from CRLF input; any other whitespace stays part of the
    // password.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return QString::fromStdString(line);
}

TAppSettings *CliSettings()
{
    // A function-local static is initialised once and thread-safely, so the warning about the
    // profiles file is printed at most once, however often settings are asked for.
    static TAppSettings *settings = [] {
        TAppSettings *loaded = GetAppSettings();
        const QString warning = loaded->TakeConnectionsWarning();
        if (!warning.isEmpty())
            PrintErr(QStringLiteral("vaultrix-cli: warning: ") + warning + QLatin1Char('\n'));
        return loaded;
    }();
    return settings;
}

// Case-sensitive exact comparison; when names repeat, the first match in list order wins.
TConnectionInfoItem *FindProfile(const QString &AName)
{
    const TConnectionInfoList *list = CliSettings()->ConnectionInfoList();
    for (int i = 0; i < list->Count(); ++i)
        if (list->Items(i)->ConnectionName() == AName)
            return list->Items(i);
    return nullptr;
}

void AddConnectionOptions(QCommandLineParser &AParser)
{
    for (const QString &name : {OptProfile, OptHost, OptPort, OptUser, OptDatabase})
        AParser.addOption(QCommandLineOption(name, QString(), QStringLiteral("value")));
    AParser.addOption(QCommandLineOption(OptTimeout, QString(), QStringLiteral("seconds")));
    AddTlsOptions(AParser);
    AddPasswordOption(AParser);
    AddSshOptions(AParser);
}

// Returns 0 when the option is absent, meaning no limit. "30" gives 30, while "-1", "1.5" or "abc"
// are usage errors.
int TimeoutSeconds(const QCommandLineParser &AParser)
{
    if (!AParser.isSet(OptTimeout))
        return 0;
    bool ok = false;
    const int seconds = AParser.value(OptTimeout).toInt(&ok);
    if (!ok || seconds < 0)
        throw EUsageError(QStringLiteral("--timeout takes a whole number of seconds, not \"") +
                          AParser.value(OptTimeout) + QLatin1Char('"'));
    return seconds;
}

TConnectionInfoItem *ChooseProfile(const QCommandLineParser &AParser, std::unique_ptr<TConnectionInfoItem> &AAdHoc,
                                   bool ADatabaseWithProfile, bool ANeedsDatabase)
{
    // --database counts as a direct option only where it cannot go with a profile. With restore
    // --profile p --database other, ADatabaseWithProfile is true and direct stays false, so the
    // stored profile is chosen and this function leaves its database alone. A backup given the
    // same options is refused.
    const bool direct = AParser.isSet(OptHost) || AParser.isSet(OptPort) || AParser.isSet(OptUser) ||
                        (AParser.isSet(OptDatabase) && !ADatabaseWithProfile);
    if (AParser.isSet(OptProfile)) {
        if (direct)
            throw EUsageError(ADatabaseWithProfile
                                  ? QStringLiteral("--profile cannot be combined with --host, --port or --user")
                                  : QStringLiteral("--profile cannot be combined with --host, --port, --user or "
                                                   "--database"));
        TConnectionInfoItem *profile = FindProfile(AParser.value(OptProfile));
        if (!profile)
            throw EUsageError(QStringLiteral("there is no profile named \"") + AParser.value(OptProfile) +
                              QStringLiteral("\" (\"vaultrix-cli profiles\" lists them)"));
        const std::optional<QString> password = RunPassword(AParser, *profile);
        // With no TLS or SSH options and no password read for this run, the stored profile itself
        // is returned, and nothing is copied.
        if (!TlsOptionsGiven(AParser) && !SshOptionsGiven(AParser) && !password) {
            ReadSshOptions(AParser, profile->SQL_Ssh()); // refuses --ssh-accept-new-host-key without a tunnel
            return profile;
        }
        // The changes go to a copy owned by the caller's AAdHoc, so the loaded profile list stays
        // as it was.
        AAdHoc = std::make_unique<TConnectionInfoItem>(*profile);
        AAdHoc->SetSQL_Tls(ReadTlsOptions(AParser, profile->SQL_Tls()));
        if (password)
            AAdHoc->SetSQL_Passw(*password);
        AAdHoc->SetSQL_Ssh(ReadSshOptions(AParser, profile->SQL_Ssh()));
        return AAdHoc.get();
    }
    if (!direct)
        throw EUsageError(QStringLiteral("say which database: --profile NAME, or --host, --user and --database"));
    // Host and user are always required here. --database may be left out only when ANeedsDatabase
    // is false, and --port may always be left out.
    for (const QString &name : {OptHost, OptUser, OptDatabase})
        if (!AParser.isSet(name) && (ANeedsDatabase || name != OptDatabase))
            throw EUsageError(QStringLiteral("--") + name + QStringLiteral(" is missing"));
    try {
        // Parsed only so that a bad --port fails early as a usage error; the result is discarded,
        // and an empty value is left to ParseMySqlPort to accept or refuse.
        ParseMySqlPort(AParser.value(OptPort));
    } catch (const std::exception &error) {
        throw EUsageError(ErrorMessage(error));
    }
    AAdHoc = std::make_unique<TConnectionInfoItem>();
    AAdHoc->SetConnectOptions(ReadConnectOptions(AParser));
    return AAdHoc.get();
}

void Connect(const QCommandLineParser &AParser, TConnectionInfoItem *AProfile, const QString &ADatabase, int ATimeout)
{
    GetConnectionWorker()->SetConnectionInfoItem(AProfile);
    // When ATimeout comes from TimeoutSeconds it is never negative, so the cast keeps its value; 0
    // means no limit.
    GetConnectionWorker()->SetRunTimeout(static_cast<unsigned int>(ATimeout));
    try {
        // A tunnel opened to accept a host key lives only until the end of this try block, that
        // is, through the probe connect.
        const std::shared_ptr<void> tunnel = AcceptNewSshHostKey(AParser, AProfile->ConnectOptions());
        GetConnectionWorker()->GetConnectionParameters();
    } catch (const std::exception &error) {
        // The connect's own words name the server and port and say what to check, as in the window.
        const QString target = ADatabase.isEmpty() ? QStringLiteral("the server")
                                                   : QStringLiteral("database \"") + ADatabase + QLatin1Char('"');
        // For example, with ADatabase "shop" the message begins with database "shop": and then
        // gives the connect error. It is raised as an ECommandError, so the status is 2.
        throw ECommandError(target + QStringLiteral(": ") + ErrorMessage(error));
    }
}

// --help is checked before the positional count, so help prints even without a FILE. No FILE and
// more than one FILE give different messages.
bool ParseScriptCommand(QCommandLineParser &AParser, const QString &ACommand, const QStringList &AArguments)
{
    ParseCommand(AParser, ACommand, AArguments);
    if (AParser.isSet(QStringLiteral("help"))) {
        PrintOut(HelpText(ACommand));
        return false;
    }
    if (AParser.positionalArguments().size() != 1)
        throw EUsageError(AParser.positionalArguments().isEmpty() ? QStringLiteral("the script FILE is missing")
                                                                  : QStringLiteral("give one script FILE only"));
    return true;
}

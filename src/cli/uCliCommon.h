#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <stdexcept>

class QCommandLineParser;
class TAppSettings;
class TConnectionInfoItem;
struct TMySqlConnectOptions;
struct TTlsOptions;
struct TSshTunnelOptions;

// The exit status of every command.
enum TExitCode
{
    ecSuccess = 0,
    ecRunErrors = 1,
    ecUsage = 2,
    ecCanceled = 130
};

// Ends a command with a message on standard error and an exit status; a failed connection is status 2.
class ECommandError : public std::runtime_error
{
  public:
    explicit ECommandError(const QString &AMessage, TExitCode ACode = ecUsage)
        : std::runtime_error(AMessage.toStdString()), FMessage(AMessage), FCode(ACode)
    {
    }
    const QString &Message() const { return FMessage; }
    TExitCode Code() const { return FCode; }

  private:
    QString FMessage;
    TExitCode FCode;
};

// A mistake on the command line: the message is followed by where to find the command's help.
class EUsageError : public ECommandError
{
  public:
    using ECommandError::ECommandError;
};

// Parses the arguments of one command; --help is known to every command.
void ParseCommand(QCommandLineParser &AParser, const QString &ACommand, const QStringList &AArguments);

// Prints text to standard output or standard error, in UTF-8.
void PrintOut(const QString &AText);
void PrintErr(const QString &AText);

// The password from MYSQL_PWD, else one line of standard input (asked for without echo on a terminal).
QString ReadPassword(const QString &APrompt);
// One line of standard input, asked for without echo on a terminal.
QString ReadPasswordLine(const QString &APrompt);

// --password-stdin: the password is one line of standard input, whatever MYSQL_PWD or the profile holds.
extern const QString OptPasswordStdin;
void AddPasswordOption(QCommandLineParser &AParser);

// --tls MODE, --tls-ca FILE, --tls-cert FILE and --tls-key FILE.
void AddTlsOptions(QCommandLineParser &AParser);
bool TlsOptionsGiven(const QCommandLineParser &AParser);
// ABase (a stored profile's, or the default) with what the --tls options change; files are taken
// as absolute paths. Throws EUsageError for a mode or a combination that cannot work.
TTlsOptions ReadTlsOptions(const QCommandLineParser &AParser, const TTlsOptions &ABase);

// --ssh-host HOST, --ssh-port PORT, --ssh-user USER, --ssh-key FILE and --ssh-accept-new-host-key.
void AddSshOptions(QCommandLineParser &AParser);
// Any of them but --ssh-accept-new-host-key, which changes no profile.
bool SshOptionsGiven(const QCommandLineParser &AParser);
// ABase with what the --ssh options change; the key file is taken as an absolute path. Throws
// EUsageError for a port that is none, or SSH settings without --ssh-host.
TSshTunnelOptions ReadSshOptions(const QCommandLineParser &AParser, const TSshTunnelOptions &ABase);
// With --ssh-accept-new-host-key and a tunnel in AOptions: connects to the SSH server once, so that
// a host key not yet known is written to known_hosts; the tunnel is then open for the connects that
// follow while the result is held. A changed key is refused. Throws in words.
std::shared_ptr<void> AcceptNewSshHostKey(const QCommandLineParser &AParser, const TMySqlConnectOptions &AOptions);

// --host, --port, --user, --database, the --tls and --ssh options as given, and the password read with
// ReadPassword (ReadPasswordLine with --password-stdin).
TMySqlConnectOptions ReadConnectOptions(const QCommandLineParser &AParser);

// The settings the window uses (TAppSettings::DefaultFolder); a damaged profiles file is warned of once.
TAppSettings *CliSettings();

// The first stored profile of that name, or null.
TConnectionInfoItem *FindProfile(const QString &AName);

// The options of the commands that connect: --profile, or --host, --port, --user and --database.
extern const QString OptProfile;
extern const QString OptHost;
extern const QString OptPort;
extern const QString OptUser;
extern const QString OptDatabase;
extern const QString OptTimeout;
// Those, --timeout SECONDS, and the --password-stdin, --tls and --ssh options.
void AddConnectionOptions(QCommandLineParser &AParser);
// --timeout: whole seconds, 0 or missing for no limit.
int TimeoutSeconds(const QCommandLineParser &AParser);
// The stored profile named by --profile (a copy in AAdHoc when --tls or --ssh options or a password
// read for this run change it), or one made from the other options (kept alive in AAdHoc).
// A restore may name another database of the profile's server with --database.
// A verify needs the server alone (ANeedsDatabase false): the script goes into a scratch database.
TConnectionInfoItem *ChooseProfile(const QCommandLineParser &AParser, std::unique_ptr<TConnectionInfoItem> &AAdHoc,
                                   bool ADatabaseWithProfile = false, bool ANeedsDatabase = true);
// Connects the worker to the profile first, so that a wrong address or password ends the command
// with status 2 before any run begins. The run's connections wait at most about ATimeout seconds
// (0: no limit) for the server.
void Connect(const QCommandLineParser &AParser, TConnectionInfoItem *AProfile, const QString &ADatabase, int ATimeout);
// Parses a command that takes one script FILE; false when help was asked for, and printed.
bool ParseScriptCommand(QCommandLineParser &AParser, const QString &ACommand, const QStringList &AArguments);

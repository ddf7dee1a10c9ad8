/*
 * Builds a throwaway desktop keyring for tests. Start checks for the needed tools, makes a private
 * runtime folder and launches dbus-daemon, whose first output line is the bus address. With the
 * Secret Service it then unlocks gnome-keyring-daemon on that bus and pings it until it answers.
 * Every helper runs in Environment(), which points HOME, the XDG folders and the session bus at
 * the temporary folder, away from the user's own keyring. Lookup, Store and Clear drive
 * secret-tool, and Shared keeps one instance per process and exports its bus.
 */
#include "TestKeyring.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace {
// Fed on standard input to gnome-keyring-daemon --unlock, which uses it as the password of the
// login keyring it makes on first start.
const QString KeyringPassword = QStringLiteral("test-keyring-pw");
// Upper bound for each helper tool, and for dbus-daemon to print its address.
constexpr int ToolTimeoutMs = 30000;

// A session bus that starts no services: nothing may answer for org.freedesktop.secrets.
const char *const BareBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
} // namespace

TTestKeyring::TTestKeyring(bool AWithSecretService)
{
    // If the temporary folder cannot be made, Start is never run. Otherwise Start's own reason
    // wins, and the generic message covers only failures that set none, such as an unwritable
    // bare-bus config.
    if (!FDir.isValid())
        FError = QStringLiteral("no temporary folder for the keyring");
    else if (!Start(AWithSecretService) && FError.isEmpty())
        FError = QStringLiteral("the keyring did not start");
}

TTestKeyring::~TTestKeyring()
{
    // gnome-keyring-daemon ends when its bus goes.
    if (FBus.state() != QProcess::NotRunning) {
        FBus.kill();
        FBus.waitForFinished();
    }
}

bool TTestKeyring::Start(bool AWithSecretService)
{
    // Checked up front, so a missing package becomes a skip message instead of a half-started bus.
    for (const char *tool : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            FError = QString::fromLatin1(tool) + QStringLiteral(" is not installed (scripts/install-deps)");
            return false;
        }
    QDir(FDir.path()).mkpath(QStringLiteral("run"));
    // The XDG base directory rules require the runtime folder to be owned by the user with mode
    // 0700.
    QFile::setPermissions(FDir.filePath(QStringLiteral("run")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment environment = Environment();
    // Environment() inserts FAddress, which is still empty here; removing it gives dbus-daemon no
    // session bus address at all.
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    FBus.setProcessEnvironment(environment);
    QStringList arguments{QStringLiteral("--nofork"), QStringLiteral("--print-address")};
    if (AWithSecretService) {
        // The system's session config, whose service files let the bus start the Secret Service on
        // demand.
        arguments << QStringLiteral("--session");
    } else {
        // The bare config listens in the temporary folder and names no service folders, so a
        // request for org.freedesktop.secrets finds no one to start.
        QFile config(FDir.filePath(QStringLiteral("bare-bus.conf")));
        if (!config.open(QIODevice::WriteOnly) ||
            config.write(QString::fromLatin1(BareBusConfig).arg(FDir.path()).toUtf8()) < 0)
            return false;
        arguments << QStringLiteral("--config-file=") + config.fileName();
    }
    FBus.start(QStringLiteral("dbus-daemon"), arguments);
    // With --print-address the address is the first line on stdout, so readable output is how a
    // finished start is detected.
    if (!FBus.waitForReadyRead(ToolTimeoutMs)) {
        FError = QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(FBus.readAllStandardError());
        return false;
    }
    FAddress = QString::fromUtf8(FBus.readLine().trimmed());
    // A bare bus runs no daemon, so it is ready as soon as its address is known.
    if (!AWithSecretService)
        return true;
    // Makes the login keyring with this password when there is none, unlocked.
    if (!RunTool(QStringLiteral("gnome-keyring-daemon"),
                 {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")}, KeyringPassword.toUtf8())) {
        FError = QStringLiteral("gnome-keyring-daemon refused to start here (a container without the memory lock or "
                                "the sockets it needs?)");
        return false;
    }
    // Answered once the Secret Service holds its name; the bus starts it should it not yet.
    if (!RunTool(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
                  QStringLiteral("org.freedesktop.DBus.Peer.Ping")},
                 {})) {
        FError = QStringLiteral("gnome-keyring-daemon does not answer on its bus");
        return false;
    }
    return true;
}

QProcessEnvironment TTestKeyring::Environment(QProcessEnvironment ABase) const
{
    ABase.insert(QStringLiteral("HOME"), FDir.path());
    ABase.insert(QStringLiteral("XDG_DATA_HOME"), FDir.filePath(QStringLiteral("data")));
    ABase.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.filePath(QStringLiteral("config")));
    ABase.insert(QStringLiteral("XDG_RUNTIME_DIR"), FDir.filePath(QStringLiteral("run")));
    ABase.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), FAddress);
    return ABase;
}

bool TTestKeyring::RunTool(const QString &AProgram, const QStringList &AArguments, const QByteArray &AInput,
                           QByteArray *AOutput) const
{
    QProcess process;
    // Every tool gets this keyring's environment. AInput is written and stdin is closed so that a
    // tool reading a secret sees its end; an empty input just closes stdin.
    process.setProcessEnvironment(Environment());
    process.start(AProgram, AArguments);
    if (!process.waitForStarted())
        return false;
    process.write(AInput);
    process.closeWriteChannel();
    // A tool that hangs past the timeout is killed and counts as failure; success needs a normal
    // exit with code 0.
    if (!process.waitForFinished(ToolTimeoutMs)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (AOutput)
        *AOutput = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::optional<QString> TTestKeyring::Lookup(const QString &AKey) const
{
    QByteArray output;
    // Any failing secret-tool run gives nullopt; otherwise standard output is returned as printed,
    // untrimmed.
    if (!RunTool(QStringLiteral("secret-tool"),
                 {QStringLiteral("lookup"), QStringLiteral("user"), AKey, QStringLiteral("server"),
                  QStringLiteral("Vaultrix")},
                 {}, &output))
        return std::nullopt;
    return QString::fromUtf8(output);
}

bool TTestKeyring::Store(const QString &AKey, const QString &APassword) const
{
    // The user and server attributes must match the ones Lookup and Clear search for. The secret
    // goes on standard input, and type is an extra attribute that those two do not ask for.
    return RunTool(QStringLiteral("secret-tool"),
                   {QStringLiteral("store"), QStringLiteral("--label=") + AKey, QStringLiteral("user"), AKey,
                    QStringLiteral("server"), QStringLiteral("Vaultrix"), QStringLiteral("type"),
                    QStringLiteral("plaintext")},
                   APassword.toUtf8());
}

bool TTestKeyring::Clear(const QString &AKey) const
{
    return RunTool(
        QStringLiteral("secret-tool"),
        {QStringLiteral("clear"), QStringLiteral("user"), AKey, QStringLiteral("server"), QStringLiteral("Vaultrix")},
        {});
}

const TTestKeyring &TTestKeyring::Shared()
{
    // Runs once, on the first call. The address is exported only when the keyring works, so a
    // failed one leaves the process's bus alone. It is still returned, so tests can skip with its
    // Error.
    static TTestKeyring *keyring = [] {
        auto *made = new TTestKeyring;
        if (made->Error().isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", made->FAddress.toUtf8());
        // Ended with the application, while QProcess can still wait for the bus.
        qAddPostRoutine([] { delete keyring; });
        return made;
    }();
    return *keyring;
}

QProcessEnvironment TTestKeyring::WithoutBus(QProcessEnvironment ABase)
{
    // Also drops the runtime folder and DISPLAY, from which a client could find or autolaunch a
    // session bus.
    ABase.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    ABase.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    ABase.remove(QStringLiteral("DISPLAY"));
    return ABase;
}

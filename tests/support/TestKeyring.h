#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <optional>

// A desktop keyring of the test's own: a session bus (dbus-daemon) with gnome-keyring-daemon on it,
// its keyrings and sockets in a temporary folder, the "login" keyring made and unlocked with a
// known password, so it is the default collection. Or, with AWithSecretService false, a bare bus
// on which no Secret Service runs nor can be started. Everything ends with the object.
class TTestKeyring
{
  public:
    explicit TTestKeyring(bool AWithSecretService = true);
    ~TTestKeyring();
    TTestKeyring(const TTestKeyring &) = delete;
    TTestKeyring &operator=(const TTestKeyring &) = delete;

    // Empty when it runs, else why not: the test skips with it.
    const QString &Error() const { return FError; }
    // ABase pointed at this bus, for a child process.
    QProcessEnvironment Environment(QProcessEnvironment ABase = QProcessEnvironment::systemEnvironment()) const;
    // The entry of the service "Vaultrix" under AKey, as secret-tool reads it; none when there is none.
    std::optional<QString> Lookup(const QString &AKey) const;
    bool Store(const QString &AKey, const QString &APassword) const;
    bool Clear(const QString &AKey) const;
    const QString &Address() const { return FAddress; }

    // One keyring for this process, its bus made the process's own on first use: Qt and libsecret
    // each connect to the session bus once per process.
    static const TTestKeyring &Shared();
    // An environment with no session bus at all, for a child process.
    static QProcessEnvironment WithoutBus(QProcessEnvironment ABase = QProcessEnvironment::systemEnvironment());

  private:
    bool Start(bool AWithSecretService);
    bool RunTool(const QString &AProgram, const QStringList &AArguments, const QByteArray &AInput,
                 QByteArray *AOutput = nullptr) const;

    QTemporaryDir FDir;
    QProcess FBus;
    QString FAddress;
    QString FError;
};

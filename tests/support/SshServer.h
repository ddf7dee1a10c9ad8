#pragma once

#include "uSshTunnel.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private sshd (/usr/sbin/sshd) on a free loopback port, with a host key and a client key made for
// the test in a temporary folder, and a folder for the program's known_hosts (VAULTRIX_SSH_DIR).
// It forwards to the test's database server on the same machine. Stopped, with every session it
// forked, when the object goes.
class TSshServer
{
  public:
    // AConfig: sshd_config lines that come before the defaults (sshd takes a keyword's first value),
    // e.g. "AllowTcpForwarding no". APort: a port to take (0: a free one).
    explicit TSshServer(const QStringList &AConfig = {}, quint16 APort = 0);
    ~TSshServer();
    TSshServer(const TSshServer &) = delete;
    TSshServer &operator=(const TSshServer &) = delete;

    // Empty when sshd runs; else why it cannot, for GTEST_SKIP.
    const QString &Skip() const { return FSkip; }
    quint16 Port() const { return FPort; }
    // Host 127.0.0.1, the port, the current user and the client key.
    TSshTunnelOptions Options() const;
    // The folder to point VAULTRIX_SSH_DIR at; it holds known_hosts once written.
    QString SshDir() const { return FDir.filePath(QStringLiteral("ssh")); }
    QString KnownHosts() const { return SshDir() + QStringLiteral("/known_hosts"); }
    QString ClientKey() const { return FDir.filePath(QStringLiteral("client_key")); }
    // "SHA256:..." of the server's host key, as ssh-keygen -l prints it.
    QString HostFingerprint() const;
    // Writes known_hosts with the server's host key, or with a key of another server (a changed key).
    void TrustHostKey() const { WriteKnownHost(FDir.filePath(QStringLiteral("host_key.pub"))); }
    void TrustOtherHostKey() const;
    // A new key pair in the server's folder, its private key's path; for a key the server does not take.
    QString MakeKey(const QString &AName) const;
    // What sshd logged (LogLevel DEBUG1: the forwards it opened).
    QString Log() const;
    // Ends sshd and the sessions it forked at once (SIGKILL), as a crash of the SSH server would.
    void Kill();

  private:
    bool Start(const QStringList &AConfig, quint16 APort);
    void WriteKnownHost(const QString &APublicKey) const;

    QTemporaryDir FDir;
    QString FSkip;
    quint16 FPort = 0;
    QProcess FProcess;
};

// Points the program's SSH folder at AServer's for the life of the object, and keeps the SSH agent
// of whoever runs the tests out of them.
class TSshEnvironment
{
  public:
    explicit TSshEnvironment(const TSshServer &AServer);
    ~TSshEnvironment();
    TSshEnvironment(const TSshEnvironment &) = delete;
    TSshEnvironment &operator=(const TSshEnvironment &) = delete;

  private:
    QByteArray FAgent;
    QByteArray FSshDir;
};

// A loopback port on which nothing listens (a probe's, closed again).
quint16 FreeLoopbackPort();

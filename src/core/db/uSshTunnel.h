#pragma once

#include <QString>

#include <memory>

struct TMySqlConnectOptions;

// Where a profile reaches its database through SSH: the database host and port of the profile are
// then as the SSH server sees them ("localhost" is the SSH server itself). No password is kept; the
// login is by key, from the agent or a key file.
struct TSshTunnelOptions
{
    // Empty: no tunnel.
    QString Host;
    // Empty: 22.
    QString Port;
    // Empty: the local user's name.
    QString User;
    // Empty: the SSH agent, then the default keys (~/.ssh/id_*).
    QString KeyFile;
    // Not kept with a profile: a host key not yet in known_hosts is written there and taken, once
    // for a run of vaultrix-cli --ssh-accept-new-host-key, or, with AcceptFingerprint, only the
    // key the user was shown (the window asks). A changed key is never taken.
    bool AcceptNewHostKey = false;
    QString AcceptFingerprint;

    bool Enabled() const { return !Host.isEmpty(); }
    bool operator==(const TSshTunnelOptions &) const = default;
};

// The tunnel's failures, numbered beside the client library's (2000-2999) and the server's.
enum : unsigned int
{
    SshUnreachableError = 9001,
    SshHostKeyUnknownError,
    SshHostKeyChangedError,
    SshAuthError,
    SshKeyFileError,
    SshForwardRefusedError,
    SshTargetUnreachableError,
    SshTunnelLostError
};

// "user@host:port" of the SSH server, the defaults filled in.
QString SshAddress(const TSshTunnelOptions &AOptions);
// What is wrong with the options as typed (a port that is not one, a user without a host); empty
// when nothing is.
QString SshOptionsFault(const TSshTunnelOptions &AOptions);
// The folder of known_hosts and the default keys: VAULTRIX_SSH_DIR when set (for tests), else ~/.ssh.
QString SshDirectory();

class TSshTunnel;

// The open tunnel a connection with AOptions goes through: one SSH session for all connections of
// the same SSH server, user, key and database address, opened by the first and closed when the last
// lets go of it. ATimeoutSeconds bounds each step of the handshake (0: ten seconds). Throws
// EDatabaseError in words (ESshHostKeyUnknown, with the fingerprint, for a host key not yet known).
std::shared_ptr<TSshTunnel> AcquireSshTunnel(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds);

// The tunnel's side of TMySqlConnection, for uMySqlClient.cpp and uConnectFailure.cpp.
// The local port a connection goes to.
unsigned int SshTunnelPort(const TSshTunnel &ATunnel);
// "user@host:port" of the tunnel's SSH server.
QString SshTunnelAddress(const TSshTunnel &ATunnel);
// Whether the SSH session still stands, and why not when it fell.
bool SshTunnelAlive(const TSshTunnel &ATunnel);
QString SshTunnelFailure(const TSshTunnel &ATunnel);
// A counter of the forwards the SSH server refused, and what it said to the last one: a connect that
// failed while the counter moved failed at the far side.
quint64 SshForwardFailures(const TSshTunnel &ATunnel, QString *ALast = nullptr);
// The connect failure's words for a forward the SSH server refused, with its error number.
QString DescribeSshForwardFailure(const TMySqlConnectOptions &AOptions, const QString &AServerText,
                                  unsigned int &AErrorNumber);

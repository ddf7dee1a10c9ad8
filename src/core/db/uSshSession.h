#pragma once

#include <QString>

#include <memory>

struct TMySqlConnectOptions;
struct TSshTunnelOptions;
struct ssh_session_struct;

// The SSH server's side of the tunnel, for uSshTunnel.cpp: the session's handshake and the words of
// its failures. The public part (SshAddress, SshOptionsFault, SshDirectory, DescribeSshForwardFailure)
// is declared in uSshTunnel.h.

struct TSshSessionDeleter
{
    void operator()(ssh_session_struct *ASession) const;
};
using TSshSessionPtr = std::unique_ptr<ssh_session_struct, TSshSessionDeleter>;

// A session to the SSH server of AOptions that has connected, found the host key in known_hosts (or
// taken it as the options allow) and logged in by key. ATimeoutSeconds bounds each step. Throws
// EDatabaseError in words (ESshHostKeyUnknown, with the fingerprint, for a host key not yet known).
TSshSessionPtr OpenSshSession(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds);
// The SSH server's port: the options' own, or 22.
unsigned int SshPortOf(const TSshTunnelOptions &AOptions);
// libssh's words for the session's last error.
QString SshLibraryError(ssh_session_struct *ASession);

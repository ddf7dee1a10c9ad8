#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct TMySqlConnectOptions;
class TSshTunnel;

// What the user reads when a connect with AOptions failed: the server and port, what happened and
// what to check, then the client library's own text. ASystemError is the system's reason for a
// failed TCP connect when known (0: as the library's text gives it), AWaitedFullTime that the failure
// came only when the connect time-out ran out; the library's text does not always tell these.
// ATlsDemanded: access was denied to a connection without TLS that a second try with TLS was given.
QString DescribeConnectFailure(const TMySqlConnectOptions &AOptions, unsigned int AErrorNumber,
                               const QString &AClientText, int ASystemError, bool AWaitedFullTime,
                               bool ATlsDemanded = false);

// The database layer's own part, for uMySqlClient.cpp.
// The system's reason why a TCP connect to AHost:APort fails, found by trying one for at most a
// second; 0 when it connects or the name does not resolve. The library connects without blocking and
// reports an early failure as EINPROGRESS (115), which hides a refusal and an unreachable network alike.
int TcpConnectError(const QByteArray &AHost, unsigned int APort);
// Why a connect through ATunnel failed, when the tunnel knows better than the library: the SSH server
// refused the forward (AForwardsBefore moved) or the SSH session fell. Empty otherwise.
QString TunnelConnectFailure(const TMySqlConnectOptions &AOptions, const TSshTunnel &ATunnel, quint64 AForwardsBefore,
                             unsigned int &ANumber);

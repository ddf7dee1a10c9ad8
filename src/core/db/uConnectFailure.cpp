/*
 * Turns a failed MySQL connect into a sentence for the user, and finds facts that the client
 * library's text leaves out. TcpConnectError tries a short non-blocking TCP connect of its own to
 * learn the system's reason for a failure. DescribeConnectFailure picks its wording by the
 * library's error number, with that reason or the one parsed from the library's text. It then puts
 * the server address, with any SSH hop, in front and the library's own text after.
 * TunnelConnectFailure speaks only when the SSH tunnel explains the failure, and returns an empty
 * string otherwise.
 */
#include "uConnectFailure.h"

#include "uMySqlClient.h"

#include <errmsg.h>
#include <mysqld_error.h>

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The system's error number the library puts at the end of its text, as in "... (111)"; 0 when none.
int SystemErrorOf(const QString &AClientText)
{
    // The last "(" is taken, so an earlier parenthesis in the text does not matter, and the text
    // must end in ")".
    const qsizetype open = AClientText.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !AClientText.endsWith(QLatin1Char(')')))
        return 0;
    // The length drops both brackets: for "x (111)", size 7 and open 2 give mid(3, 3) = "111";
    // anything that is not a number there gives 0 from toInt.
    return AClientText.mid(open + 1, AClientText.size() - open - 2).toInt();
}
} // namespace

int TcpConnectError(const QByteArray &AHost, unsigned int APort)
{
    // Zeroed hints leave the address family open; only the first address returned is tried.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    // A name that does not resolve gives 0, so the caller falls back to the library's text.
    if (::getaddrinfo(AHost.constData(), QByteArray::number(APort).constData(), &hints, &found) != 0 || !found)
        return 0;
    int result = 0;
    // Non-blocking so that connect returns at once; if the socket cannot be made, the result stays
    // 0.
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            result = errno;
            // EINPROGRESS means the connect is still under way. poll waits up to 1000 ms for the
            // socket to become writable, and SO_ERROR then holds the outcome: 0 when connected, or
            // a code such as ECONNREFUSED. If poll times out the result is ETIMEDOUT, and a failed
            // getsockopt gives 0. An error that connect reports at once is kept as it is.
            pollfd wait{fd, POLLOUT, 0};
            if (result == EINPROGRESS) {
                socklen_t size = sizeof(result);
                if (::poll(&wait, 1, 1000) <= 0)
                    result = ETIMEDOUT;
                else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &result, &size) != 0)
                    result = 0;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return result;
}

QString DescribeConnectFailure(const TMySqlConnectOptions &AOptions, unsigned int AErrorNumber,
                               const QString &AClientText, int ASystemError, bool AWaitedFullTime, bool ATlsDemanded)
{
    const unsigned int seconds = ConnectTimeoutOf(AOptions);
    QString what;
    switch (AErrorNumber) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR: {
        // A reason passed in by the caller wins over the number in the library's text, which may
        // be only EINPROGRESS.
        const int system = ASystemError != 0 ? ASystemError : SystemErrorOf(AClientText);
        // Unreachable is checked before the time-out; any other reason, 0 included, is worded as a
        // refusal.
        if (system == EHOSTUNREACH || system == ENETUNREACH)
            what = QStringLiteral("the server cannot be reached. Check the server address; the network or a "
                                  "firewall may be in the way.");
        else if (AWaitedFullTime || system == ETIMEDOUT)
            what = QStringLiteral("no answer within %1 seconds. A firewall may be dropping the connection, or "
                                  "the server address may be wrong.")
                       .arg(seconds);
        else
            what = QStringLiteral("the connection was refused. Is the server running, and is the port right?");
        break;
    }
    // These errors mean a TCP connect succeeded. If the failure came only after the full wait,
    // something accepted the connection but never spoke MySQL; otherwise the connection was closed
    // early.
    case CR_SERVER_LOST:
    case CR_SERVER_HANDSHAKE_ERR:
        what = AWaitedFullTime ? QStringLiteral("something accepted the connection but did not answer as a MySQL "
                                                "server within %1 seconds. Is the port that of the database server?")
                                     .arg(seconds)
                               : QStringLiteral("the connection was closed before the server answered. Is the "
                                                "port that of the database server?");
        break;
    case CR_UNKNOWN_HOST:
        what = QStringLiteral("no host of that name was found. Check the spelling of the server address.");
        break;
    case ER_ACCESS_DENIED_ERROR:
    case ER_ACCESS_DENIED_NO_PASSWORD_ERROR:
        // The TLS wording applies only when a retry with TLS showed that these credentials are
        // accepted.
        what = ATlsDemanded ? QStringLiteral("the server takes this login only over an encrypted connection (TLS), "
                                             "and the profile has TLS off. Set the TLS mode to \"preferred\" (or "
                                             "stricter); the user name and password are right.")
                            : QStringLiteral("access denied. Check the user name (login) and the password.");
        break;
    // TLS failures get their wording from DescribeTlsFailure, which is given the library's text.
    case CR_SSL_CONNECTION_ERROR: what = DescribeTlsFailure(AOptions, AClientText); break;
    case ER_HOST_NOT_PRIVILEGED:
        what = QStringLiteral("the server does not let this computer log in. Ask its administrator to allow it.");
        break;
    case ER_DBACCESS_DENIED_ERROR:
        what = QStringLiteral("access denied to the database \"%1\". Check the database name, or ask for the "
                              "rights to it.")
                   .arg(AOptions.DBName);
        break;
    case ER_BAD_DB_ERROR:
        what =
            QStringLiteral("there is no database \"%1\" on this server. Check the database name.").arg(AOptions.DBName);
        break;
    case ER_CON_COUNT_ERROR: what = QStringLiteral("the server has too many connections. Try again later."); break;
    default: what = QStringLiteral("the connection failed.");
    }
    // With SSH on, the address names both the database server and the SSH host.
    QString address = ServerAddress(AOptions);
    if (AOptions.Ssh.Enabled())
        address += QStringLiteral(" through SSH ") + SshAddress(AOptions.Ssh);
    QString text = QStringLiteral("Could not connect to %1: %2").arg(address, what);
    // The library's own text is kept, in brackets, whenever it has any.
    if (!AClientText.isEmpty())
        text += QStringLiteral(" (") + AClientText + QLatin1Char(')');
    return text;
}

QString TunnelConnectFailure(const TMySqlConnectOptions &AOptions, const TSshTunnel &ATunnel, quint64 AForwardsBefore,
                             unsigned int &ANumber)
{
    QString refusal;
    // A change in the tunnel's count of forward failures since AForwardsBefore means the SSH
    // server refused this forward; ANumber is passed on with the refusal text.
    if (SshForwardFailures(ATunnel, &refusal) != AForwardsBefore)
        return DescribeSshForwardFailure(AOptions, refusal, ANumber);
    // A live tunnel that refused nothing has nothing to add, and ANumber is left untouched.
    if (SshTunnelAlive(ATunnel))
        return QString();
    ANumber = SshTunnelLostError;
    return QStringLiteral("Could not connect to %1: the SSH connection to %2 closed (%3).")
        .arg(ServerAddress(AOptions), SshAddress(AOptions.Ssh), SshTunnelFailure(ATunnel));
}

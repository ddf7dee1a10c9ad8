#include "uMySqlClient.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <type_traits>
#include <unistd.h>
#include <utility>

namespace {
// Connecting must never hang the window for long.
constexpr unsigned int ConnectTimeoutSeconds = 10;
} // namespace

const QString AbandonedConnectionMessage =
    QStringLiteral("The server did not answer, so the connection to it was closed.");

EDatabaseError::EDatabaseError(const QString &AMessage, unsigned int AErrorNumber)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage), FErrorNumber(AErrorNumber)
{
}

unsigned int ParseMySqlPort(const QString &APort)
{
    if (APort.isEmpty())
        return 0;
    bool ok = false;
    const uint port = APort.toUInt(&ok);
    if (!ok || port < 1 || port > 65535 || APort.trimmed() != APort)
        throw EDatabaseError(
            QStringLiteral("Invalid port \"%1\": the port must be a whole number from 1 to 65535.").arg(APort));
    return port;
}

QString ServerAddress(const TMySqlConnectOptions &AOptions)
{
    const QString host = AOptions.HostName.isEmpty() ? QStringLiteral("localhost") : AOptions.HostName;
    const QString port = AOptions.Port.isEmpty() ? QStringLiteral("3306") : AOptions.Port;
    return host + QLatin1Char(':') + port;
}

namespace {
// The system's error number the library puts at the end of its text, as in "... (111)"; 0 when none.
int SystemErrorOf(const QString &AClientText)
{
    const qsizetype open = AClientText.lastIndexOf(QLatin1Char('('));
    if (open < 0 || !AClientText.endsWith(QLatin1Char(')')))
        return 0;
    return AClientText.mid(open + 1, AClientText.size() - open - 2).toInt();
}

// The system's reason why a TCP connect to AHost:APort fails, found by trying one for at most a
// second; 0 when it connects or the name does not resolve. The library connects without blocking and
// reports an early failure as EINPROGRESS (115), which hides a refusal and an unreachable network alike.
int TcpConnectError(const QByteArray &AHost, unsigned int APort)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(AHost.constData(), QByteArray::number(APort).constData(), &hints, &found) != 0 || !found)
        return 0;
    int result = 0;
    const int fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, found->ai_protocol);
    if (fd >= 0) {
        if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0) {
            result = errno;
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

unsigned int ConnectTimeoutOf(const TMySqlConnectOptions &AOptions)
{
    return AOptions.ConnectTimeout > 0 ? AOptions.ConnectTimeout : ConnectTimeoutSeconds;
}
} // namespace

QString DescribeConnectFailure(const TMySqlConnectOptions &AOptions, unsigned int AErrorNumber,
                               const QString &AClientText, int ASystemError, bool AWaitedFullTime, bool ATlsDemanded)
{
    const unsigned int seconds = ConnectTimeoutOf(AOptions);
    QString what;
    switch (AErrorNumber) {
    case CR_CONNECTION_ERROR:
    case CR_CONN_HOST_ERROR: {
        const int system = ASystemError != 0 ? ASystemError : SystemErrorOf(AClientText);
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
        what = ATlsDemanded ? QStringLiteral("the server takes this login only over an encrypted connection (TLS), "
                                             "and the profile has TLS off. Set the TLS mode to \"preferred\" (or "
                                             "stricter); the user name and password are right.")
                            : QStringLiteral("access denied. Check the user name (login) and the password.");
        break;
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
    QString address = ServerAddress(AOptions);
    if (AOptions.Ssh.Enabled())
        address += QStringLiteral(" through SSH ") + SshAddress(AOptions.Ssh);
    QString text = QStringLiteral("Could not connect to %1: %2").arg(address, what);
    if (!AClientText.isEmpty())
        text += QStringLiteral(" (") + AClientText + QLatin1Char(')');
    return text;
}

QString QuoteIdentifier(const QString &AName)
{
    QString quoted = AName;
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

TMySqlConnection::~TMySqlConnection()
{
    Close();
}

namespace {
// A handle with the options' time-outs, character set, protocol and TLS; throws when a TLS file
// cannot be read.
MYSQL *NewHandle(const TMySqlConnectOptions &AOptions, unsigned int APort)
{
    MYSQL *handle = mysql_init(nullptr);
    if (!handle)
        throw EDatabaseError(QStringLiteral("Out of memory while preparing the connection."));
    const unsigned int timeout = ConnectTimeoutOf(AOptions);
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    if (AOptions.ReadTimeout > 0)
        mysql_options(handle, MYSQL_OPT_READ_TIMEOUT, &AOptions.ReadTimeout);
    if (AOptions.WriteTimeout > 0)
        mysql_options(handle, MYSQL_OPT_WRITE_TIMEOUT, &AOptions.WriteTimeout);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A host of localhost would otherwise take the unix socket and ignore the port the user gave.
    if (APort != 0 && AOptions.HostName.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        const unsigned int protocol = MYSQL_PROTOCOL_TCP;
        mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    }
    try {
        ApplyTlsOptions(handle, AOptions.Tls);
    } catch (...) {
        mysql_close(handle);
        throw;
    }
    return handle;
}

bool RealConnect(MYSQL *AHandle, const TMySqlConnectOptions &AOptions, unsigned int APort)
{
    const QByteArray host = AOptions.HostName.toUtf8();
    const QByteArray user = AOptions.Login.toUtf8();
    const QByteArray password = AOptions.Password.toUtf8();
    const QByteArray db = AOptions.DBName.toUtf8();
    return mysql_real_connect(AHandle, host.isEmpty() ? nullptr : host.constData(), user.constData(),
                              password.constData(), db.isEmpty() ? nullptr : db.constData(), APort, nullptr,
                              CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS) != nullptr;
}

bool ServerOffersTls(MYSQL *AHandle)
{
    unsigned long capabilities = 0;
    return mariadb_get_infov(AHandle, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0 &&
           (capabilities & CLIENT_SSL) != 0;
}

// A server that takes a user only over TLS says no more than "access denied" to a connection
// without it, which sends the user to check a password that is right: a second login over TLS
// tells the two apart.
bool AcceptedOverTls(TMySqlConnectOptions AOptions, unsigned int APort)
{
    AOptions.Tls.Mode = TTlsMode::Preferred;
    try {
        MYSQL *handle = NewHandle(AOptions, APort);
        const bool accepted = RealConnect(handle, AOptions, APort) && mysql_get_ssl_cipher(handle) != nullptr;
        mysql_close(handle);
        return accepted;
    } catch (const std::exception &) {
        return false;
    }
}
} // namespace

namespace {
// Why a connect through ATunnel failed, when the tunnel knows better than the library: the SSH server
// refused the forward (AForwardsBefore moved) or the SSH session fell. Empty otherwise.
QString TunnelConnectFailure(const TMySqlConnectOptions &AOptions, const TSshTunnel &ATunnel, quint64 AForwardsBefore,
                             unsigned int &ANumber)
{
    QString refusal;
    if (SshForwardFailures(ATunnel, &refusal) != AForwardsBefore)
        return DescribeSshForwardFailure(AOptions, refusal, ANumber);
    if (SshTunnelAlive(ATunnel))
        return QString();
    ANumber = SshTunnelLostError;
    return QStringLiteral("Could not connect to %1: the SSH connection to %2 closed (%3).")
        .arg(ServerAddress(AOptions), SshAddress(AOptions.Ssh), SshTunnelFailure(ATunnel));
}
} // namespace

void TMySqlConnection::Open(const TMySqlConnectOptions &AOptions)
{
    Close();
    unsigned int port = ParseMySqlPort(AOptions.Port);
    if (const QString fault = TlsOptionsFault(AOptions.Tls); !fault.isEmpty())
        throw EDatabaseError(fault);
    const unsigned int timeout = ConnectTimeoutOf(AOptions);
    // Through a tunnel the library connects to its local end; the words keep naming the database.
    TMySqlConnectOptions target = AOptions;
    std::shared_ptr<TSshTunnel> tunnel;
    quint64 forwardsBefore = 0;
    if (AOptions.Ssh.Enabled()) {
        tunnel = AcquireSshTunnel(AOptions, timeout);
        port = SshTunnelPort(*tunnel);
        target.HostName = QStringLiteral("127.0.0.1");
        target.Port = QString::number(port);
        forwardsBefore = SshForwardFailures(*tunnel);
    }
    MYSQL *handle = NewHandle(target, port);
    const auto started = std::chrono::steady_clock::now();
    if (!RealConnect(handle, target, port)) {
        // A little short of the time-out: the library counts its own way.
        const bool waited = std::chrono::steady_clock::now() - started >= std::chrono::milliseconds(timeout * 900);
        unsigned int number = mysql_errno(handle);
        // An early failure over TCP is tried once more by hand to learn why (refused or unreachable).
        const QByteArray host = AOptions.HostName.toUtf8();
        const bool tcp = !tunnel && (port != 0 || !host.isEmpty());
        const int system =
            !waited && tcp && (number == CR_CONNECTION_ERROR || number == CR_CONN_HOST_ERROR)
                ? TcpConnectError(host.isEmpty() ? QByteArrayLiteral("localhost") : host, port != 0 ? port : MYSQL_PORT)
                : 0;
        const bool tlsDemanded = number == ER_ACCESS_DENIED_ERROR && AOptions.Tls.Mode == TTlsMode::Off &&
                                 ServerOffersTls(handle) && AcceptedOverTls(target, port);
        QString text = tunnel ? TunnelConnectFailure(AOptions, *tunnel, forwardsBefore, number) : QString();
        if (text.isEmpty())
            text = DescribeConnectFailure(AOptions, number, QString::fromUtf8(mysql_error(handle)), system, waited,
                                          tlsDemanded);
        mysql_close(handle);
        throw EDatabaseError(text, number);
    }
    bool encrypted = false;
    QString encryption = ReadEncryption(handle, AOptions.Tls.Mode, encrypted);
    if (tunnel)
        encryption += QStringLiteral(", through SSH ") + SshAddress(AOptions.Ssh);
    // The library fell back to plain text: only a name check makes it refuse a server without TLS.
    if (!encrypted && (AOptions.Tls.Mode == TTlsMode::Required || AOptions.Tls.Mode == TTlsMode::VerifyCa)) {
        mysql_close(handle);
        throw EDatabaseError(DescribeConnectFailure(AOptions, CR_SSL_CONNECTION_ERROR, TlsNotOfferedText, 0, false),
                             CR_SSL_CONNECTION_ERROR);
    }
    std::lock_guard<std::mutex> lock(FCutLock);
    // Abandon shuts down a socket of its own: mariadb_cancel would read the library's socket object,
    // which a call failing on the owner's thread may free at that moment, and the library's
    // descriptor may be closed and its number reused by then.
    FSocket = fcntl(static_cast<int>(mysql_get_socket(handle)), F_DUPFD_CLOEXEC, 0);
    FHandle = handle;
    FServerThreadId = mysql_thread_id(handle);
    FAbandoned = false;
    FEncryption = encryption;
    FTunnel = std::move(tunnel);
}

void TMySqlConnection::Close()
{
    {
        std::lock_guard<std::mutex> lock(FCutLock);
        FServerThreadId = 0;
        if (FSocket >= 0)
            ::close(FSocket);
        FSocket = -1;
    }
    if (FHandle) {
        mysql_close(FHandle);
        FHandle = nullptr;
    }
    FAbandoned = false;
    FEncryption.clear();
    // After the library's close, so that the tunnel, when this was its last user, has nothing left to carry.
    FTunnel.reset();
}

void TMySqlConnection::TakeOver(TMySqlConnection &ASource)
{
    if (&ASource == this)
        return;
    Close();
    std::scoped_lock lock(FCutLock, ASource.FCutLock);
    FHandle = std::exchange(ASource.FHandle, nullptr);
    FSocket = std::exchange(ASource.FSocket, -1);
    FServerThreadId = ASource.FServerThreadId.exchange(0);
    FAbandoned = ASource.FAbandoned.exchange(false);
    FEncryption = std::exchange(ASource.FEncryption, QString());
    FTunnel = std::exchange(ASource.FTunnel, nullptr);
}

bool TMySqlConnection::Abandon(unsigned long AServerThreadId, std::atomic<bool> *ACut)
{
    std::lock_guard<std::mutex> lock(FCutLock);
    if (FSocket < 0 || (AServerThreadId != 0 && AServerThreadId != FServerThreadId.load()))
        return false;
    // Raised first, so that the call the shutdown wakes reports why.
    FAbandoned = true;
    if (ACut)
        *ACut = true;
    ::shutdown(FSocket, SHUT_RDWR);
    return true;
}

MYSQL *TMySqlConnection::Handle() const
{
    if (!FHandle)
        throw EDatabaseError(QStringLiteral("Not connected to a MySQL server."), CR_CONNECTION_ERROR);
    if (FAbandoned)
        throw EDatabaseError(AbandonedConnectionMessage, CR_SERVER_LOST);
    return FHandle;
}

void TMySqlConnection::ThrowLastError() const
{
    if (FAbandoned)
        throw EDatabaseError(AbandonedConnectionMessage, CR_SERVER_LOST);
    const unsigned int number = mysql_errno(FHandle);
    // The library only sees its local end close: the tunnel knows that the SSH connection fell.
    if (FTunnel && !SshTunnelAlive(*FTunnel) && number >= CR_MIN_ERROR && number <= CR_MAX_ERROR)
        throw EDatabaseError(
            QStringLiteral("The SSH tunnel to the database closed (%1), so the connection to the "
                           "database was lost. Check the SSH server %2 and run again. (%3)")
                .arg(SshTunnelFailure(*FTunnel), SshTunnelAddress(*FTunnel), QString::fromUtf8(mysql_error(FHandle))),
            CR_SERVER_LOST);
    throw EDatabaseError(QString::fromUtf8(mysql_error(FHandle)), number);
}

void KillQuery(const TMySqlConnectOptions &AOptions, unsigned long AThreadId)
{
    TMySqlConnection killer;
    killer.Open(AOptions);
    killer.Execute(QByteArrayLiteral("KILL QUERY ") + QByteArray::number(qulonglong(AThreadId)));
}

void TMySqlConnection::Execute(const QByteArray &ASQL)
{
    Send(ASQL);
    ReadResults();
}

void TMySqlConnection::Send(const QByteArray &ASQL)
{
    if (mysql_send_query(Handle(), ASQL.constData(), static_cast<unsigned long>(ASQL.size())) != 0)
        ThrowLastError();
}

void TMySqlConnection::ReadResults()
{
    MYSQL *handle = Handle();
    if (mysql_read_query_result(handle) != 0)
        ThrowLastError();
    // Every result of a multi-statement text must be drained before the connection is usable again;
    // the server stops at the first failing statement and reports it through mysql_next_result.
    for (;;) {
        if (MYSQL_RES *result = mysql_store_result(handle))
            mysql_free_result(result);
        else if (mysql_field_count(handle) != 0)
            ThrowLastError();
        const int next = mysql_next_result(handle);
        if (next < 0)
            break;
        if (next > 0)
            ThrowLastError();
    }
}

// The header declares the library's types without it; these must agree with the real ones.
static_assert(std::is_same_v<my_bool, char>);
static_assert(std::is_same_v<MYSQL_ROW, char **>);

void TMySqlResultDeleter::operator()(MYSQL_RES *ARes) const
{
    mysql_free_result(ARes);
}

TMySqlQuery::TMySqlQuery(TMySqlConnection *AConnection) : FConnection(AConnection) {}

const MYSQL_FIELD &TMySqlQuery::Field(int AIndex) const
{
    return FFields[AIndex];
}

void TMySqlQuery::Open(const QString &ASQL)
{
    Close();
    MYSQL *handle = FConnection->Handle();
    const QByteArray sql = ASQL.toUtf8();
    if (mysql_real_query(handle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        FConnection->ThrowLastError();
    FResult.reset(mysql_store_result(handle));
    if (!FResult) {
        if (mysql_field_count(handle) != 0)
            FConnection->ThrowLastError();
        throw EDatabaseError(QStringLiteral("The statement returned no rows: %1").arg(ASQL.left(200)));
    }
    FFields = mysql_fetch_fields(FResult.get());
    FFieldCount = static_cast<int>(mysql_num_fields(FResult.get()));
    Next();
}

void TMySqlQuery::Next()
{
    if (!FResult) {
        FRow = nullptr;
        return;
    }
    FRow = mysql_fetch_row(FResult.get());
    FLengths = FRow ? mysql_fetch_lengths(FResult.get()) : nullptr;
}

void TMySqlQuery::ExecSQL(const QString &ASQL)
{
    Close();
    FConnection->Execute(ASQL);
}

void TMySqlQuery::Close()
{
    FResult.reset();
    FFields = nullptr;
    FFieldCount = 0;
    FRow = nullptr;
    FLengths = nullptr;
}

QString TMySqlQuery::FieldName(int AIndex) const
{
    const MYSQL_FIELD &field = FFields[AIndex];
    return QString::fromUtf8(field.name, static_cast<qsizetype>(field.name_length));
}

int TMySqlQuery::FindField(const QString &AName) const
{
    for (int i = 0; i < FFieldCount; ++i)
        if (FieldName(i).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TMySqlQuery::AsString(int AIndex) const
{
    if (!FRow || !FRow[AIndex])
        return {};
    return QString::fromUtf8(FRow[AIndex], static_cast<qsizetype>(FLengths[AIndex]));
}

namespace {
// Bytes bound per text or byte column; a longer value is read whole afterwards.
constexpr unsigned long StatementColumnBuffer = 8192;

// The buffer type and size in which a column's values arrive, or 0 for its bytes.
unsigned long FixedSizeOf(const MYSQL_FIELD &AField, enum_field_types &AType)
{
    switch (AField.type) {
    case MYSQL_TYPE_TINY: AType = MYSQL_TYPE_TINY; return 1;
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_YEAR: AType = MYSQL_TYPE_SHORT; return 2;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: AType = MYSQL_TYPE_LONG; return 4;
    case MYSQL_TYPE_LONGLONG: AType = MYSQL_TYPE_LONGLONG; return 8;
    case MYSQL_TYPE_FLOAT: AType = MYSQL_TYPE_FLOAT; return sizeof(float);
    case MYSQL_TYPE_DOUBLE: AType = MYSQL_TYPE_DOUBLE; return sizeof(double);
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: AType = MYSQL_TYPE_DATE; return sizeof(MYSQL_TIME);
    case MYSQL_TYPE_TIME: AType = MYSQL_TYPE_TIME; return sizeof(MYSQL_TIME);
    case MYSQL_TYPE_DATETIME: AType = MYSQL_TYPE_DATETIME; return sizeof(MYSQL_TIME);
    case MYSQL_TYPE_TIMESTAMP: AType = MYSQL_TYPE_TIMESTAMP; return sizeof(MYSQL_TIME);
    default: AType = MYSQL_TYPE_STRING; return 0;
    }
}
} // namespace

const MYSQL_FIELD &TMySqlStatement::Field(int AIndex) const
{
    return FFields[AIndex];
}

TMySqlStatement::TMySqlStatement(TMySqlConnection *AConnection) : FConnection(AConnection) {}

TMySqlStatement::~TMySqlStatement()
{
    Close();
}

void TMySqlStatement::ThrowLastError() const
{
    if (FConnection->Abandoned())
        throw EDatabaseError(AbandonedConnectionMessage, CR_SERVER_LOST);
    if (mysql_stmt_errno(FStatement) != 0 && *mysql_stmt_error(FStatement) != '\0')
        throw EDatabaseError(QString::fromUtf8(mysql_stmt_error(FStatement)), mysql_stmt_errno(FStatement));
    // A connection lost while rows stream is recorded on the connection, not on the statement.
    MYSQL *handle = FConnection->Handle();
    if (mysql_errno(handle) != 0 && *mysql_error(handle) != '\0')
        FConnection->ThrowLastError();
    throw EDatabaseError(QStringLiteral("The connection to the server was lost while reading rows"), CR_SERVER_LOST);
}

void TMySqlStatement::Open(const QString &ASQL)
{
    Close();
    MYSQL *handle = FConnection->Handle();
    FStatement = mysql_stmt_init(handle);
    if (!FStatement)
        FConnection->ThrowLastError();
    try {
        // No cursor and no max_length bookkeeping: rows stream from the server one by one.
        const my_bool updateMaxLength = 0;
        mysql_stmt_attr_set(FStatement, STMT_ATTR_UPDATE_MAX_LENGTH, &updateMaxLength);
        const QByteArray sql = ASQL.toUtf8();
        if (mysql_stmt_prepare(FStatement, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
            ThrowLastError();
        if (mysql_stmt_execute(FStatement) != 0)
            ThrowLastError();
        FMetadata.reset(mysql_stmt_result_metadata(FStatement));
        if (!FMetadata) {
            if (mysql_stmt_errno(FStatement) != 0)
                ThrowLastError();
            throw EDatabaseError(QStringLiteral("The statement returned no rows: %1").arg(ASQL.left(200)));
        }
        FFields = mysql_fetch_fields(FMetadata.get());
        FFieldCount = static_cast<int>(mysql_num_fields(FMetadata.get()));
        FColumns = std::vector<TColumn>(static_cast<size_t>(FFieldCount));
        FBinds.assign(static_cast<size_t>(FFieldCount), MYSQL_BIND{});
        for (size_t i = 0; i < FColumns.size(); ++i) {
            const MYSQL_FIELD &field = FFields[i];
            TColumn &column = FColumns[i];
            MYSQL_BIND &bind = FBinds[i];
            enum_field_types type = MYSQL_TYPE_STRING;
            unsigned long size = FixedSizeOf(field, type);
            column.Variable = size == 0;
            if (column.Variable)
                size = std::clamp(field.length, 16UL, StatementColumnBuffer);
            column.Buffer.reset(new char[size]);
            column.Capacity = size;
            column.Value = column.Buffer.get();
            bind.buffer_type = type;
            bind.buffer = column.Buffer.get();
            bind.buffer_length = size;
            bind.is_unsigned = static_cast<my_bool>((field.flags & UNSIGNED_FLAG) != 0);
            bind.length = &column.Length;
            bind.is_null = &column.Null;
            bind.error = &column.Error;
        }
        if (mysql_stmt_bind_result(FStatement, FBinds.data()) != 0)
            ThrowLastError();
        FEof = false;
        Next();
    } catch (...) {
        Close();
        throw;
    }
}

void TMySqlStatement::Next()
{
    if (!FStatement || FEof) {
        FEof = true;
        return;
    }
    const int result = mysql_stmt_fetch(FStatement);
    if (result == MYSQL_NO_DATA) {
        FEof = true;
        return;
    }
    // A long value is only truncated, which its length shows whether or not truncation is reported.
    if (result != 0 && result != MYSQL_DATA_TRUNCATED)
        ThrowLastError();
    for (int i = 0; i < FFieldCount; ++i) {
        TColumn &column = FColumns[static_cast<size_t>(i)];
        if (column.Variable)
            column.Value = column.Null || column.Length <= column.Capacity ? column.Buffer.get() : nullptr;
    }
}

unsigned long TMySqlStatement::ReadPart(int AIndex, unsigned long AOffset, char *AData, unsigned long ASize) const
{
    const TColumn &column = FColumns[static_cast<size_t>(AIndex)];
    if (AOffset >= column.Length || ASize == 0)
        return 0;
    MYSQL_BIND bind{};
    unsigned long fetched = 0;
    my_bool isNull = 0;
    my_bool error = 0;
    bind.buffer_type = FBinds[static_cast<size_t>(AIndex)].buffer_type;
    bind.buffer = AData;
    bind.buffer_length = ASize;
    bind.length = &fetched;
    bind.is_null = &isNull;
    bind.error = &error;
    if (mysql_stmt_fetch_column(FStatement, &bind, static_cast<unsigned int>(AIndex), AOffset) != 0)
        ThrowLastError();
    return std::min(ASize, column.Length - AOffset);
}

void TMySqlStatement::Close()
{
    FMetadata.reset();
    if (FStatement) {
        // Reads what is left of an unbuffered result, so the connection is usable again.
        mysql_stmt_close(FStatement);
        FStatement = nullptr;
    }
    FFields = nullptr;
    FFieldCount = 0;
    FEof = true;
    FColumns.clear();
    FBinds.clear();
}

bool KillQueryInTime(TMySqlConnectOptions AOptions, unsigned long AThreadId)
{
    constexpr unsigned int TimeoutSeconds = 1;
    // A server that answers takes KILL QUERY over a new connection within milliseconds.
    constexpr int DeliveryMs = 500;
    AOptions.ConnectTimeout = TimeoutSeconds;
    AOptions.ReadTimeout = TimeoutSeconds;
    AOptions.WriteTimeout = TimeoutSeconds;
    auto delivered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = delivered->get_future();
    std::thread([AOptions, AThreadId, delivered] {
        try {
            KillQuery(AOptions, AThreadId);
            delivered->set_value(true);
        } catch (...) {
            // The statement has ended meanwhile, or the server is out of reach.
            delivered->set_value(false);
        }
    }).detach();
    return answer.wait_for(std::chrono::milliseconds(DeliveryMs)) == std::future_status::ready && answer.get();
}

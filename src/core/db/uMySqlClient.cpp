#include "uMySqlClient.h"

#include "uConnectFailure.h"

#include <errmsg.h>
#include <mysql.h>
#include <mysqld_error.h>

#include <chrono>
#include <fcntl.h>
#include <future>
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

unsigned int ConnectTimeoutOf(const TMySqlConnectOptions &AOptions)
{
    return AOptions.ConnectTimeout > 0 ? AOptions.ConnectTimeout : ConnectTimeoutSeconds;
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

/*
 * Wraps the MySQL C client library. TMySqlConnection owns one MYSQL handle, opens it with a
 * time-out, the utf8mb4 character set and multi-statement support, and turns library errors into
 * EDatabaseError carrying message and error number. TMySqlQuery runs one statement on a connection
 * and walks its rows, either stored whole or streamed from the server; Start reads the first row
 * at once. Execute sends a text that may hold several statements and drains every result, as the
 * protocol requires before the handle takes another query.
 */
#include "uMySqlClient.h"

#include <errmsg.h>

namespace {
// Connecting must never hang the window for long.
constexpr unsigned int ConnectTimeoutSeconds = 10;

QByteArray OptionalUtf8(const QString &AText)
{
    // An empty string gives an empty array, which Open turns into a null pointer for host and
    // database.
    return AText.toUtf8();
}
} // namespace

EDatabaseError::EDatabaseError(const QString &AMessage, unsigned int AErrorNumber)
    : std::runtime_error(AMessage.toStdString()), FMessage(AMessage), FErrorNumber(AErrorNumber)
{
}

unsigned int ParseMySqlPort(const QString &APort)
{
    // 0 lets the library use its default port.
    if (APort.isEmpty())
        return 0;
    bool ok = false;
    const uint port = APort.toUInt(&ok);
    // Rejects 0, values above 65535, and text with surrounding spaces that toUInt would accept.
    // Example: "3306" gives 3306, while " 3306" and "70000" throw.
    if (!ok || port < 1 || port > 65535 || APort.trimmed() != APort)
        throw EDatabaseError(
            QStringLiteral("Invalid port \"%1\": the port must be a whole number from 1 to 65535.").arg(APort));
    return port;
}

QString QuoteIdentifier(const QString &AName)
{
    QString quoted = AName;
    // Doubles each backtick inside the name. Example: a`b becomes `a``b`.
    quoted.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + quoted + QLatin1Char('`');
}

TMySqlConnection::~TMySqlConnection()
{
    Close();
}

void TMySqlConnection::Open(const TMySqlConnectOptions &AOptions)
{
    // Any earlier handle is closed first, so a failed Open leaves the object unconnected.
    Close();
    const unsigned int port = ParseMySqlPort(AOptions.Port);

    MYSQL *handle = mysql_init(nullptr);
    if (!handle)
        throw EDatabaseError(QStringLiteral("Out of memory while preparing the connection."));

    const unsigned int timeout = ConnectTimeoutSeconds;
    mysql_options(handle, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(handle, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // A host of localhost would otherwise take the unix socket and ignore the port the user gave.
    if (port != 0 && AOptions.HostName.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) {
        const unsigned int protocol = MYSQL_PROTOCOL_TCP;
        mysql_options(handle, MYSQL_OPT_PROTOCOL, &protocol);
    }

    const QByteArray host = OptionalUtf8(AOptions.HostName);
    const QByteArray user = OptionalUtf8(AOptions.Login);
    const QByteArray password = OptionalUtf8(AOptions.Password);
    const QByteArray db = OptionalUtf8(AOptions.DBName);
    // An empty host or database is passed as null, leaving the choice to the library; user and
    // password are always passed, even when empty.
    if (!mysql_real_connect(handle, host.isEmpty() ? nullptr : host.constData(), user.constData(), password.constData(),
                            db.isEmpty() ? nullptr : db.constData(), port, nullptr,
                            CLIENT_MULTI_STATEMENTS | CLIENT_MULTI_RESULTS)) {
        // The message and number are copied before mysql_close, because they live in the handle.
        const EDatabaseError error(QString::fromUtf8(mysql_error(handle)), mysql_errno(handle));
        mysql_close(handle);
        throw error;
    }
    // Stored only after success, so FHandle is either null or a connected handle.
    FHandle = handle;
}

void TMySqlConnection::Close()
{
    if (FHandle) {
        mysql_close(FHandle);
        FHandle = nullptr;
    }
}

MYSQL *TMySqlConnection::Handle() const
{
    // The connection-error number lets callers treat a missing connection like one that dropped.
    if (!FHandle)
        throw EDatabaseError(QStringLiteral("Not connected to a MySQL server."), CR_CONNECTION_ERROR);
    return FHandle;
}

void TMySqlConnection::ThrowLastError() const
{
    // Reads FHandle directly; every caller has already passed Handle(), so it is not null here.
    throw EDatabaseError(QString::fromUtf8(mysql_error(FHandle)), mysql_errno(FHandle));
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
        // A statement without rows gives NULL with field count 0, which is fine; a non-zero field
        // count means its rows could not be read.
        if (MYSQL_RES *result = mysql_store_result(handle))
            mysql_free_result(result);
        else if (mysql_field_count(handle) != 0)
            ThrowLastError();
        // -1 means no more results, 0 means another one follows, and a positive value means that
        // statement failed.
        const int next = mysql_next_result(handle);
        if (next < 0)
            break;
        if (next > 0)
            ThrowLastError();
    }
}

TMySqlQuery::TMySqlQuery(TMySqlConnection *AConnection) : FConnection(AConnection) {}

void TMySqlQuery::Open(const QString &ASQL)
{
    Start(ASQL, false);
}

void TMySqlQuery::OpenStreaming(const QString &ASQL)
{
    Start(ASQL, true);
}

void TMySqlQuery::Start(const QString &ASQL, bool AStreaming)
{
    Close();
    MYSQL *handle = FConnection->Handle();
    const QByteArray sql = ASQL.toUtf8();
    if (mysql_real_query(handle, sql.constData(), static_cast<unsigned long>(sql.size())) != 0)
        FConnection->ThrowLastError();
    // A streamed result fetches rows on demand and keeps the connection busy until all are read or
    // the result is freed; a stored one reads everything now.
    FResult.reset(AStreaming ? mysql_use_result(handle) : mysql_store_result(handle));
    if (!FResult) {
        if (mysql_field_count(handle) != 0)
            FConnection->ThrowLastError();
        // Statements without a result set are errors here; ExecSQL is the call for them. The
        // message quotes at most the first 200 characters.
        throw EDatabaseError(QStringLiteral("The statement returned no rows: %1").arg(ASQL.left(200)));
    }
    FFields = mysql_fetch_fields(FResult.get());
    FFieldCount = static_cast<int>(mysql_num_fields(FResult.get()));
    // Reads the first row, so it is ready right after Open.
    Next();
}

void TMySqlQuery::Next()
{
    if (!FResult) {
        FRow = nullptr;
        return;
    }
    FRow = mysql_fetch_row(FResult.get());
    if (FRow) {
        FLengths = mysql_fetch_lengths(FResult.get());
    } else {
        FLengths = nullptr;
        // A streamed result ends with NULL also when the connection broke half-way.
        MYSQL *handle = FConnection->Handle();
        // The end of the rows and a broken stream both give NULL; only the error number tells them
        // apart.
        if (mysql_errno(handle) != 0)
            FConnection->ThrowLastError();
    }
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

bool TMySqlQuery::IsBinary(int AIndex) const
{
    return FFields[AIndex].charsetnr == 63;
}

int TMySqlQuery::FindField(const QString &AName) const
{
    for (int i = 0; i < FFieldCount; ++i)
        if (FieldName(i).compare(AName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QByteArray TMySqlQuery::AsBytes(int AIndex) const
{
    // An absent row and a NULL column both give an empty result. The stored length is used because
    // values may contain zero bytes.
    if (!FRow || !FRow[AIndex])
        return {};
    return QByteArray(FRow[AIndex], static_cast<qsizetype>(FLengths[AIndex]));
}

QString TMySqlQuery::AsString(int AIndex) const
{
    if (!FRow || !FRow[AIndex])
        return {};
    return QString::fromUtf8(FRow[AIndex], static_cast<qsizetype>(FLengths[AIndex]));
}

#pragma once

#include "uMySqlTls.h"
#include "uSshTunnel.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

// The client library's handles, declared here and defined by <mysql.h>, which only the database
// layer's own sources include: the window and the command-line tool see none of the C API.
struct st_mysql;
struct st_mysql_res;
struct st_mysql_field;
using MYSQL = st_mysql;
using MYSQL_RES = st_mysql_res;
using MYSQL_FIELD = st_mysql_field;

// The one error type of the database layer: the server's or the library's message and its number.
class EDatabaseError : public std::runtime_error
{
  public:
    explicit EDatabaseError(const QString &AMessage, unsigned int AErrorNumber = 0);

    QString Message() const { return FMessage; }
    unsigned int ErrorNumber() const { return FErrorNumber; }

  private:
    QString FMessage;
    unsigned int FErrorNumber;
};

// The SSH server showed a host key that known_hosts does not hold: the user may take it (the window
// asks with its fingerprint) and connect again with TSshTunnelOptions::AcceptFingerprint.
class ESshHostKeyUnknown : public EDatabaseError
{
  public:
    ESshHostKeyUnknown(const QString &AMessage, const QString &AFingerprint)
        : EDatabaseError(AMessage, SshHostKeyUnknownError), FFingerprint(AFingerprint)
    {
    }
    // "SHA256:..." as ssh prints it.
    const QString &Fingerprint() const { return FFingerprint; }

  private:
    QString FFingerprint;
};

struct TMySqlConnectOptions
{
    QString HostName;
    QString Port;
    QString Login;
    QString Password;
    QString DBName;
    // Seconds to wait for the server to accept the connection; 0 is the default.
    unsigned int ConnectTimeout = 0;
    // Seconds a call waits for the server to send or to take data before it fails with a lost
    // connection; 0 waits as long as it takes.
    unsigned int ReadTimeout = 0;
    unsigned int WriteTimeout = 0;
    TTlsOptions Tls;
    TSshTunnelOptions Ssh;

    bool operator==(const TMySqlConnectOptions &) const = default;
};

// Parses a port as typed by the user: empty means the library's default (0); anything that is not
// a whole number from 1 to 65535 is refused with a message that names the value.
unsigned int ParseMySqlPort(const QString &APort);

// "host:port" of the server a connect with AOptions goes to, the library's defaults filled in.
QString ServerAddress(const TMySqlConnectOptions &AOptions);
// Seconds a connect with AOptions waits for the server: its ConnectTimeout, or ten.
unsigned int ConnectTimeoutOf(const TMySqlConnectOptions &AOptions);

// Doubles the backticks of a name and puts it between backticks.
QString QuoteIdentifier(const QString &AName);

// What a call on an abandoned connection fails with.
extern const QString AbandonedConnectionMessage;

// Owns one MYSQL handle. Connects with utf8mb4, multi-statement text, a connect time-out and the
// TLS of the options.
class TMySqlConnection
{
  public:
    TMySqlConnection() = default;
    ~TMySqlConnection();
    TMySqlConnection(const TMySqlConnection &) = delete;
    TMySqlConnection &operator=(const TMySqlConnection &) = delete;

    // Connects; a failure is thrown in the words of DescribeConnectFailure.
    void Open(const TMySqlConnectOptions &AOptions);
    void Close();
    // Closes this connection and takes ASource's open one in its place; ASource is left closed. For
    // a connection made on another thread that must end up in an object others already point at.
    void TakeOver(TMySqlConnection &ASource);
    // Open and not abandoned.
    bool Connected() const { return FHandle != nullptr && !FAbandoned.load(); }
    MYSQL *Handle() const;
    // How the open connection is secured (DescribeEncryption); empty when closed.
    const QString &Encryption() const { return FEncryption; }
    // The server's id of this connection, 0 when closed; may be read from any thread.
    unsigned long ServerThreadId() const { return FServerThreadId.load(); }

    // Cuts the connection on the client's side, from any thread: a call blocked on it returns at once,
    // and every later call fails with AbandonedConnectionMessage until Close or Open. For a server
    // that does not answer, where KILL QUERY cannot reach it. With AServerThreadId other than 0 only
    // the connection of that id is cut, not one opened meanwhile. True when it was cut. ACut, when
    // given, is raised before the call wakes, so that whoever reports the call's end knows why.
    bool Abandon(unsigned long AServerThreadId = 0, std::atomic<bool> *ACut = nullptr);
    bool Abandoned() const { return FAbandoned.load(); }

    // Sends a text of one or more statements, drains every result and throws the first error.
    void Execute(const QByteArray &ASQL);
    void Execute(const QString &ASQL) { Execute(ASQL.toUtf8()); }
    // Execute in two halves, so that a caller can prepare its next text while the server works:
    // Send returns once the text is sent; ReadResults must follow before the connection is used again.
    void Send(const QByteArray &ASQL);
    void ReadResults();

    [[noreturn]] void ThrowLastError() const;

  private:
    MYSQL *FHandle = nullptr;
    std::atomic<unsigned long> FServerThreadId = 0;
    // Guards the handle's socket against Abandon on another thread.
    std::mutex FCutLock;
    // A duplicate of the connection's socket, which Abandon shuts down; -1 when closed.
    int FSocket = -1;
    std::atomic<bool> FAbandoned = false;
    QString FEncryption;
    // The SSH tunnel the connection goes through, held while it is open.
    std::shared_ptr<TSshTunnel> FTunnel;
};

// Asks the server, over a short-lived connection of its own, to stop the statement that connection
// AThreadId is running; that connection's blocked call then returns with an error. Throws on failure.
void KillQuery(const TMySqlConnectOptions &AOptions, unsigned long AThreadId);
// KILL QUERY from a thread of its own with time-outs of a second, so that a server that does not
// answer holds the caller for half a second at most; true when it was delivered in that time.
bool KillQueryInTime(TMySqlConnectOptions AOptions, unsigned long AThreadId);

struct TMySqlResultDeleter
{
    void operator()(MYSQL_RES *ARes) const;
};
using TMySqlResultPtr = std::unique_ptr<MYSQL_RES, TMySqlResultDeleter>;

// A statement that returns rows, buffered whole (catalogue queries and the like; rows of tables
// stream through TMySqlStatement), walked from first to last.
class TMySqlQuery
{
  public:
    explicit TMySqlQuery(TMySqlConnection *AConnection);
    TMySqlQuery(const TMySqlQuery &) = delete;
    TMySqlQuery &operator=(const TMySqlQuery &) = delete;

    void Open(const QString &ASQL);
    void ExecSQL(const QString &ASQL);
    void Close();
    bool Active() const { return FResult != nullptr; }

    bool Eof() const { return FRow == nullptr; }
    void Next();

    int FieldCount() const { return FFieldCount; }
    const MYSQL_FIELD &Field(int AIndex) const;
    QString FieldName(int AIndex) const;
    int FindField(const QString &AName) const;

    bool IsNull(int AIndex) const { return FRow[AIndex] == nullptr; }
    const char *Data(int AIndex) const { return FRow[AIndex]; }
    unsigned long Length(int AIndex) const { return FLengths[AIndex]; }
    QString AsString(int AIndex) const;

  private:
    TMySqlConnection *FConnection;
    TMySqlResultPtr FResult;
    MYSQL_FIELD *FFields = nullptr;
    int FFieldCount = 0;
    char **FRow = nullptr;
    unsigned long *FLengths = nullptr;
};

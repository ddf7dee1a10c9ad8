#include "uSshTunnel.h"

#include "uMySqlClient.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
constexpr unsigned int DefaultSshPort = 22;
constexpr unsigned int DefaultMySqlPort = 3306;
constexpr size_t PumpChunk = size_t{64} * 1024;
// As for a connect to the database itself.
constexpr unsigned int DefaultTimeoutSeconds = 10;

unsigned int SshPortOf(const TSshTunnelOptions &AOptions)
{
    return AOptions.Port.isEmpty() ? DefaultSshPort : AOptions.Port.toUInt();
}

QString FarHostOf(const TMySqlConnectOptions &AOptions)
{
    return AOptions.HostName.isEmpty() ? QStringLiteral("localhost") : AOptions.HostName;
}

unsigned int FarPortOf(const TMySqlConnectOptions &AOptions)
{
    return AOptions.Port.isEmpty() ? DefaultMySqlPort : AOptions.Port.toUInt();
}

QString Bracketed(const QString &AText)
{
    return QLatin1Char('[') + AText + QLatin1Char(']');
}

// The start of every failure of the tunnel, as DescribeConnectFailure begins its own.
QString FailurePrefix(const TMySqlConnectOptions &AOptions)
{
    return QStringLiteral("Could not connect to %1 through SSH %2: ")
        .arg(ServerAddress(AOptions), SshAddress(AOptions.Ssh));
}

[[noreturn]] void Fail(const TMySqlConnectOptions &AOptions, unsigned int ANumber, const QString &AWhat,
                       const QString &ALibraryText = QString())
{
    QString text = FailurePrefix(AOptions) + AWhat;
    if (!ALibraryText.isEmpty())
        text += QStringLiteral(" (") + ALibraryText + QLatin1Char(')');
    throw EDatabaseError(text, ANumber);
}

struct TSessionDeleter
{
    void operator()(ssh_session ASession) const
    {
        ssh_disconnect(ASession);
        ssh_free(ASession);
    }
};
using TSessionPtr = std::unique_ptr<ssh_session_struct, TSessionDeleter>;

struct TEventDeleter
{
    void operator()(ssh_event AEvent) const { ssh_event_free(AEvent); }
};
using TEventPtr = std::unique_ptr<ssh_event_struct, TEventDeleter>;

struct TKeyDeleter
{
    void operator()(ssh_key AKey) const { ssh_key_free(AKey); }
};
using TKeyPtr = std::unique_ptr<ssh_key_struct, TKeyDeleter>;

QString LibraryError(ssh_session ASession)
{
    return QString::fromUtf8(ssh_get_error(ASession));
}
} // namespace

QString SshAddress(const TSshTunnelOptions &AOptions)
{
    const QString user = AOptions.User.isEmpty() ? QString() : AOptions.User + QLatin1Char('@');
    return user + AOptions.Host + QLatin1Char(':') + QString::number(SshPortOf(AOptions));
}

QString SshOptionsFault(const TSshTunnelOptions &AOptions)
{
    if (!AOptions.Enabled()) {
        if (!AOptions.User.isEmpty() || !AOptions.KeyFile.isEmpty() || !AOptions.Port.isEmpty())
            return QStringLiteral("The SSH tunnel needs the SSH server's address: give the SSH host, or leave the "
                                  "SSH settings empty.");
        return QString();
    }
    bool ok = false;
    const uint port = AOptions.Port.toUInt(&ok);
    if (!AOptions.Port.isEmpty() && (!ok || port < 1 || port > 65535))
        return QStringLiteral("Invalid SSH port \"%1\": the port must be a whole number from 1 to 65535.")
            .arg(AOptions.Port);
    if (AOptions.Host.trimmed() != AOptions.Host)
        return QStringLiteral("The SSH host \"%1\" begins or ends with a blank.").arg(AOptions.Host);
    return QString();
}

QString SshDirectory()
{
    const QString own = qEnvironmentVariable("VAULTRIX_SSH_DIR");
    return own.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : own;
}

QString DescribeSshForwardFailure(const TMySqlConnectOptions &AOptions, const QString &AServerText,
                                  unsigned int &AErrorNumber)
{
    // libssh gives the SSH server's reason code as "error (N)": 1 is "administratively prohibited",
    // 2 "connect failed".
    static const QRegularExpression code(QStringLiteral("error \\((\\d+)\\)"));
    const int reason = code.match(AServerText).captured(1).toInt();
    QString what;
    if (reason == 1) {
        AErrorNumber = SshForwardRefusedError;
        what = QStringLiteral("the SSH server does not let this login forward connections to %1 "
                              "(AllowTcpForwarding or PermitOpen in its sshd_config). Ask its administrator to allow "
                              "TCP forwarding to the database for this user.")
                   .arg(ServerAddress(AOptions));
    } else if (reason == 2) {
        AErrorNumber = SshTargetUnreachableError;
        what = QStringLiteral("the SSH server could not reach the database at %1 from its side. Check the database "
                              "host and port as the SSH server sees them (\"localhost\" is the SSH server itself), "
                              "and that the database server runs.")
                   .arg(ServerAddress(AOptions));
    } else {
        AErrorNumber = SshForwardRefusedError;
        what = QStringLiteral("the SSH server did not open the forwarded connection to the database.");
    }
    return FailurePrefix(AOptions) + what + QStringLiteral(" (") + AServerText + QLatin1Char(')');
}

class TSshTunnel
{
  public:
    TSshTunnel() = default;
    ~TSshTunnel();
    TSshTunnel(const TSshTunnel &) = delete;
    TSshTunnel &operator=(const TSshTunnel &) = delete;

    // Connects, checks the host key, logs in and starts the pump, once; throws in words.
    void Start(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds);
    // Ends the pump's thread, from any thread, once.
    void StopPump();

    unsigned int Port() const { return FPort.load(); }
    const QString &Address() const { return FAddress; }
    bool Alive() const { return FAlive.load(); }
    QString Failure() const
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        return FFailure;
    }
    quint64 ForwardFailures(QString *ALast) const
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        if (ALast)
            *ALast = FLastForwardFailure;
        return FForwardFailures;
    }

  private:
    // One connection accepted on the local end and its channel.
    struct TLink
    {
        int Socket = -1;
        ssh_channel Channel = nullptr;
        bool Open = false;
        bool LocalEof = false;
        bool RemoteEof = false;
        bool Done = false;
        QByteArray ToChannel;
        QByteArray ToLocal;
    };

    void Connect(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds);
    void CheckHostKey(const TMySqlConnectOptions &AOptions);
    void LogIn(const TMySqlConnectOptions &AOptions);
    void Listen();
    void Pump();
    void Accept(std::vector<TLink> &ALinks);
    // Moves what it can between the link's socket and its channel; true when anything moved.
    bool Step(TLink &ALink, char *ABuffer);
    void CloseLink(TLink &ALink);
    void Die(const QString &AWhy);

    std::mutex FStartLock;
    bool FStarted = false;
    TSessionPtr FSession;
    // Reads and sends for the session when no channel asks it to; freed before the session.
    TEventPtr FEvent;
    QString FAddress;
    QByteArray FFarHost;
    unsigned int FFarPort = 0;
    int FListener = -1;
    // Read by the registry while another thread may be starting the tunnel.
    std::atomic<unsigned int> FPort = 0;
    std::array<int, 2> FWake{-1, -1};
    std::thread FPump;
    std::mutex FPumpLock;
    std::atomic<bool> FStop = false;
    std::atomic<bool> FAlive = false;
    mutable std::mutex FStateLock;
    QString FFailure;
    quint64 FForwardFailures = 0;
    QString FLastForwardFailure;
};

TSshTunnel::~TSshTunnel()
{
    StopPump();
    for (int fd : {FListener, FWake[0], FWake[1]})
        if (fd >= 0)
            ::close(fd);
}

void TSshTunnel::StopPump()
{
    std::lock_guard<std::mutex> lock(FPumpLock);
    if (!FPump.joinable())
        return;
    FStop = true;
    const char wake = 1;
    (void)::write(FWake[1], &wake, 1);
    FPump.join();
}

void TSshTunnel::Start(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds)
{
    std::lock_guard<std::mutex> lock(FStartLock);
    if (FStarted)
        return;
    FAddress = SshAddress(AOptions.Ssh);
    FFarHost = FarHostOf(AOptions).toUtf8();
    FFarPort = FarPortOf(AOptions);
    Connect(AOptions, ATimeoutSeconds);
    CheckHostKey(AOptions);
    LogIn(AOptions);
    Listen();
    // From here on only the pump thread touches the session.
    ssh_set_blocking(FSession.get(), 0);
    FEvent.reset(ssh_event_new());
    if (!FEvent || ssh_event_add_session(FEvent.get(), FSession.get()) != SSH_OK)
        throw EDatabaseError(QStringLiteral("Out of memory while preparing the SSH tunnel."));
    FAlive = true;
    FPump = std::thread([this] { Pump(); });
    FStarted = true;
}

void TSshTunnel::Connect(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds)
{
    FSession.reset(ssh_new());
    if (!FSession)
        throw EDatabaseError(QStringLiteral("Out of memory while preparing the SSH connection."));
    ssh_session session = FSession.get();
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    const QByteArray host = ssh.Host.toUtf8();
    const unsigned int port = SshPortOf(ssh);
    const long timeout = ATimeoutSeconds;
    const QByteArray dir = QFile::encodeName(SshDirectory());
    const QByteArray knownHosts = dir + "/known_hosts";
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, dir.constData());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    if (!ssh.User.isEmpty())
        ssh_options_set(session, SSH_OPTIONS_USER, ssh.User.toUtf8().constData());
    if (ssh_connect(session) == SSH_OK)
        return;
    const QString text = LibraryError(session);
    QString what;
    if (text.contains(QLatin1String("resolve"), Qt::CaseInsensitive))
        what = QStringLiteral("no host named \"%1\" was found. Check the spelling of the SSH host.").arg(ssh.Host);
    else if (text.contains(QLatin1String("refused"), Qt::CaseInsensitive))
        what = QStringLiteral("the SSH server refused the connection. Is it running, and is the SSH port right?");
    else if (text.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
             text.contains(QLatin1String("timed out"), Qt::CaseInsensitive))
        what = QStringLiteral("the SSH server did not answer within %1 seconds. Check the SSH host and port; a "
                              "firewall may be in the way.")
                   .arg(ATimeoutSeconds);
    else
        what = QStringLiteral("the SSH server could not be reached, or it broke off the connection. Check the SSH "
                              "host and port.");
    Fail(AOptions, SshUnreachableError, what, text);
}

void TSshTunnel::CheckHostKey(const TMySqlConnectOptions &AOptions)
{
    ssh_session session = FSession.get();
    ssh_key raw = nullptr;
    if (ssh_get_server_publickey(session, &raw) != SSH_OK)
        Fail(AOptions, SshUnreachableError, QStringLiteral("the SSH server showed no host key."),
             LibraryError(session));
    const TKeyPtr key(raw);
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0)
        Fail(AOptions, SshUnreachableError, QStringLiteral("the SSH server's host key could not be read."));
    char *printed = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    const QString fingerprint = QString::fromUtf8(printed);
    ssh_string_free_char(printed);
    ssh_clean_pubkey_hash(&hash);
    const QString shown =
        QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key.get()))) + QStringLiteral(" key ") + fingerprint;
    const QString knownHosts = Bracketed(SshDirectory() + QStringLiteral("/known_hosts"));
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    const QString entry =
        SshPortOf(ssh) == DefaultSshPort ? ssh.Host : QStringLiteral("[%1]:%2").arg(ssh.Host).arg(SshPortOf(ssh));
    switch (ssh_session_is_known_server(session)) {
    case SSH_KNOWN_HOSTS_OK: return;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
        Fail(AOptions, SshHostKeyChangedError,
             QStringLiteral("the SSH server's host key has changed: %1 holds another key for %2, and the server now "
                            "shows the %3. Someone may be intercepting the connection (an attack), or the server "
                            "was set up anew. Nothing was sent. Ask the server's administrator for its key "
                            "fingerprint; only when it matches, remove the old key (ssh-keygen -R \"%2\") and "
                            "connect again to accept the new one.")
                 .arg(knownHosts, entry, shown));
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
        if (ssh.AcceptNewHostKey && (ssh.AcceptFingerprint.isEmpty() || ssh.AcceptFingerprint == fingerprint)) {
            if (ssh_session_update_known_hosts(session) != SSH_OK)
                Fail(AOptions, SshHostKeyUnknownError,
                     QStringLiteral("the SSH server's host key could not be written to %1. Check that the folder "
                                    "exists and may be written.")
                         .arg(knownHosts),
                     LibraryError(session));
            return;
        }
        throw ESshHostKeyUnknown(
            FailurePrefix(AOptions) +
                QStringLiteral("the SSH server's host key is not known yet: it shows the %1. Check the fingerprint "
                               "with the server's administrator, then accept it (the window asks; vaultrix-cli takes "
                               "--ssh-accept-new-host-key), or connect once by hand with ssh -p %2 %3 to add it to "
                               "%4.")
                    .arg(shown)
                    .arg(SshPortOf(ssh))
                    .arg(ssh.User.isEmpty() ? ssh.Host : ssh.User + QLatin1Char('@') + ssh.Host, knownHosts),
            fingerprint);
    default:
        Fail(AOptions, SshHostKeyUnknownError,
             QStringLiteral("the SSH server's host key could not be checked against %1.").arg(knownHosts),
             LibraryError(session));
    }
}

void TSshTunnel::LogIn(const TMySqlConnectOptions &AOptions)
{
    ssh_session session = FSession.get();
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    int result = ssh_userauth_none(session, nullptr);
    if (result == SSH_AUTH_SUCCESS)
        return;
    const int methods = ssh_userauth_list(session, nullptr);
    if (result == SSH_AUTH_ERROR || (methods & SSH_AUTH_METHOD_PUBLICKEY) == 0)
        Fail(AOptions, SshAuthError,
             result == SSH_AUTH_ERROR ? QStringLiteral("the SSH server broke off the login.")
                                      : QStringLiteral("the SSH server takes no login by key, and Vaultrix logs in to "
                                                       "SSH by key only (never with a stored password). Ask its "
                                                       "administrator to allow public key logins."),
             result == SSH_AUTH_ERROR ? LibraryError(session) : QString());
    QStringList tried;
    const bool agent = !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK");
    bool keyLoaded = false;
    if (!ssh.KeyFile.isEmpty()) {
        QFile file(ssh.KeyFile);
        if (!file.open(QIODevice::ReadOnly))
            Fail(AOptions, SshKeyFileError,
                 QStringLiteral("the SSH key file %1 cannot be read: %2. Check the path and that it may be read.")
                     .arg(Bracketed(ssh.KeyFile), file.errorString()));
        ssh_key raw = nullptr;
        keyLoaded = ssh_pki_import_privkey_file(QFile::encodeName(ssh.KeyFile).constData(), nullptr, nullptr, nullptr,
                                                &raw) == SSH_OK;
        const TKeyPtr key(raw);
        if (keyLoaded) {
            tried << QStringLiteral("the key file ") + Bracketed(ssh.KeyFile);
            result = ssh_userauth_publickey(session, nullptr, key.get());
        }
    }
    // A key with a passphrase is used through the agent, which holds it unlocked.
    if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR && agent) {
        tried << QStringLiteral("the SSH agent");
        result = ssh_userauth_agent(session, nullptr);
    }
    if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR && ssh.KeyFile.isEmpty()) {
        tried << QStringLiteral("the default keys in ") + Bracketed(SshDirectory()) +
                     QStringLiteral(" (id_ed25519, id_ecdsa, id_rsa)");
        result = ssh_userauth_publickey_auto(session, nullptr, nullptr);
    }
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        Fail(AOptions, SshAuthError, QStringLiteral("the SSH server broke off the login."), LibraryError(session));
    if (!ssh.KeyFile.isEmpty() && !keyLoaded)
        Fail(AOptions, SshKeyFileError,
             QStringLiteral("the SSH key file %1 could not be used: it is protected by a passphrase, or it is no "
                            "private key%2. Add it to the SSH agent (ssh-add %3) and connect again; the login then "
                            "goes through the agent.")
                 .arg(Bracketed(ssh.KeyFile),
                      agent ? QStringLiteral(", and the SSH agent does not hold it") : QString(), ssh.KeyFile));
    const QString user =
        ssh.User.isEmpty() ? QStringLiteral("this user") : QLatin1Char('"') + ssh.User + QLatin1Char('"');
    Fail(AOptions, SshAuthError,
         QStringLiteral("the SSH server refused the login of %1. Tried: %2. Put the public key into the "
                        "~/.ssh/authorized_keys of that user on the SSH server, or give the key file it takes.")
             .arg(user, tried.join(QStringLiteral(", "))));
}

void TSshTunnel::Listen()
{
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    if (FListener < 0 || ::bind(FListener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(FListener, 16) != 0 || ::getsockname(FListener, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
        ::pipe2(FWake.data(), O_NONBLOCK | O_CLOEXEC) != 0)
        throw EDatabaseError(QStringLiteral("The local end of the SSH tunnel could not be opened: %1.")
                                 .arg(QString::fromLocal8Bit(strerror(errno))));
    FPort = ntohs(address.sin_port);
}

void TSshTunnel::Die(const QString &AWhy)
{
    {
        std::lock_guard<std::mutex> lock(FStateLock);
        FFailure = AWhy;
    }
    // Before the links close: whoever sees the lost connection asks why.
    FAlive = false;
}

void TSshTunnel::Accept(std::vector<TLink> &ALinks)
{
    for (;;) {
        const int fd = ::accept4(FListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        TLink link;
        link.Socket = fd;
        link.Channel = ssh_channel_new(FSession.get());
        if (!link.Channel) {
            ::close(fd);
            continue;
        }
        ALinks.push_back(std::move(link));
    }
}

void TSshTunnel::CloseLink(TLink &ALink)
{
    if (ALink.Channel)
        ssh_channel_free(ALink.Channel);
    ALink.Channel = nullptr;
    if (ALink.Socket >= 0)
        ::close(ALink.Socket);
    ALink.Socket = -1;
    ALink.Done = true;
}

bool TSshTunnel::Step(TLink &ALink, char *ABuffer)
{
    if (!ALink.Open) {
        const int result = ssh_channel_open_forward(ALink.Channel, FFarHost.constData(), static_cast<int>(FFarPort),
                                                    "127.0.0.1", static_cast<int>(FPort.load()));
        if (result == SSH_AGAIN)
            return false;
        if (result != SSH_OK) {
            std::lock_guard<std::mutex> lock(FStateLock);
            ++FForwardFailures;
            FLastForwardFailure = LibraryError(FSession.get());
            ALink.Done = true;
            return false;
        }
        ALink.Open = true;
    }
    bool moved = false;
    if (ALink.ToChannel.isEmpty() && !ALink.LocalEof) {
        const ssize_t got = ::recv(ALink.Socket, ABuffer, PumpChunk, 0);
        if (got > 0) {
            ALink.ToChannel.append(ABuffer, got);
            moved = true;
        } else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            ALink.LocalEof = true;
        }
    }
    if (!ALink.ToChannel.isEmpty()) {
        const uint32_t window = ssh_channel_window_size(ALink.Channel);
        if (window > 0) {
            const int sent =
                ssh_channel_write(ALink.Channel, ALink.ToChannel.constData(),
                                  std::min<uint32_t>(window, static_cast<uint32_t>(ALink.ToChannel.size())));
            if (sent < 0) {
                ALink.Done = true;
                return moved;
            }
            ALink.ToChannel.remove(0, sent);
            moved = moved || sent > 0;
        }
    }
    if (ALink.ToLocal.isEmpty() && !ALink.RemoteEof) {
        const int got = ssh_channel_read_nonblocking(ALink.Channel, ABuffer, PumpChunk, 0);
        if (got > 0) {
            ALink.ToLocal.append(ABuffer, got);
            moved = true;
        } else if (got == SSH_EOF || got == SSH_ERROR || ssh_channel_is_closed(ALink.Channel)) {
            ALink.RemoteEof = true;
        }
    }
    if (!ALink.ToLocal.isEmpty()) {
        const ssize_t sent = ::send(ALink.Socket, ALink.ToLocal.constData(), ALink.ToLocal.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            ALink.ToLocal.remove(0, sent);
            moved = true;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            ALink.Done = true;
        }
    }
    // A MySQL connection is over when either side closes; what the other still had is sent first.
    if ((ALink.LocalEof && ALink.ToChannel.isEmpty()) || (ALink.RemoteEof && ALink.ToLocal.isEmpty()))
        ALink.Done = true;
    return moved;
}

void TSshTunnel::Pump()
{
    std::vector<TLink> links;
    std::vector<char> buffer(PumpChunk);
    const int sessionFd = ssh_get_fd(FSession.get());
    std::vector<pollfd> waits;
    while (!FStop) {
        waits.assign({{FWake[0], POLLIN, 0}, {FListener, POLLIN, 0}, {sessionFd, POLLIN, 0}});
        if (ssh_get_poll_flags(FSession.get()) & SSH_WRITE_PENDING)
            waits[2].events |= POLLOUT;
        for (const TLink &link : links) {
            short events = 0;
            if (link.Open && link.ToChannel.isEmpty() && !link.LocalEof)
                events |= POLLIN;
            if (!link.ToLocal.isEmpty())
                events |= POLLOUT;
            waits.push_back({link.Socket, events, 0});
        }
        // The channels' windows and answers arrive on the session's socket; the time limit is a
        // safety net for what libssh keeps to itself.
        ::poll(waits.data(), waits.size(), 500);
        if (waits[0].revents) {
            char drain[16];
            while (::read(FWake[0], drain, sizeof(drain)) > 0) {
            }
        }
        if (FStop)
            break;
        if (waits[1].revents & POLLIN)
            Accept(links);
        // Reads what the server sent and sends what libssh still holds.
        ssh_event_dopoll(FEvent.get(), 0);
        const auto sessionGone = [this] {
            if (ssh_is_connected(FSession.get()) && !(ssh_get_status(FSession.get()) & (SSH_CLOSED | SSH_CLOSED_ERROR)))
                return false;
            const QString why = LibraryError(FSession.get());
            Die(why.isEmpty() ? QStringLiteral("the SSH server closed the connection") : why);
            return true;
        };
        if (sessionGone())
            break;
        for (TLink &link : links)
            while (!link.Done && Step(link, buffer.data())) {
            }
        // A channel's read may be what finds the session gone: the tunnel is marked dead before its
        // links close, so that the connection lost with them is reported as the tunnel's.
        if (sessionGone())
            break;
        for (TLink &link : links)
            if (link.Done)
                CloseLink(link);
        std::erase_if(links, [](const TLink &ALink) { return ALink.Done; });
    }
    if (FAlive && !FStop)
        Die(QStringLiteral("the tunnel stopped"));
    for (TLink &link : links)
        CloseLink(link);
    // New connections to the local end are refused from now on.
    ::shutdown(FListener, SHUT_RDWR);
}

namespace {
// The open tunnels by what they connect, with its lock. Never destroyed: a stopper's thread, detached
// and still connecting when the program ends, must not find them gone.
struct TRegistry
{
    std::mutex Lock;
    std::map<QString, std::weak_ptr<TSshTunnel>> Tunnels;
};

TRegistry &Registry()
{
    static auto *registry = new TRegistry;
    return *registry;
}

// At the program's end the pumps stop before OpenSSL's exit handler runs: a pump still using libssh
// (closing a channel draws random bytes) while OpenSSL cleans up crashes the program.
void StopAllTunnels()
{
    std::vector<std::shared_ptr<TSshTunnel>> open;
    {
        TRegistry &registry = Registry();
        std::lock_guard<std::mutex> lock(registry.Lock);
        for (const auto &entry : registry.Tunnels)
            if (std::shared_ptr<TSshTunnel> tunnel = entry.second.lock())
                open.push_back(std::move(tunnel));
    }
    for (const std::shared_ptr<TSshTunnel> &tunnel : open)
        tunnel->StopPump();
}

QString RegistryKey(const TMySqlConnectOptions &AOptions)
{
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    return QStringList{ssh.Host,
                       QString::number(SshPortOf(ssh)),
                       ssh.User,
                       ssh.KeyFile,
                       SshDirectory(),
                       FarHostOf(AOptions),
                       QString::number(FarPortOf(AOptions))}
        .join(QChar(0));
}
} // namespace

std::shared_ptr<TSshTunnel> AcquireSshTunnel(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds)
{
    if (const QString fault = SshOptionsFault(AOptions.Ssh); !fault.isEmpty())
        throw EDatabaseError(fault);
    if (ATimeoutSeconds == 0)
        ATimeoutSeconds = DefaultTimeoutSeconds;
    std::shared_ptr<TSshTunnel> tunnel;
    {
        TRegistry &registry = Registry();
        std::lock_guard<std::mutex> lock(registry.Lock);
        std::erase_if(registry.Tunnels, [](const auto &AEntry) { return AEntry.second.expired(); });
        std::weak_ptr<TSshTunnel> &entry = registry.Tunnels[RegistryKey(AOptions)];
        tunnel = entry.lock();
        // A tunnel that fell stays with the connections that used it, to tell them why.
        if (!tunnel || (tunnel->Port() != 0 && !tunnel->Alive())) {
            tunnel = std::make_shared<TSshTunnel>();
            entry = tunnel;
        }
    }
    // Outside the registry's lock: a handshake with one server must not hold up another.
    tunnel->Start(AOptions, ATimeoutSeconds);
    // Only now: the handshake has initialised OpenSSL, which registered its own exit handler, and a
    // handler registered later runs earlier.
    static const bool stopsAtExit = std::atexit(StopAllTunnels) == 0;
    Q_UNUSED(stopsAtExit);
    return tunnel;
}

unsigned int SshTunnelPort(const TSshTunnel &ATunnel)
{
    return ATunnel.Port();
}

bool SshTunnelAlive(const TSshTunnel &ATunnel)
{
    return ATunnel.Alive();
}

QString SshTunnelFailure(const TSshTunnel &ATunnel)
{
    return ATunnel.Failure();
}

quint64 SshForwardFailures(const TSshTunnel &ATunnel, QString *ALast)
{
    return ATunnel.ForwardFailures(ALast);
}

QString SshTunnelAddress(const TSshTunnel &ATunnel)
{
    return ATunnel.Address();
}

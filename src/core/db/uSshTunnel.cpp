#include "uSshTunnel.h"

#include "uMySqlClient.h"
#include "uSshSession.h"

#include <QStringList>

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
constexpr unsigned int DefaultMySqlPort = 3306;
constexpr size_t PumpChunk = size_t{64} * 1024;
// As for a connect to the database itself.
constexpr unsigned int DefaultTimeoutSeconds = 10;

QString FarHostOf(const TMySqlConnectOptions &AOptions)
{
    return AOptions.HostName.isEmpty() ? QStringLiteral("localhost") : AOptions.HostName;
}

unsigned int FarPortOf(const TMySqlConnectOptions &AOptions)
{
    return AOptions.Port.isEmpty() ? DefaultMySqlPort : AOptions.Port.toUInt();
}

struct TEventDeleter
{
    void operator()(ssh_event AEvent) const { ssh_event_free(AEvent); }
};
using TEventPtr = std::unique_ptr<ssh_event_struct, TEventDeleter>;
} // namespace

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

    void Listen();
    void Pump();
    void Accept(std::vector<TLink> &ALinks);
    // Moves what it can between the link's socket and its channel; true when anything moved.
    bool Step(TLink &ALink, char *ABuffer);
    // Asks the SSH server for the link's forward; false while it is not open, or when it was refused
    // (the link is then done).
    bool OpenForward(TLink &ALink);
    // The socket's bytes to the channel, and the channel's to the socket, as far as the other side
    // takes them; true when anything moved.
    static bool MoveToChannel(TLink &ALink, char *ABuffer);
    static bool MoveToLocal(TLink &ALink, char *ABuffer);
    void CloseLink(TLink &ALink);
    void Die(const QString &AWhy);

    std::mutex FStartLock;
    bool FStarted = false;
    TSshSessionPtr FSession;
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
    FSession = OpenSshSession(AOptions, ATimeoutSeconds);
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

bool TSshTunnel::OpenForward(TLink &ALink)
{
    const int result = ssh_channel_open_forward(ALink.Channel, FFarHost.constData(), static_cast<int>(FFarPort),
                                                "127.0.0.1", static_cast<int>(FPort.load()));
    if (result == SSH_AGAIN)
        return false;
    if (result != SSH_OK) {
        std::lock_guard<std::mutex> lock(FStateLock);
        ++FForwardFailures;
        FLastForwardFailure = SshLibraryError(FSession.get());
        ALink.Done = true;
        return false;
    }
    ALink.Open = true;
    return true;
}

bool TSshTunnel::MoveToChannel(TLink &ALink, char *ABuffer)
{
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
    return moved;
}

bool TSshTunnel::MoveToLocal(TLink &ALink, char *ABuffer)
{
    bool moved = false;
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
    return moved;
}

bool TSshTunnel::Step(TLink &ALink, char *ABuffer)
{
    if (!ALink.Open && !OpenForward(ALink))
        return false;
    bool moved = MoveToChannel(ALink, ABuffer);
    // A write the channel refused ends the link there.
    if (ALink.Done)
        return moved;
    moved = MoveToLocal(ALink, ABuffer) || moved;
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
            const QString why = SshLibraryError(FSession.get());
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

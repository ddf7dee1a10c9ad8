/*
 * Runs a private sshd for a test. The constructor checks for the binary, makes an ed25519 host key
 * and client key in the temporary folder and authorizes the client key. Start then writes an
 * sshd_config and waits until the log says sshd listens; if another test took the port, the
 * constructor retries on a new free port. Options, HostFingerprint and the known_hosts writers all
 * read that folder and FPort, so they only make sense once Skip() is empty. Kill and the
 * destructor end sshd together with the per-session children found through /proc, and
 * TSshEnvironment swaps two environment variables for its lifetime.
 */
#include "SshServer.h"

#include "TestServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
const QString Sshd = QStringLiteral("/usr/sbin/sshd");

// Runs ssh-keygen; empty when it worked, else what it said.
QString KeyGen(const QStringList &AArguments, QString *AOutput = nullptr)
{
    // Waits at most 30 s. A timeout, a crash or a non-zero exit all count as failure, and the
    // error string plus stderr become the caller's skip reason.
    QProcess process;
    process.start(QStringLiteral("ssh-keygen"), AArguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ssh-keygen failed: ") + process.errorString() + QLatin1Char(' ') +
               QString::fromLocal8Bit(process.readAllStandardError());
    // Standard output is read only on success; HostFingerprint takes the fingerprint line from it.
    if (AOutput)
        *AOutput = QString::fromUtf8(process.readAllStandardOutput());
    return QString();
}

// The processes below APid, children first, read from /proc: sshd forks one per session.
QList<pid_t> Descendants(pid_t APid)
{
    QList<pid_t> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    // Each numeric entry in /proc is a process; entries such as "self" fail toInt and are skipped.
    for (const QString &entry : entries) {
        bool ok = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&ok));
        if (!ok)
            continue;
        // "pid (name) state ppid ...": the name may hold blanks, so count from its closing bracket.
        const QString stat = ReadTextFile(QStringLiteral("/proc/%1/stat").arg(pid));
        // After ") " the fields are the state and then the parent id, so "42 (a b) S 7 ..." gives
        // ["S","7",...] and parent 7. A process gone since the listing reads as empty, which gives
        // one empty field and is skipped.
        const QStringList fields = stat.mid(stat.lastIndexOf(QLatin1Char(')')) + 2).split(QLatin1Char(' '));
        // Recursion lists each child's own descendants before the child, so deeper processes come
        // first.
        if (fields.size() > 1 && fields[1].toInt() == APid)
            found << Descendants(pid) << pid;
    }
    return found;
}

} // namespace

quint16 FreeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size) == 0;
    if (fd >= 0)
        ::close(fd);
    return bound ? ntohs(address.sin_port) : 0;
}

TSshServer::TSshServer(const QStringList &AConfig, quint16 APort)
{
    if (!QFileInfo(Sshd).isExecutable()) {
        FSkip = QStringLiteral("no %1 (Debian package openssh-server)").arg(Sshd);
        return;
    }
    // Privilege separation wants its empty folder when sshd runs as root.
    if (::geteuid() == 0 && !QDir().mkpath(QStringLiteral("/run/sshd"))) {
        FSkip = QStringLiteral("/run/sshd cannot be made");
        return;
    }
    QDir().mkpath(SshDir());
    // The empty passphrase (-N with an empty argument) means neither sshd nor the tunnel asks for
    // one. The first failure becomes the skip reason and ends setup.
    for (const QString &key : {QStringLiteral("host_key"), QStringLiteral("client_key")})
        if (const QString error = KeyGen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"),
                                          QStringLiteral("-N"), QString(), QStringLiteral("-f"), FDir.filePath(key)});
            !error.isEmpty()) {
            FSkip = error;
            return;
        }
    // The client's public key becomes the only authorized key, at the path Start gives sshd as
    // AuthorizedKeysFile.
    QFile::copy(ClientKey() + QStringLiteral(".pub"), FDir.filePath(QStringLiteral("authorized_keys")));
    // Two tests may be given the same free port; the one that loses tries another.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (Start(AConfig, APort != 0 ? APort : FreeLoopbackPort()) || APort != 0)
            break;
}

bool TSshServer::Start(const QStringList &AConfig, quint16 APort)
{
    const QString log = FDir.filePath(QStringLiteral("sshd.log"));
    // The old log is removed so that an earlier attempt's listening line cannot end this wait.
    QFile::remove(log);
    QStringList config = AConfig;
    // These defaults follow AConfig, so a test's own line for the same keyword wins. They bind
    // sshd to loopback, allow key login only with this folder's keys, and turn off the PID file
    // and PAM.
    config << QStringLiteral("Port %1").arg(APort) << QStringLiteral("ListenAddress 127.0.0.1")
           << QStringLiteral("HostKey ") + FDir.filePath(QStringLiteral("host_key")) << QStringLiteral("PidFile none")
           << QStringLiteral("UsePAM no") << QStringLiteral("StrictModes no")
           << QStringLiteral("AuthorizedKeysFile ") + FDir.filePath(QStringLiteral("authorized_keys"))
           << QStringLiteral("PermitRootLogin prohibit-password") << QStringLiteral("PasswordAuthentication no")
           << QStringLiteral("KbdInteractiveAuthentication no") << QStringLiteral("LogLevel DEBUG1");
    QFile file(FDir.filePath(QStringLiteral("sshd_config")));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write((config.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) < 0) {
        FSkip = QStringLiteral("sshd_config cannot be written");
        return false;
    }
    file.close();
    FProcess.start(Sshd, {QStringLiteral("-D"), QStringLiteral("-f"), file.fileName(), QStringLiteral("-E"), log});
    FProcess.waitForStarted();
    const QString listening = QStringLiteral("Server listening on 127.0.0.1 port %1.").arg(APort);
    // The wait stops early if sshd exits, e.g. on a port already bound, so a failed start does not
    // cost the whole timeout. The check below is repeated because WaitUntil may also have timed
    // out.
    WaitUntil([&] { return FProcess.state() != QProcess::Running || ReadTextFile(log).contains(listening); });
    if (FProcess.state() == QProcess::Running && ReadTextFile(log).contains(listening)) {
        // Clears the reason left by an earlier failed attempt.
        FSkip.clear();
        FPort = APort;
        return true;
    }
    FProcess.kill();
    FProcess.waitForFinished();
    FSkip = QStringLiteral("sshd did not start: ") + ReadTextFile(log) + QString::fromLocal8Bit(FProcess.readAll());
    return false;
}

TSshServer::~TSshServer()
{
    Kill();
}

void TSshServer::Kill()
{
    if (FProcess.state() == QProcess::NotRunning)
        return;
    // Sessions are found and killed while sshd still lives: once it dies, its children get a new
    // parent and would no longer match its pid.
    for (const pid_t pid : Descendants(static_cast<pid_t>(FProcess.processId())))
        ::kill(pid, SIGKILL);
    FProcess.kill();
    FProcess.waitForFinished();
}

TSshTunnelOptions TSshServer::Options() const
{
    TSshTunnelOptions options;
    options.Host = QStringLiteral("127.0.0.1");
    options.Port = QString::number(FPort);
    const passwd *user = ::getpwuid(::geteuid());
    // sshd authenticates a local account, so the tunnel logs in as whoever runs the tests; the
    // user is empty if getpwuid finds no entry.
    options.User = user ? QString::fromLocal8Bit(user->pw_name) : QString();
    options.KeyFile = ClientKey();
    return options;
}

QString TSshServer::HostFingerprint() const
{
    QString printed;
    KeyGen({QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("sha256"), QStringLiteral("-f"),
            FDir.filePath(QStringLiteral("host_key.pub"))},
           &printed);
    // The second blank-separated field of ssh-keygen -l's line is the fingerprint; it is empty
    // when ssh-keygen fails.
    return printed.section(QLatin1Char(' '), 1, 1);
}

void TSshServer::TrustOtherHostKey() const
{
    // A new key pair that sshd never offers, so the stored host key no longer matches the
    // server's.
    WriteKnownHost(MakeKey(QStringLiteral("other_host_key")) + QStringLiteral(".pub"));
}

QString TSshServer::MakeKey(const QString &AName) const
{
    const QString path = FDir.filePath(AName);
    // Old files are removed first because ssh-keygen does not silently overwrite an existing key.
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".pub"));
    KeyGen({QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
            QStringLiteral("-f"), path});
    return path;
}

void TSshServer::WriteKnownHost(const QString &APublicKey) const
{
    QFile file(KnownHosts());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("[127.0.0.1]:%1 %2").arg(FPort).arg(ReadTextFile(APublicKey)).toUtf8());
}

QString TSshServer::Log() const
{
    return ReadTextFile(FDir.filePath(QStringLiteral("sshd.log")));
}

TSshEnvironment::TSshEnvironment(const TSshServer &AServer)
    : FAgent(qgetenv("SSH_AUTH_SOCK")), FSshDir(qgetenv("VAULTRIX_SSH_DIR"))
{
    // The old values were captured in the initializer list before these lines change them.
    qputenv("VAULTRIX_SSH_DIR", QFile::encodeName(AServer.SshDir()));
    qunsetenv("SSH_AUTH_SOCK");
}

TSshEnvironment::~TSshEnvironment()
{
    // An empty or unset old VAULTRIX_SSH_DIR is left unset; SSH_AUTH_SOCK is put back only if it
    // had a value.
    if (FSshDir.isEmpty())
        qunsetenv("VAULTRIX_SSH_DIR");
    else
        qputenv("VAULTRIX_SSH_DIR", FSshDir);
    if (!FAgent.isEmpty())
        qputenv("SSH_AUTH_SOCK", FAgent);
}

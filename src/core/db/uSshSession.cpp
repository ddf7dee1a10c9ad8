/*
 * Opens an SSH session with libssh in three steps (connect, check the host key against
 * known_hosts, log in by key) and turns each failure into an EDatabaseError. That error's text
 * begins with the database and SSH addresses, and it carries one of the Ssh...Error numbers.
 * OpenSshSession runs the steps in that order, so no login is tried against a server whose key is
 * not accepted. The helpers give the SSH port, address and folder that the tunnel also uses, and
 * DescribeSshForwardFailure puts a refused forward into words for the tunnel's pump.
 * TSshSessionPtr owns the session, and its deleter disconnects and frees it.
 */
#include "uSshSession.h"

#include "uMySqlClient.h"
#include "uSshTunnel.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <libssh/libssh.h>

namespace {
// Also decides whether a known_hosts entry is the bare host or the bracketed "[host]:port" form.
constexpr unsigned int DefaultSshPort = 22;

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

// The library's own words, when there are any, follow the explanation in parentheses. This always
// throws, so the code after a call to it is never reached.
[[noreturn]] void Fail(const TMySqlConnectOptions &AOptions, unsigned int ANumber, const QString &AWhat,
                       const QString &ALibraryText = QString())
{
    QString text = FailurePrefix(AOptions) + AWhat;
    if (!ALibraryText.isEmpty())
        text += QStringLiteral(" (") + ALibraryText + QLatin1Char(')');
    throw EDatabaseError(text, ANumber);
}

// Frees a key received from or imported by libssh when its pointer leaves scope, including when
// Fail throws.
struct TKeyDeleter
{
    void operator()(ssh_key AKey) const { ssh_key_free(AKey); }
};
using TKeyPtr = std::unique_ptr<ssh_key_struct, TKeyDeleter>;
} // namespace

unsigned int SshPortOf(const TSshTunnelOptions &AOptions)
{
    // An empty port gives 22; toUInt gives 0 for text that is not a number, and SshOptionsFault
    // reports such a port.
    return AOptions.Port.isEmpty() ? DefaultSshPort : AOptions.Port.toUInt();
}

QString SshLibraryError(ssh_session_struct *ASession)
{
    return QString::fromUtf8(ssh_get_error(ASession));
}

void TSshSessionDeleter::operator()(ssh_session_struct *ASession) const
{
    // Disconnects before freeing, so the server is told the session ends before its memory goes.
    ssh_disconnect(ASession);
    ssh_free(ASession);
}

QString SshAddress(const TSshTunnelOptions &AOptions)
{
    // For example, user "deploy" on host "gate" with no port gives "deploy@gate:22", and without a
    // user it gives "gate:22".
    const QString user = AOptions.User.isEmpty() ? QString() : AOptions.User + QLatin1Char('@');
    return user + AOptions.Host + QLatin1Char(':') + QString::number(SshPortOf(AOptions));
}

QString SshOptionsFault(const TSshTunnelOptions &AOptions)
{
    // Without an SSH host, a user, key file or port would go unused, so giving any of them is
    // reported rather than silently ignored.
    if (!AOptions.Enabled()) {
        if (!AOptions.User.isEmpty() || !AOptions.KeyFile.isEmpty() || !AOptions.Port.isEmpty())
            return QStringLiteral("The SSH tunnel needs the SSH server's address: give the SSH host, or leave the "
                                  "SSH settings empty.");
        return QString();
    }
    bool ok = false;
    const uint port = AOptions.Port.toUInt(&ok);
    // An empty port is allowed and means 22; "0", "70000" or "22a" are refused.
    if (!AOptions.Port.isEmpty() && (!ok || port < 1 || port > 65535))
        return QStringLiteral("Invalid SSH port \"%1\": the port must be a whole number from 1 to 65535.")
            .arg(AOptions.Port);
    // A host with leading or trailing blanks is refused rather than trimmed.
    if (AOptions.Host.trimmed() != AOptions.Host)
        return QStringLiteral("The SSH host \"%1\" begins or ends with a blank.").arg(AOptions.Host);
    return QString();
}

QString SshDirectory()
{
    // VAULTRIX_SSH_DIR replaces ~/.ssh. The same folder serves for known_hosts, for the default
    // keys and as part of the tunnel registry's key.
    const QString own = qEnvironmentVariable("VAULTRIX_SSH_DIR");
    return own.isEmpty() ? QDir::homePath() + QStringLiteral("/.ssh") : own;
}

QString DescribeSshForwardFailure(const TMySqlConnectOptions &AOptions, const QString &AServerText,
                                  unsigned int &AErrorNumber)
{
    // libssh gives the SSH server's reason code as "error (N)": 1 is "administratively prohibited",
    // 2 "connect failed".
    static const QRegularExpression code(QStringLiteral("error \\((\\d+)\\)"));
    // For example "... error (2)" gives 2. Text without the pattern captures nothing, toInt gives
    // 0, and the last branch is taken.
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
    // The server's text is always appended, whichever reason was found.
    return FailurePrefix(AOptions) + what + QStringLiteral(" (") + AServerText + QLatin1Char(')');
}

namespace {
TSshSessionPtr Connect(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds)
{
    // The session is held by its owner from the start, so the deleter runs on every throw below.
    TSshSessionPtr owned(ssh_new());
    if (!owned)
        throw EDatabaseError(QStringLiteral("Out of memory while preparing the SSH connection."));
    ssh_session session = owned.get();
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    const QByteArray host = ssh.Host.toUtf8();
    const unsigned int port = SshPortOf(ssh);
    // SSH_OPTIONS_TIMEOUT reads a long, so the unsigned timeout is copied into one first.
    const long timeout = ATimeoutSeconds;
    const QByteArray dir = QFile::encodeName(SshDirectory());
    // known_hosts comes from the same folder as SshDirectory, so the file named in CheckHostKey's
    // messages is the one libssh reads and writes.
    const QByteArray knownHosts = dir + "/known_hosts";
    ssh_options_set(session, SSH_OPTIONS_HOST, host.constData());
    ssh_options_set(session, SSH_OPTIONS_PORT, &port);
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, dir.constData());
    ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, knownHosts.constData());
    if (!ssh.User.isEmpty())
        ssh_options_set(session, SSH_OPTIONS_USER, ssh.User.toUtf8().constData());
    if (ssh_connect(session) == SSH_OK)
        return owned;
    const QString text = SshLibraryError(session);
    QString what;
    // The library's text is matched by keywords in this order: a name lookup, a refusal, then a
    // timeout; anything else gets the general message.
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

// The server's host key as ssh prints it ("SHA256:...") and as the user is shown it, with its type.
struct THostKey
{
    QString Fingerprint;
    QString Shown;
};

THostKey ReadHostKey(ssh_session ASession, const TMySqlConnectOptions &AOptions)
{
    ssh_key raw = nullptr;
    // The key is owned by TKeyPtr from the next step on; if this call fails there is nothing to
    // free.
    if (ssh_get_server_publickey(ASession, &raw) != SSH_OK)
        Fail(AOptions, SshUnreachableError, QStringLiteral("the SSH server showed no host key."),
             SshLibraryError(ASession));
    const TKeyPtr key(raw);
    unsigned char *hash = nullptr;
    size_t length = 0;
    if (ssh_get_publickey_hash(key.get(), SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0)
        Fail(AOptions, SshUnreachableError, QStringLiteral("the SSH server's host key could not be read."));
    // The SHA-256 hash is printed in the "SHA256:..." form ssh shows, and both the string and the
    // hash are freed with libssh's own functions.
    char *printed = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    const QString fingerprint = QString::fromUtf8(printed);
    ssh_string_free_char(printed);
    ssh_clean_pubkey_hash(&hash);
    // Shown reads, for example, "ssh-ed25519 key SHA256:...", with the type name as libssh gives
    // it.
    return {fingerprint,
            QString::fromUtf8(ssh_key_type_to_char(ssh_key_type(key.get()))) + QStringLiteral(" key ") + fingerprint};
}

void CheckHostKey(ssh_session ASession, const TMySqlConnectOptions &AOptions)
{
    const THostKey hostKey = ReadHostKey(ASession, AOptions);
    const QString &fingerprint = hostKey.Fingerprint;
    const QString &shown = hostKey.Shown;
    const QString knownHosts = Bracketed(SshDirectory() + QStringLiteral("/known_hosts"));
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    // For example, host "gate" on port 2222 gives "[gate]:2222", and on port 22 just "gate"; this
    // entry is used in the ssh-keygen -R hint.
    const QString entry =
        SshPortOf(ssh) == DefaultSshPort ? ssh.Host : QStringLiteral("[%1]:%2").arg(ssh.Host).arg(SshPortOf(ssh));
    switch (ssh_session_is_known_server(ASession)) {
    // The key matches an entry, so the session goes on to log in.
    case SSH_KNOWN_HOSTS_OK: return;
    // A different key, or a key of another type, is refused outright: AcceptNewHostKey is not
    // consulted here.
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
        // A new key is taken only when the options allow it and either name no fingerprint (then
        // any key is taken) or name exactly the one shown. Taking it writes it to known_hosts.
        if (ssh.AcceptNewHostKey && (ssh.AcceptFingerprint.isEmpty() || ssh.AcceptFingerprint == fingerprint)) {
            if (ssh_session_update_known_hosts(ASession) != SSH_OK)
                Fail(AOptions, SshHostKeyUnknownError,
                     QStringLiteral("the SSH server's host key could not be written to %1. Check that the folder "
                                    "exists and may be written.")
                         .arg(knownHosts),
                     SshLibraryError(ASession));
            return;
        }
        // The fingerprint rides along with the exception, so a caller can show it and retry with
        // AcceptFingerprint set to it.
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
    // Covers failures to read known_hosts itself, which are not about the key.
    default:
        Fail(AOptions, SshHostKeyUnknownError,
             QStringLiteral("the SSH server's host key could not be checked against %1.").arg(knownHosts),
             SshLibraryError(ASession));
    }
}

void LogIn(ssh_session ASession, const TMySqlConnectOptions &AOptions)
{
    const TSshTunnelOptions &ssh = AOptions.Ssh;
    // Tries the "none" method first: a server that lets the user in without credentials ends here,
    // and the method list below is only known after an attempt.
    int result = ssh_userauth_none(ASession, nullptr);
    if (result == SSH_AUTH_SUCCESS)
        return;
    const int methods = ssh_userauth_list(ASession, nullptr);
    // A server that offers no key login is refused at once, since only keys are tried below.
    if (result == SSH_AUTH_ERROR || (methods & SSH_AUTH_METHOD_PUBLICKEY) == 0)
        Fail(AOptions, SshAuthError,
             result == SSH_AUTH_ERROR ? QStringLiteral("the SSH server broke off the login.")
                                      : QStringLiteral("the SSH server takes no login by key, and Vaultrix logs in to "
                                                       "SSH by key only (never with a stored password). Ask its "
                                                       "administrator to allow public key logins."),
             result == SSH_AUTH_ERROR ? SshLibraryError(ASession) : QString());
    QStringList tried;
    // The agent is tried only when SSH_AUTH_SOCK is set.
    const bool agent = !qEnvironmentVariableIsEmpty("SSH_AUTH_SOCK");
    bool keyLoaded = false;
    if (!ssh.KeyFile.isEmpty()) {
        QFile file(ssh.KeyFile);
        // An unreadable key file fails at once with the system's reason, before libssh tries to
        // import it.
        if (!file.open(QIODevice::ReadOnly))
            Fail(AOptions, SshKeyFileError,
                 QStringLiteral("the SSH key file %1 cannot be read: %2. Check the path and that it may be read.")
                     .arg(Bracketed(ssh.KeyFile), file.errorString()));
        ssh_key raw = nullptr;
        // No passphrase is given, so a protected key does not import, and keyLoaded stays false.
        keyLoaded = ssh_pki_import_privkey_file(QFile::encodeName(ssh.KeyFile).constData(), nullptr, nullptr, nullptr,
                                                &raw) == SSH_OK;
        const TKeyPtr key(raw);
        if (keyLoaded) {
            tried << QStringLiteral("the key file ") + Bracketed(ssh.KeyFile);
            result = ssh_userauth_publickey(ASession, nullptr, key.get());
        }
    }
    // A key with a passphrase is used through the agent, which holds it unlocked.
    if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR && agent) {
        tried << QStringLiteral("the SSH agent");
        result = ssh_userauth_agent(ASession, nullptr);
    }
    // The default keys are tried only when no key file is named, so a named file limits the login
    // to that key and the agent.
    if (result != SSH_AUTH_SUCCESS && result != SSH_AUTH_ERROR && ssh.KeyFile.isEmpty()) {
        tried << QStringLiteral("the default keys in ") + Bracketed(SshDirectory()) +
                     QStringLiteral(" (id_ed25519, id_ecdsa, id_rsa)");
        result = ssh_userauth_publickey_auto(ASession, nullptr, nullptr);
    }
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        Fail(AOptions, SshAuthError, QStringLiteral("the SSH server broke off the login."), SshLibraryError(ASession));
    // The named key could not be imported and neither the agent nor anything else got in; the hint
    // says to add it to the agent.
    if (!ssh.KeyFile.isEmpty() && !keyLoaded)
        Fail(AOptions, SshKeyFileError,
             QStringLiteral("the SSH key file %1 could not be used: it is protected by a passphrase, or it is no "
                            "private key%2. Add it to the SSH agent (ssh-add %3) and connect again; the login then "
                            "goes through the agent.")
                 .arg(Bracketed(ssh.KeyFile),
                      agent ? QStringLiteral(", and the SSH agent does not hold it") : QString(), ssh.KeyFile));
    const QString user =
        ssh.User.isEmpty() ? QStringLiteral("this user") : QLatin1Char('"') + ssh.User + QLatin1Char('"');
    // The "Tried" list names the methods actually attempted, in order, for example "the key file
    // [...], the SSH agent".
    Fail(AOptions, SshAuthError,
         QStringLiteral("the SSH server refused the login of %1. Tried: %2. Put the public key into the "
                        "~/.ssh/authorized_keys of that user on the SSH server, or give the key file it takes.")
             .arg(user, tried.join(QStringLiteral(", "))));
}
} // namespace

TSshSessionPtr OpenSshSession(const TMySqlConnectOptions &AOptions, unsigned int ATimeoutSeconds)
{
    // Each step throws on failure, so a session is returned only after it has connected, had its
    // host key accepted and logged in.
    TSshSessionPtr session = Connect(AOptions, ATimeoutSeconds);
    CheckHostKey(session.get(), AOptions);
    LogIn(session.get(), AOptions);
    return session;
}

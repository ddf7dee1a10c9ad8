/*
 * Tests the CLI's SSH tunnel support against a private sshd fixture: accepting and refusing host
 * keys, backup and restore through the tunnel, profiles that store tunnel settings, Ctrl-C
 * cancellation, and usage errors for bad SSH options. The fixture points the CLI at the sshd's
 * folder and clears the agent socket. Each test then builds a command line from Target, Tunnel and
 * extra flags. Forwards counts the sshd log's forwarding lines for the test server's port, and
 * tests compare it before and after runs to see how many connections went through the tunnel.
 */
#include "CliSupport.h"
#include "SshServer.h"
#include "TestServer.h"

#include <QFile>

namespace {
// vaultrix-cli reaching the test server through a private sshd, with known_hosts in the sshd's folder
// and no SSH agent.
class TCliSshTest : public TCliRunTest
{
  protected:
    void SetUp() override
    {
        // Skip() gives a non-empty reason when sshd cannot run here, and the test is then skipped
        // rather than failed.
        if (!FSshd.Skip().isEmpty())
            GTEST_SKIP() << "sshd cannot run here: " << FSshd.Skip().toStdString();
        SetEnvironment(QStringLiteral("VAULTRIX_SSH_DIR"), FSshd.SshDir());
        // An empty SSH_AUTH_SOCK keeps any agent of the user running the tests out of these runs.
        SetEnvironment(QStringLiteral("SSH_AUTH_SOCK"), QString());
    }

    // Gives only the host, port, user and key flags; each caller adds --ssh-accept-new-host-key
    // when it needs it.
    QStringList Tunnel() const
    {
        const TSshTunnelOptions ssh = FSshd.Options();
        return {QStringLiteral("--ssh-host"), ssh.Host, QStringLiteral("--ssh-port"), ssh.Port,
                QStringLiteral("--ssh-user"), ssh.User, QStringLiteral("--ssh-key"),  ssh.KeyFile};
    }

    // The order is backup, target database, tunnel flags, the caller's extra flags, then --output
    // with the file name.
    TCliResult Backup(const QStringList &AExtra, const QString &AFileName)
    {
        return RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("backup")} +
                                                                Target(FSource.Name()) + Tunnel() + AExtra +
                                                                QStringList{QStringLiteral("--output"), AFileName});
    }

    int Forwards() const
    {
        // The log grows over the whole test, so the count includes every earlier run. Compare it
        // with a value taken before a run to count only that run's connections.
        return static_cast<int>(FSshd.Log().count(QStringLiteral("target 127.0.0.1 port ") + TTestServer::Get().Port));
    }

    TSshServer FSshd;
};
} // namespace

// An unknown host key stops the first run with its fingerprint; with the flag it is written to
// known_hosts, and from then on backup and restore go through the tunnel (the restore's two
// connections too) and the run log says so.
TEST_F(TCliSshTest, BackupAndRestoreThroughATunnelOnceTheHostKeyIsAccepted)
{
    const QString log = EnableLog();
    const QString fileName = TempPath(QStringLiteral("ssh.sql"));
    TCliResult result = Backup({}, fileName);
    // A refused host key exits with 2, the same code the usage errors in the last test expect.
    EXPECT_EQ(result.Code, 2) << result.Err.toStdString();
    EXPECT_TRUE(result.Err.contains(QStringLiteral("host key is not known yet")) &&
                result.Err.contains(FSshd.HostFingerprint()) &&
                result.Err.contains(QStringLiteral("--ssh-accept-new-host-key")))
        << result.Err.toStdString();
    // The refused run must leave no known_hosts file and must open no forward.
    EXPECT_FALSE(QFile::exists(FSshd.KnownHosts()));
    EXPECT_EQ(Forwards(), 0);

    result = Backup({QStringLiteral("--ssh-accept-new-host-key")}, fileName);
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    // The sshd is not on port 22, so the known_hosts entry must start with the "[host]:port "
    // form.
    EXPECT_TRUE(ReadFile(FSshd.KnownHosts()).startsWith(QStringLiteral("[127.0.0.1]:%1 ").arg(FSshd.Port())));

    TScratchDatabase target(QStringLiteral("cli_ssh_dst"));
    // Taken after the backups so that the check below counts only the restore's connections.
    const int before = Forwards();
    result = RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("restore")} +
                                                              Target(target.Name()) + Tunnel() + QStringList{fileName});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_EQ(Dump(target), Dump(FSource));
    EXPECT_GE(Forwards() - before, 3) << FSshd.Log().toStdString();
    // Three runs wrote to this log: the refused backup, the accepted backup and the restore.
    // Exactly two lines must name the tunnel address.
    EXPECT_EQ(ReadFile(log).count(QStringLiteral(", through SSH ") + SshAddress(FSshd.Options())), 2)
        << ReadFile(log).toStdString();
}

// A profile keeps its tunnel in settings.cnf; "profiles add" takes a new host key when told to, and
// a changed one is refused with the flag as without it.
TEST_F(TCliSshTest, AProfileKeepsItsTunnelAndAChangedHostKeyIsRefused)
{
    TCliResult result =
        RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("profiles"), QStringLiteral("add"),
                                                                 QStringLiteral("--name"), QStringLiteral("far")} +
                                                         Target(FSource.Name()) + Tunnel() +
                                                         QStringList{QStringLiteral("--ssh-accept-new-host-key")});
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();
    EXPECT_TRUE(QFile::exists(FSshd.KnownHosts()));
    const QString profiles = ReadFile(SettingsDir() + QStringLiteral("/settings.cnf"));
    const TSshTunnelOptions ssh = FSshd.Options();
    // Checks that the four SSH fields appear side by side, in this order and with these exact
    // names.
    EXPECT_TRUE(profiles.contains(QStringLiteral("\"SSH Host\":\"%1\",\"SSH Port\":\"%2\",\"SSH User\":\"%3\","
                                                 "\"SSH Key\":\"%4\"")
                                      .arg(ssh.Host, ssh.Port, ssh.User, ssh.KeyFile)))
        << profiles.toStdString();
    const QStringList backup{QStringLiteral("backup"), QStringLiteral("--profile"), QStringLiteral("far"),
                             QStringLiteral("--output"), TempPath(QStringLiteral("far.sql"))};
    // No password and no Tunnel() here, so the profile alone supplies the target and the tunnel.
    result = Run(backup);
    ASSERT_EQ(result.Code, 0) << result.Err.toStdString();

    FSshd.TrustOtherHostKey();
    // The snapshot is taken after the known key is swapped, so the loop can check that neither
    // refused run rewrote the file.
    const QString knownHosts = ReadFile(FSshd.KnownHosts());
    // The second pass shows that the accept flag covers only unknown keys, never a changed one.
    for (const QStringList &extra : {QStringList(), QStringList{QStringLiteral("--ssh-accept-new-host-key")}}) {
        result = Run(backup + extra);
        EXPECT_EQ(result.Code, 2) << result.Err.toStdString();
        EXPECT_TRUE(result.Err.contains(QStringLiteral("host key has changed")) &&
                    result.Err.contains(QStringLiteral("attack")))
            << result.Err.toStdString();
        EXPECT_EQ(ReadFile(FSshd.KnownHosts()), knownHosts);
    }
}

// Ctrl-C while the server holds a statement read through the tunnel: KILL QUERY goes through it too,
// and the run ends.
TEST_F(TCliSshTest, CtrlCThroughATunnelEndsTheRun)
{
    // The key is trusted beforehand, so no accept flag is needed for the held backup.
    FSshd.TrustHostKey();
    ExpectCtrlCEndsAHeldBackup(Tunnel());
    // At least two forwards: the held backup's connection and the one that sends KILL QUERY.
    EXPECT_GE(Forwards(), 2) << FSshd.Log().toStdString();
}

TEST_F(TCliSshTest, SshOptionsThatCannotWorkAreUsageErrors)
{
    // Each case pairs an SSH option list with a piece of the error text the run must print.
    const struct
    {
        QStringList Options;
        const char *Says;
    } cases[] = {
        {{QStringLiteral("--ssh-user"), QStringLiteral("ops")}, "needs the SSH server's address"},
        {{QStringLiteral("--ssh-accept-new-host-key")}, "--ssh-accept-new-host-key goes with an SSH tunnel"},
        {{QStringLiteral("--ssh-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssh-port"),
          QStringLiteral("70000")},
         "Invalid SSH port \"70000\""},
        {{QStringLiteral("--ssh-host"), QStringLiteral("127.0.0.1"), QStringLiteral("--ssh-key=")},
         "--ssh-key names no file"},
    };
    // Each case runs a backup with the target but no full tunnel, and it must fail with the usage
    // exit code 2.
    for (const auto &c : cases) {
        const TCliResult result = RunWithPassword(TTestServer::Get().Password, QStringList{QStringLiteral("backup")} +
                                                                                   Target(FSource.Name()) + c.Options);
        EXPECT_EQ(result.Code, 2);
        EXPECT_TRUE(result.Err.contains(QString::fromUtf8(c.Says))) << result.Err.toStdString();
    }
}

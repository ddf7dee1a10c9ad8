/*
 * Finds and manages MariaDB servers for tests. TTestServer::Get reads the shared server's address
 * once, from VAULTRIX_TEST_* variables or else from the file the ctest fixture wrote, and throws
 * when none is known. TScratchDatabase makes a uniquely named database through an admin connection
 * and drops it when it goes. TTestLogin adds a user limited to that database and must go before
 * it, since its destructor uses the database. TPrivateServer starts its own server through
 * scripts/mariadb-server, reads its address and pid, and can pause, resume or kill it.
 */
#include "TestServer.h"

#include "uSqlText.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <unistd.h>

namespace {
// The "export NAME=value" lines of scripts/mariadb-server start into AServer; ATlsDir gets the TLS folder.
void ReadAssignments(const QString &AText, TTestServer &AServer, QString &ATlsDir)
{
    // The name is the last blank-separated word before '=', so "export VAULTRIX_TEST_PORT=3307"
    // gives name VAULTRIX_TEST_PORT and value 3307. Values are kept as written, with no unquoting,
    // and lines with unknown names are ignored.
    for (const QString &line : AText.split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = line.left(equals).section(QLatin1Char(' '), -1);
        const QString value = line.mid(equals + 1);
        if (name == QLatin1String("VAULTRIX_TEST_HOST"))
            AServer.Host = value;
        else if (name == QLatin1String("VAULTRIX_TEST_PORT"))
            AServer.Port = value;
        else if (name == QLatin1String("VAULTRIX_TEST_SOCKET"))
            AServer.Socket = value;
        else if (name == QLatin1String("VAULTRIX_TEST_USER"))
            AServer.User = value;
        else if (name == QLatin1String("VAULTRIX_TEST_PASSWORD"))
            AServer.Password = value;
        else if (name == QLatin1String("VAULTRIX_TEST_TLS_DIR"))
            ATlsDir = value;
    }
}
} // namespace

const TTestServer &TTestServer::Get()
{
    // Built once per process, but the check below runs on every call, so each test that needs a
    // missing server gets the exception.
    static const TTestServer server = [] {
        TTestServer s;
        s.Host = qEnvironmentVariable("VAULTRIX_TEST_HOST");
        s.Port = qEnvironmentVariable("VAULTRIX_TEST_PORT");
        s.Socket = qEnvironmentVariable("VAULTRIX_TEST_SOCKET");
        s.User = qEnvironmentVariable("VAULTRIX_TEST_USER");
        s.Password = qEnvironmentVariable("VAULTRIX_TEST_PASSWORD");
        // Under plain ctest the server fixture (scripts/ctest-server) wrote where the server is.
        if (s.Port.isEmpty()) {
            QString tlsDir;
            // The TLS folder is read and thrown away here; only the shared server's address is
            // kept.
            ReadAssignments(ReadTextFile(QStringLiteral(VAULTRIX_TEST_ENV_FILE)), s, tlsDir);
        }
        return s;
    }();
    if (server.Port.isEmpty() || server.User.isEmpty()) {
        const char *message = "No test server: VAULTRIX_TEST_PORT and VAULTRIX_TEST_USER are not set and no "
                              "server fixture is running. Run the tests with ctest or scripts/test, which start "
                              "a private MariaDB server.";
        std::fputs(message, stderr);
        std::fputs("\n", stderr);
        throw std::runtime_error(message);
    }
    return server;
}

TMySqlConnectOptions TTestServer::Options(const QString &ADatabase) const
{
    TMySqlConnectOptions options;
    options.HostName = Host;
    options.Port = Port;
    options.Login = User;
    options.Password = Password;
    options.DBName = ADatabase;
    return options;
}

TMySqlConnectOptions TestServerOptions(const QString &ADatabase)
{
    return TTestServer::Get().Options(ADatabase);
}

TScratchDatabase::TScratchDatabase(const QString &AName)
{
    static QAtomicInt counter;
    // The name joins AName, the pid and a per-process counter, e.g. "t_restore_4242_0" and then
    // "t_restore_4242_1", so parallel processes and repeated databases get distinct names.
    FName = QStringLiteral("t_%1_%2_%3").arg(AName).arg(getpid()).arg(counter.fetchAndAddRelaxed(1));
    FAdmin.Open(TestServerOptions());
    // A leftover from an earlier run with the same pid is dropped first.
    FAdmin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QuoteIdentifier(FName)));
    FAdmin.Execute(QStringLiteral("CREATE DATABASE %1 CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci")
                       .arg(QuoteIdentifier(FName)));
    // USE makes the scratch database the admin connection's default, so Exec and Rows work inside
    // it.
    FAdmin.Execute(QStringLiteral("USE %1").arg(QuoteIdentifier(FName)));
}

TScratchDatabase::~TScratchDatabase()
{
    try {
        FAdmin.Execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(QuoteIdentifier(FName)));
    } catch (const std::exception &) {
        // A broken server already failed the test; nothing more to clean up.
    }
}

std::unique_ptr<TConnectionInfoItem> TScratchDatabase::MakeProfile() const
{
    auto item = std::make_unique<TConnectionInfoItem>();
    item->SetConnectionName(FName);
    item->SetConnectOptions(TestServerOptions(FName));
    return item;
}

TTestLogin::TTestLogin(TScratchDatabase &ADatabase, const QString &APrivileges) : FDatabase(ADatabase)
{
    // right(20) keeps the end of the name, where pid and counter differ. A name shorter than 20,
    // such as "t_x_4242_0", is used whole.
    FUser = QStringLiteral("login_") + ADatabase.Name().right(20);
    ADatabase.Exec(QStringLiteral("CREATE USER '%1'@'%' IDENTIFIED BY 'plain-pw'").arg(FUser));
    // The user may connect from any host ('%'). APrivileges is inserted as written, e.g. "SELECT,
    // INSERT".
    ADatabase.Exec(
        QStringLiteral("GRANT %1 ON %2.* TO '%3'@'%'").arg(APrivileges, QuoteIdentifier(ADatabase.Name()), FUser));
}

TTestLogin::~TTestLogin()
{
    try {
        FDatabase.Exec(QStringLiteral("DROP USER IF EXISTS '%1'@'%'").arg(FUser));
    } catch (const std::exception &) {
        // The database's own drop still follows; a user left over has no rights on anything.
    }
}

std::unique_ptr<TConnectionInfoItem> TTestLogin::MakeProfile() const
{
    auto profile = FDatabase.MakeProfile();
    // The scratch database's profile with only the login and password replaced.
    profile->SetSQL_Login(FUser);
    profile->SetSQL_Passw(QStringLiteral("plain-pw"));
    return profile;
}

// Each cell as text, NULL as \N, cells joined by tabs and rows by newlines. Rows (1,NULL) and
// (2,'a') give "1\t\N\n2\ta", and no rows give an empty string.
QString TScratchDatabase::Rows(const QString &ASQL)
{
    TMySqlQuery query(&FAdmin);
    query.Open(ASQL);
    QStringList rows;
    while (!query.Eof()) {
        QStringList cells;
        for (int i = 0; i < query.FieldCount(); ++i)
            cells << (query.IsNull(i) ? QStringLiteral("\\N") : query.AsString(i));
        rows << cells.join(QLatin1Char('\t'));
        query.Next();
    }
    return rows.join(QLatin1Char('\n'));
}

QString ReadTextFile(const QString &AFileName)
{
    QFile file(AFileName);
    // A missing or unreadable file reads as empty, so a poll on a log not yet written just sees no
    // content.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool WaitUntil(const std::function<bool()> &ACondition, int ATimeoutMs, int APollMs)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is checked before each sleep, so a true first check returns at once. A timeout
    // returns false up to one poll interval after ATimeoutMs.
    while (!ACondition()) {
        if (timer.elapsed() > ATimeoutMs)
            return false;
        QThread::msleep(APollMs);
    }
    return true;
}

namespace {
// Runs scripts/mariadb-server; its standard output, or an empty string with AError set.
QString RunServerScript(const QStringList &AArguments, QString &AError)
{
    QProcess script;
    script.start(QStringLiteral(VAULTRIX_SERVER_SCRIPT), AArguments);
    // A new data folder takes some seconds; this only guards against a hang.
    if (!script.waitForFinished(180000) || script.exitStatus() != QProcess::NormalExit || script.exitCode() != 0) {
        // Also ends a script that timed out; the error keeps whatever it wrote to stderr.
        script.kill();
        script.waitForFinished();
        AError = QStringLiteral("scripts/mariadb-server ") + AArguments.join(QLatin1Char(' ')) +
                 QStringLiteral(" failed: ") + QString::fromUtf8(script.readAllStandardError());
        return {};
    }
    return QString::fromUtf8(script.readAllStandardOutput());
}
} // namespace

TPrivateServer::TPrivateServer(bool ATls)
{
    // Two servers starting at once may both be given the same free port; the loser tries again,
    // in a new data folder. Every attempt's reason is kept.
    QString assignments;
    // Stops at the first attempt that printed assignments. The data folder is wiped before each
    // try so that a half-made one is not reused.
    for (int attempt = 0; attempt < 3 && assignments.isEmpty(); ++attempt) {
        QDir(FDir.filePath(QStringLiteral("data"))).removeRecursively();
        QString error;
        QStringList arguments{QStringLiteral("start"), FDir.path()};
        if (ATls)
            arguments << QStringLiteral("--tls");
        assignments = RunServerScript(arguments, error);
        FError += error;
    }
    // Success throws away the reasons collected from earlier failed attempts.
    if (!assignments.isEmpty())
        FError.clear();
    ReadAssignments(assignments, FAddress, FTlsDir);
    // The script leaves mysqld.pid in the folder; that pid is what Freeze, Resume and Kill signal.
    QFile pidFile(FDir.filePath(QStringLiteral("mysqld.pid")));
    if (pidFile.open(QIODevice::ReadOnly))
        FPid = pidFile.readAll().trimmed().toLongLong();
    // A run that exits 0 but printed no port or left no pid still counts as no server.
    if (FError.isEmpty() && (FAddress.Port.isEmpty() || FPid <= 0))
        FError = QStringLiteral("scripts/mariadb-server started no server in ") + FDir.path();
    if (FError.isEmpty() && ATls && FTlsDir.isEmpty())
        FError = QStringLiteral("scripts/mariadb-server started a server without TLS in ") + FDir.path();
}

TPrivateServer::~TPrivateServer()
{
    // A stopped process cannot act on the stop script's shutdown, so a frozen server is resumed
    // first.
    Resume();
    QString error;
    RunServerScript({QStringLiteral("stop"), FDir.path()}, error);
    if (!error.isEmpty())
        std::fputs(error.toLocal8Bit().constData(), stderr);
}

TMySqlConnectOptions TPrivateServer::Options(const QString &ADatabase) const
{
    return FAddress.Options(ADatabase);
}

void TPrivateServer::Freeze()
{
    // SIGSTOP pauses the server without closing its sockets, so clients keep their connections but
    // get no answer until Resume.
    if (FPid > 0)
        ::kill(static_cast<pid_t>(FPid), SIGSTOP);
}

void TPrivateServer::Resume()
{
    if (FPid > 0)
        ::kill(static_cast<pid_t>(FPid), SIGCONT);
}

void TPrivateServer::Kill()
{
    if (FPid <= 0)
        return;
    const auto pid = static_cast<pid_t>(FPid);
    ::kill(pid, SIGKILL);
    // Not our child: once dead it may stay a zombie until whoever adopted it reaps it.
    WaitUntil([pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // Done when the pid no longer exists, its stat cannot be read, or the state after the name
        // is Z, as in "123 (mysqld) Z ...".
        return ::kill(pid, 0) != 0 || !stat.open(QIODevice::ReadOnly) || stat.readAll().contains(") Z ");
    });
    // A zero pid makes later Freeze, Resume and Kill calls do nothing, the destructor's Resume
    // among them.
    FPid = 0;
}

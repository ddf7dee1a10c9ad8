#include "TestServer.h"

#include "uConnectionInfo.h"
#include "uConnectionWorker.h"
#include "uRestorer.h"
#include "uVaultrix.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Each test has a server of its own: the server goes away during the run.
namespace {
struct TOwnServer
{
    TPrivateServer Server;
    TConnectionInfoItem Profile;
    TConnectionWorker Worker;

    explicit TOwnServer(const QString &ASetup)
    {
        if (!Server.Error().isEmpty())
            return;
        TMySqlConnection admin;
        admin.Open(Server.Options());
        admin.Execute(QStringLiteral("CREATE DATABASE shop; USE shop; ") + ASetup);
        Profile.SetConnectOptions(Server.Options(QStringLiteral("shop")));
        Worker.SetConnectionInfoItem(&Profile);
    }
};
} // namespace

// The server dies while a table's rows stream in: the first line of the report says why the table
// failed, not only where.
TEST(TServerGoneTest, ABackupWhoseServerDiesNamesTheLostConnection)
{
    // More rows than the sockets on both sides hold, so that most are still to come when it dies.
    TOwnServer own(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(1000)) ENGINE=MyISAM; "
                                  "INSERT INTO t SELECT seq, REPEAT('x', 1000) FROM seq_1_to_100000"));
    ASSERT_TRUE(own.Server.Error().isEmpty()) << own.Server.Error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TVaultrix backup(&own.Worker);
    bool killed = false;
    backup.SetOnDetail([&](const TRunDetail &ADetail) {
        if (!killed && ADetail.Rows > 0) {
            killed = true;
            own.Server.Kill();
        }
    });
    own.Worker.GetConnectionParameters();
    EXPECT_FALSE(backup.CreateBackup(dir.filePath(QStringLiteral("out.sql")), {QStringLiteral("t")}));
    ASSERT_TRUE(killed);
    ASSERT_FALSE(backup.ErrorList().isEmpty());
    const QString first = backup.ErrorList().first();
    EXPECT_TRUE(first.contains(QRegularExpression(QStringLiteral("^(Lost connection|Server has gone away|The "
                                                                 "connection to the server was lost)"))))
        << first.toStdString();
    EXPECT_TRUE(first.endsWith(QLatin1String(" during Export DBData to File"))) << first.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("out.sql"))));
}

// Every statement succeeds and the server is gone afterwards: the run says so and is no success.
TEST(TServerGoneTest, ARestoreThatStopsTheServerSaysSo)
{
    TOwnServer own(QStringLiteral("SELECT 1"));
    ASSERT_TRUE(own.Server.Error().isEmpty()) << own.Server.Error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile script(dir.filePath(QStringLiteral("stop.sql")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("CREATE TABLE a (id INT PRIMARY KEY);\nINSERT INTO a VALUES (1), (2);\nSHUTDOWN;\n");
    script.close();
    TRestorer restorer(&own.Worker);
    EXPECT_FALSE(restorer.CreateRestore(script.fileName()));
    EXPECT_EQ(restorer.ErrorList(),
              QStringList({QStringLiteral("Line 3 of the script stopped the server (SHUTDOWN). The statements before "
                                          "it were run; start the server again and check that the database holds "
                                          "what you expect.")}));
    EXPECT_EQ(restorer.LineReached(), 3);
    EXPECT_TRUE(own.Worker.ConnectionCut());
}

#include "RestorerTestSupport.h"
#include "VaultrixTestSupport.h"

#include <QFileInfo>

#include <thread>

namespace {
// The backup reports where it stands inside a table and stops there when cancelled.
class TRunProgressTest : public TVaultrixFixture
{
  protected:
    void SetUp() override
    {
        TVaultrixFixture::SetUp();
        Db.Exec(QStringLiteral("CREATE TABLE big (id INT PRIMARY KEY, name VARCHAR(20))"));
        Db.Exec(QStringLiteral("INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_5000"));
        Db.Exec(QStringLiteral("CREATE TABLE small (id INT)"));
        Db.Exec(QStringLiteral("ANALYZE TABLE big, small"));
        Engine.SetOnDetail([this](const TRunDetail &ADetail) { Details.append(ADetail); });
    }

    QList<TRunDetail> Details;
};
} // namespace

TEST_F(TRunProgressTest, BackupReportsEachStatementOfATableWithoutChangingItsSteps)
{
    Backup({QStringLiteral("big"), QStringLiteral("small")});
    EXPECT_EQ(Events, (QStringList{"start 2", "progress 1", "progress 2", "finish 2"}));
    QStringList seen;
    for (const TRunDetail &detail : std::as_const(Details))
        seen << detail.Table + QLatin1Char(' ') + QString::number(detail.Rows);
    EXPECT_EQ(seen, (QStringList{"big 0", "big 1024", "big 2048", "big 3072", "big 4096", "big 5000", "small 0"}));
    EXPECT_GT(Details.first().EstimatedRows, 0);
    EXPECT_EQ(Details.last().TotalRows, 5000);
    EXPECT_GT(Details.at(5).Bytes, Details.at(1).Bytes);
    EXPECT_LT(Details.last().Bytes, QFileInfo(Path(QStringLiteral("out.sql"))).size());
    double last = -1;
    for (const TRunDetail &detail : std::as_const(Details)) {
        EXPECT_GE(detail.Fraction, last);
        EXPECT_LE(detail.Fraction, 1.0);
        last = detail.Fraction;
    }
    // The big table weighs more than the empty one.
    EXPECT_GT(Details.at(4).Fraction, 0.5);
}

TEST_F(TRunProgressTest, CancelInsideATableStopsAtTheStatement)
{
    Engine.SetOnDetail([this](const TRunDetail &ADetail) {
        Details.append(ADetail);
        if (ADetail.Rows == 2048)
            Engine.OnCancelBackup(nullptr);
    });
    Backup({QStringLiteral("big"), QStringLiteral("small")}, false);
    // No target is written, and the table that was cut short is no part of what was kept.
    EXPECT_FALSE(QFileInfo::exists(Path(QStringLiteral("out.sql"))));
    const QByteArray script = ReadFile(Path(QStringLiteral("out.sql.incomplete")));
    EXPECT_TRUE(script.contains("-- INCOMPLETE")) << script.right(300).toStdString();
    EXPECT_FALSE(script.contains("`big`"));
    EXPECT_FALSE(script.contains("`small`"));
    EXPECT_TRUE(Engine.WasCanceled());
    EXPECT_EQ(Events, (QStringList{"start 2", "progress 1"}));
    EXPECT_EQ(Details.last().Rows, 2048);
    // The next run finds its connection again.
    Engine.SetOnDetail({});
    Backup({QStringLiteral("small")});
}

TEST_F(TRunProgressTest, RestoreReportsTheShareReadAndTheTableEachStatementWrites)
{
    const QString script =
        WriteTestFile(Dir, QStringLiteral("in.sql"),
                      "CREATE TABLE `we``ird` (a INT);\r\nINSERT INTO `we``ird` VALUES (1),\r\n(2);\r\nSET @x = 1;\r\n"
                      "insert into plain VALUES (1);\r\n");
    TRestorer restorer(GetConnectionWorker());
    QList<TRunDetail> details;
    restorer.SetOnDetail([&details](const TRunDetail &ADetail) { details.append(ADetail); });
    restorer.CreateRestore(script);
    QStringList seen;
    for (const TRunDetail &detail : std::as_const(details))
        seen << detail.Table + QLatin1Char(' ') + QString::number(detail.TotalRows);
    // The end of the script is reported once more, as the whole file read.
    EXPECT_EQ(seen, (QStringList{"we`ird 1", "we`ird 2", "we`ird 3", "plain 4", "plain 4"}));
    EXPECT_GT(details.last().Fraction, 0.95);
    EXPECT_LT(details.first().Fraction, 0.4);
}

// A statement waiting on a lock returns once another connection asks the server to stop it.
TEST_F(TRunProgressTest, StatementStopperEndsAStatementThatWaitsOnALock)
{
    TMySqlConnection locker;
    locker.Open(TestServerOptions(Db.Name()));
    locker.Execute(QStringLiteral("LOCK TABLES big WRITE"));
    TConnectionWorker *worker = GetConnectionWorker();
    worker->GetConnectionParameters();
    const std::function<void()> stop = worker->MakeStatementStopper();
    const unsigned long id = worker->Connection()->ServerThreadId();
    // Stopped once the server shows the statement waiting for the table, whenever that is.
    TMySqlConnection watcher;
    watcher.Open(TestServerOptions());
    std::thread stopper([&] {
        WaitUntil([&] {
            TMySqlQuery query(&watcher);
            query.Open(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND "
                                      "STATE LIKE 'Waiting for table%'")
                           .arg(id));
            return query.AsString(0) == QLatin1String("1");
        });
        stop();
    });
    EXPECT_THROW(worker->Connection()->Execute(QStringLiteral("SELECT COUNT(*) FROM big")), EDatabaseError);
    stopper.join();
    locker.Execute(QStringLiteral("UNLOCK TABLES"));
    // The connection serves the next statement.
    worker->Connection()->Execute(QStringLiteral("SELECT 1"));
}

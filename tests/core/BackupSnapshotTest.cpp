#include "VaultrixTestSupport.h"

#include "uMySqlClient.h"

#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace {
constexpr int Accounts = 200;
constexpr qint64 Opening = 1000;

// Sums the second value of every "('id', 'balance')" row of the script.
qint64 BalanceIn(const QByteArray &AScript, int &ARows)
{
    static const QRegularExpression row(QStringLiteral("\\('(\\d+)', '(-?\\d+)'\\)"));
    qint64 sum = 0;
    ARows = 0;
    for (auto match = row.globalMatch(QString::fromUtf8(AScript)); match.hasNext(); ++ARows)
        sum += match.next().captured(2).toLongLong();
    return sum;
}

// Moves money from a row of one table to a row of the other in one transaction, again and again,
// until told to stop: every committed state sums to the opening balance of both tables.
class TTransfers
{
  public:
    TTransfers(const TMySqlConnectOptions &AOptions, int ASeed) : FOptions(AOptions)
    {
        FThread = std::thread([this, ASeed] {
            TMySqlConnection connection;
            connection.Open(FOptions);
            for (int i = ASeed; !FStop; ++i) {
                const int from = i * 7 % Accounts + 1;
                const int to = i * 13 % Accounts + 1;
                const int amount = (i % 2 == 0 ? 1 : -1) * (i % 50 + 1);
                connection.Execute(QStringLiteral("START TRANSACTION;"
                                                  "UPDATE acct_a SET balance = balance - %1 WHERE id = %2;"
                                                  "UPDATE acct_b SET balance = balance + %1 WHERE id = %3;"
                                                  "COMMIT")
                                       .arg(amount)
                                       .arg(from)
                                       .arg(to));
                ++FCommits;
            }
        });
    }
    ~TTransfers()
    {
        FStop = true;
        FThread.join();
    }
    TTransfers(const TTransfers &) = delete;
    TTransfers &operator=(const TTransfers &) = delete;

    int Commits() const { return FCommits; }

  private:
    TMySqlConnectOptions FOptions;
    std::atomic<bool> FStop = false;
    std::atomic<int> FCommits = 0;
    std::thread FThread;
};
} // namespace

// Two connections read the two tables, so only one snapshot started on both at once keeps the
// money that moves between them while the backups run. A login that may hold the tables still reads
// on two; one that may not reads on one and says so; both keep the sum.
TEST_F(TVaultrixFixture, GlobalMoneyMovedDuringBackupsAddsUpForEveryLogin)
{
    Db.Exec(QStringLiteral("CREATE TABLE acct_a (id INT PRIMARY KEY, balance BIGINT NOT NULL) ENGINE=InnoDB;"
                           "CREATE TABLE acct_b LIKE acct_a;"
                           "INSERT INTO acct_a SELECT seq, %1 FROM seq_1_to_%2;"
                           "INSERT INTO acct_b SELECT * FROM acct_a")
                .arg(Opening)
                .arg(Accounts));
    struct TCase
    {
        const char *Login;
        // Privileges on the database of a login of the test's own; empty for the test server's own login.
        QString Privileges;
        // Beyond the database: RELOAD, for FLUSH TABLES WITH READ LOCK.
        bool Reload;
        bool TwoConnections;
    };
    const TCase cases[] = {
        {"the server's own login (LOCK TABLES)", QString(), false, true},
        {"a login that may reload but not lock tables (FLUSH TABLES WITH READ LOCK)",
         QStringLiteral("SELECT, SHOW VIEW, TRIGGER"), true, true},
        {"a login that may only read", QStringLiteral("SELECT, SHOW VIEW, TRIGGER"), false, false},
    };
    TTransfers first(TestServerOptions(Db.Name()), 0);
    TTransfers second(TestServerOptions(Db.Name()), 5000);
    for (const TCase &item : cases) {
        SCOPED_TRACE(item.Login);
        std::unique_ptr<TTestLogin> login;
        std::unique_ptr<TConnectionInfoItem> profile;
        if (!item.Privileges.isEmpty()) {
            login = std::make_unique<TTestLogin>(Db, item.Privileges);
            if (item.Reload)
                Db.Exec(QStringLiteral("GRANT RELOAD ON *.* TO '%1'@'%'").arg(login->User()));
            profile = login->MakeProfile();
            GetConnectionWorker()->SetConnectionInfoItem(profile.get());
        }
        for (int run = 0; run < 15; ++run) {
            const int before = first.Commits() + second.Commits();
            const QByteArray script = Backup({QStringLiteral("acct_a"), QStringLiteral("acct_b")});
            int rows = 0;
            ASSERT_EQ(BalanceIn(script, rows), 2 * Accounts * Opening) << "run " << run;
            ASSERT_EQ(rows, 2 * Accounts);
            const QString notes = Engine.NoteList().join(QLatin1Char('\n'));
            EXPECT_EQ(notes.contains(QStringLiteral("Read on one connection")), !item.TwoConnections)
                << notes.toStdString();
            // The money must have moved while the backups ran, or the sum proves nothing.
            ASSERT_TRUE(WaitUntil([&] { return first.Commits() + second.Commits() > before; }));
        }
        if (!item.TwoConnections) {
            EXPECT_TRUE(Engine.NoteList()
                            .join(QLatin1Char('\n'))
                            .contains(QStringLiteral("nor take FLUSH TABLES WITH READ LOCK (the RELOAD privilege)")))
                << Engine.NoteList().join(QLatin1Char('\n')).toStdString();
        }
        GetConnectionWorker()->SetConnectionInfoItem(Profile.get());
    }
}

namespace {
// Five tables behind a sequence: the sequence is read on the first connection after the snapshot
// started and before the two connections read the tables, so its step is where t4 gets locked.
class TBackupLanesTest : public TVaultrixFixture
{
  protected:
    void SetUp() override
    {
        TVaultrixFixture::SetUp();
        Db.Exec(QStringLiteral("CREATE SEQUENCE s1"));
        for (int i = 1; i <= 5; ++i)
            Db.Exec(QStringLiteral("CREATE TABLE t%1 (id INT, s TEXT); INSERT INTO t%1 VALUES (%1, 'row')").arg(i));
        Locker.Open(TestServerOptions(Db.Name()));
    }

    // The id of the backup's session that waits for the locked table t4.
    unsigned long WaitingAtTheLock()
    {
        TMySqlQuery query(&Db.Admin());
        unsigned long id = 0;
        EXPECT_TRUE(WaitUntil([&] {
            query.Open(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' AND "
                                      "STATE = 'Waiting for table metadata lock' AND INFO LIKE '%`t4`%'")
                           .arg(Db.Name()));
            id = query.Eof() ? 0 : query.AsString(0).toULong();
            query.Close();
            return id != 0;
        }));
        return id;
    }

    // Locks t4 once the snapshot has started, and calls AOnT4 when the writer comes to it.
    void AtTheLockedTable(const std::function<void()> &AOnT4)
    {
        Engine.SetOnProgress([this, AOnT4](int AStep) {
            if (AStep == 1)
                Locker.Execute(QStringLiteral("LOCK TABLES t4 WRITE"));
            else if (AStep == 5)
                AOnT4();
        });
    }

    const QStringList Tables = {QStringLiteral("s1"), QStringLiteral("t1"), QStringLiteral("t2"),
                                QStringLiteral("t3"), QStringLiteral("t4"), QStringLiteral("t5")};
    TMySqlConnection Locker;
};
} // namespace

// Either connection may be the one lost: the run fails, the target is not written, and the tables
// finished before the lost one are kept apart, in the script's order.
TEST_F(TBackupLanesTest, GlobalAConnectionLostWhileReadingFailsTheRunAndKeepsWhatFinished)
{
    AtTheLockedTable([this] {
        Db.Exec(QStringLiteral("KILL CONNECTION %1").arg(WaitingAtTheLock()));
        Locker.Execute(QStringLiteral("UNLOCK TABLES"));
    });
    EXPECT_FALSE(Engine.CreateBackup(Path(QStringLiteral("out.sql")), Tables));
    EXPECT_FALSE(QFile::exists(Path(QStringLiteral("out.sql"))));
    const QString errors = Engine.ErrorList().join(QLatin1Char('\n'));
    EXPECT_TRUE(errors.contains(QStringLiteral("Lost connection"))) << errors.toStdString();
    EXPECT_FALSE(Engine.NoteList().join(QLatin1Char('\n')).contains(QStringLiteral("Read on one connection")));
    const QByteArray kept = ReadFile(Path(QStringLiteral("out.sql.incomplete")));
    EXPECT_TRUE(kept.contains("CREATE SEQUENCE `s1`")) << kept.toStdString();
    for (const char *table : {"t1", "t2", "t3"})
        EXPECT_TRUE(kept.contains(QByteArray("DROP TABLE IF EXISTS `") + table + "`")) << table;
    EXPECT_FALSE(kept.contains("`t4`"));
    EXPECT_FALSE(kept.contains("`t5`"));
}

// A cancel ends the run while a connection still waits on the server for a table that another
// session holds: that statement is stopped there, the lock need not go first.
TEST_F(TBackupLanesTest, GlobalCancelEndsTheRunWhileAConnectionWaitsForALockedTable)
{
    AtTheLockedTable([this] {
        WaitingAtTheLock();
        Engine.OnCancelBackup(nullptr);
    });
    EXPECT_FALSE(Engine.CreateBackup(Path(QStringLiteral("out.sql")), Tables));
    EXPECT_TRUE(Engine.WasCanceled());
    EXPECT_FALSE(Engine.WasError()) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    // Still locked here: the run did not wait for the lock to go.
    Locker.Execute(QStringLiteral("UNLOCK TABLES"));
    const QByteArray kept = ReadFile(Path(QStringLiteral("out.sql.incomplete")));
    EXPECT_TRUE(kept.contains("DROP TABLE IF EXISTS `t3`"));
    EXPECT_FALSE(kept.contains("`t4`"));
}

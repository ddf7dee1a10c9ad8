/*
 * Tests TConnectionWorker against a live server from the helpers in TestServer.h. A profile is
 * handed over with SetConnectionInfoItem, the worker keeps its own copy, and
 * GetConnectionParameters connects or reconnects the worker's single TMySqlConnection, which
 * Query() and later calls use. Other tests cover the wording of failed connects in
 * DescribeConnectFailure and the listing of tables. They also cover texts with several statements,
 * stopping a blocked statement from another thread, and taking over a connect made on a background
 * thread with TakeConnection.
 */
#include "TestServer.h"

#include "uConnectFailure.h"
#include "uConnectionInfo.h"
#include "uConnectionWorker.h"

#include <QScopeGuard>

#include <mysql.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace {
// Asks the server for the session's id; a different id after a reconnect shows that a new session
// was opened.
int ConnectionId(TConnectionWorker &AWorker)
{
    AWorker.Query()->Open(QStringLiteral("SELECT CONNECTION_ID()"));
    return AWorker.Query()->AsString(0).toInt();
}

// Whom the worker's session logged in as, into which database, on which port: "user\tdatabase\tport".
QString SessionOf(TConnectionWorker &AWorker)
{
    // SUBSTRING_INDEX keeps only the part of USER() before '@', which is the login as the profile
    // holds it.
    AWorker.Query()->Open(QStringLiteral("SELECT SUBSTRING_INDEX(USER(), '@', 1), DATABASE(), @@port"));
    return AWorker.Query()->AsString(0) + QLatin1Char('\t') + AWorker.Query()->AsString(1) + QLatin1Char('\t') +
           AWorker.Query()->AsString(2);
}

// Runs a connect and turns an EDatabaseError into its message; an empty result means the connect
// worked. Other exception types are not caught.
QString ConnectError(TConnectionWorker &AWorker)
{
    try {
        AWorker.GetConnectionParameters();
    } catch (const EDatabaseError &error) {
        return error.Message();
    }
    return QString();
}
} // namespace

// Without a profile the connect fails with an assertion message and stays closed. Once connected,
// clearing the profile makes the next connect fail but leaves the open session alone.
TEST(TConnectionWorkerTest, WithoutProfileFailsWithAssertionAndKeepsConnection)
{
    TScratchDatabase db(QStringLiteral("noprofile"));
    TConnectionWorker worker;
    const QString message = ConnectError(worker);
    EXPECT_TRUE(message.startsWith(QLatin1String("ConnectionInfoItem must be assigned"))) << message.toStdString();
    EXPECT_FALSE(worker.Connection()->Connected());

    auto profile = db.MakeProfile();
    worker.SetConnectionInfoItem(profile.get());
    worker.GetConnectionParameters();
    // Passing nullptr clears the profile, so the next GetConnectionParameters must fail before it
    // touches the connection.
    worker.SetConnectionInfoItem(nullptr);
    EXPECT_FALSE(ConnectError(worker).isEmpty());
    EXPECT_TRUE(worker.Connection()->Connected()) << "a missing profile must not touch the open connection";
}

TEST(TConnectionWorkerTest, ReconnectEndsTheFirstConnection)
{
    TScratchDatabase db(QStringLiteral("reconnect"));
    auto profile = db.MakeProfile();
    TConnectionWorker worker;
    worker.SetConnectionInfoItem(profile.get());
    worker.GetConnectionParameters();
    const int first = ConnectionId(worker);
    // A second connect on an already connected worker closes the first session and opens a new
    // one.
    worker.GetConnectionParameters();
    const int second = ConnectionId(worker);
    EXPECT_NE(first, second);
    // The server ends a closed session in its own time, after the client has moved on.
    EXPECT_TRUE(WaitUntil([&] {
        return db.Rows(
                   QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1").arg(first)) ==
               QLatin1String("0");
    })) << "the first connection is still open";
    // The new session uses the profile's login, the scratch database and the profile's port.
    EXPECT_EQ(SessionOf(worker),
              profile->SQL_Login() + QLatin1Char('\t') + db.Name() + QLatin1Char('\t') + profile->SQL_Port());
}

// Each case spoils one field of a fresh scratch profile. The message must contain the given words,
// in any case, and the worker must keep the profile it was given and stay closed.
TEST(TConnectionWorkerTest, ConnectFailuresCarryTheReason)
{
    TScratchDatabase db(QStringLiteral("failures"));
    struct TCase
    {
        const char *Name;
        std::function<void(TConnectionInfoItem &)> Change;
        const char *Expected;
    };
    const TCase cases[] = {
        {"wrong password", [](TConnectionInfoItem &p) { p.SetSQL_Passw(QStringLiteral("wrong")); }, "Access denied"},
        {"unknown database", [](TConnectionInfoItem &p) { p.SetSQL_DBName(QStringLiteral("no_such_db_x")); },
         "Unknown database"},
        {"letters in port", [](TConnectionInfoItem &p) { p.SetSQL_Port(QStringLiteral("33o6")); }, "\"33o6\""},
        {"port out of range", [](TConnectionInfoItem &p) { p.SetSQL_Port(QStringLiteral("70000")); }, "65535"},
        {"nobody listening", [](TConnectionInfoItem &p) { p.SetSQL_Port(QStringLiteral("1")); }, "connect"},
    };
    // A new profile and worker for each case, so one failure cannot affect the next.
    for (const TCase &c : cases) {
        auto profile = db.MakeProfile();
        c.Change(*profile);
        TConnectionWorker worker;
        worker.SetConnectionInfoItem(profile.get());
        const QString message = ConnectError(worker);
        EXPECT_TRUE(message.contains(QLatin1String(c.Expected), Qt::CaseInsensitive))
            << c.Name << ": " << message.toStdString();
        EXPECT_EQ(worker.ConnectionInfoItem(), profile.get()) << c.Name;
        EXPECT_FALSE(worker.Connection()->Connected()) << c.Name;
    }
}

// The worker connects with its own copy: the chosen profile may be changed or deleted from the list meanwhile.
TEST(TConnectionWorkerTest, KeepsItsOwnCopyOfTheChosenProfile)
{
    TScratchDatabase db(QStringLiteral("copy"));
    TConnectionWorker worker;
    {
        // The profile is changed after it is handed over and destroyed at the end of this block,
        // yet the connect still works, so the worker copied it when it was set.
        auto profile = db.MakeProfile();
        worker.SetConnectionInfoItem(profile.get());
        profile->SetSQL_Passw(QStringLiteral("changed later"));
    }
    worker.GetConnectionParameters();
    EXPECT_TRUE(worker.Connection()->Connected());
    ASSERT_NE(worker.Profile(), nullptr);
    // Profile() gives the worker's copy, which still holds the scratch database name.
    EXPECT_EQ(worker.Profile()->SQL_DBName(), db.Name());
    worker.SetConnectionInfoItem(nullptr);
    // Clearing the profile drops the copy as well.
    EXPECT_EQ(worker.Profile(), nullptr);
}

// With a port set, the host name localhost still connects over TCP, which the host info of the
// client handle shows.
TEST(TConnectionWorkerTest, LocalhostWithPortUsesTcp)
{
    TScratchDatabase db(QStringLiteral("localhost"));
    auto profile = db.MakeProfile();
    profile->SetSQL_HostName(QStringLiteral("localhost"));
    TConnectionWorker worker;
    worker.SetConnectionInfoItem(profile.get());
    worker.GetConnectionParameters();
    EXPECT_TRUE(QString::fromUtf8(mysql_get_host_info(worker.Connection()->Handle())).contains(QLatin1String("TCP")));
}

TEST(TConnectionWorkerTest, TableNamesIncludeViewsInServerOrder)
{
    TScratchDatabase db(QStringLiteral("tables"));
    auto profile = db.MakeProfile();
    TConnectionWorker worker;
    worker.SetConnectionInfoItem(profile.get());
    worker.GetConnectionParameters();
    // A fresh scratch database gives an empty list, not an error.
    EXPECT_TRUE(worker.GetTableNameList().isEmpty());

    // The tables are created out of alphabetical order. The list comes back in the server's order
    // with views included, and a name with non-ASCII characters keeps each one.
    db.Exec(QStringLiteral("CREATE TABLE b_items (id INT); CREATE TABLE a_orders (id INT);"
                           "CREATE VIEW c_view AS SELECT id FROM b_items; CREATE TABLE `Ünïcødé 表` (id INT)"));
    EXPECT_EQ(worker.GetTableNameList(), QStringList({QStringLiteral("a_orders"), QStringLiteral("b_items"),
                                                      QStringLiteral("c_view"), QStringLiteral("Ünïcødé 表")}));
}

TEST(TConnectionWorkerTest, TableInfoTellsViewsAndSequencesAndEstimatesRowsAndSize)
{
    TScratchDatabase db(QStringLiteral("table_info"));
    // ANALYZE TABLE refreshes the statistics of items so that the row estimate checked below is
    // current.
    db.Exec(QStringLiteral("CREATE TABLE items (id INT PRIMARY KEY, note VARCHAR(20)) ENGINE=InnoDB;"
                           "INSERT INTO items VALUES (1, 'a'), (2, 'b'), (3, 'c');"
                           "CREATE VIEW cheap AS SELECT id FROM items; CREATE SEQUENCE ids;"
                           "ANALYZE TABLE items"));
    auto profile = db.MakeProfile();
    TConnectionWorker worker;
    worker.SetConnectionInfoItem(profile.get());
    worker.GetConnectionParameters();
    const QHash<QString, TTableInfo> info = worker.GetTableInfoList();
    // A table, a view and a sequence give three entries keyed by name.
    ASSERT_EQ(info.size(), 3);
    EXPECT_FALSE(info.value(QStringLiteral("items")).View);
    EXPECT_EQ(info.value(QStringLiteral("items")).Rows, 3);
    EXPECT_GT(info.value(QStringLiteral("items")).Bytes, 0);
    EXPECT_TRUE(info.value(QStringLiteral("cheap")).View);
    // A view has no row or size estimate; both are reported as -1.
    EXPECT_EQ(info.value(QStringLiteral("cheap")).Rows, -1);
    EXPECT_EQ(info.value(QStringLiteral("cheap")).Bytes, -1);
    EXPECT_TRUE(info.value(QStringLiteral("ids")).Sequence);
    // The query leaves the worker's query free for the next one.
    EXPECT_EQ(worker.GetTableNameList().size(), 3);
}

TEST(TConnectionWorkerTest, KeepsEveryCharacterAndRunsSeveralStatementsPerText)
{
    TScratchDatabase db(QStringLiteral("utf8"));
    auto profile = db.MakeProfile();
    TConnectionWorker worker;
    worker.SetConnectionInfoItem(profile.get());
    worker.GetConnectionParameters();
    // The text holds a NUL, which is put into the SQL as the escape \0. Non-BMP and CJK characters
    // must come back unchanged along with it.
    const QString text = QStringLiteral("Grüße 😀 日本 \u0000 end");
    // One text holds three statements, the last a SELECT; its result does not block the Open that
    // follows.
    worker.Query()->ExecSQL(QStringLiteral("CREATE TABLE t (v TEXT); INSERT INTO t VALUES ('%1'); SELECT 1;")
                                .arg(QString(text).replace(QChar(0), QLatin1String("\\0"))));
    worker.Query()->Open(QStringLiteral("SELECT v FROM t"));
    EXPECT_EQ(worker.Query()->AsString(0), text);

    try {
        // The middle statement fails. The error names its table, the first insert stays, and the
        // third never runs, so the count below is 2: the earlier row plus 'a'.
        worker.Query()->ExecSQL(QStringLiteral("INSERT INTO t VALUES ('a'); INSERT INTO nothere VALUES (1); "
                                               "INSERT INTO t VALUES ('b')"));
        FAIL() << "the failing statement must be reported";
    } catch (const EDatabaseError &error) {
        EXPECT_TRUE(error.Message().contains(QLatin1String("nothere"))) << error.what();
    }
    // The connection is usable again after a failed multi-statement text.
    worker.Query()->Open(QStringLiteral("SELECT COUNT(*) FROM t"));
    EXPECT_EQ(worker.Query()->AsString(0), QStringLiteral("2"));
}

// A statement held by a locked table is stopped by KILL QUERY while the server answers; once the
// server is frozen, the stopper cuts the connection, or the run's read limit ends the wait by
// itself. After a cut the worker connects anew on its next use.
TEST(TConnectionWorkerTest, StopperKillsTheStatementOrCutsTheConnectionOfAFrozenServer)
{
    // A server this test can freeze and resume; admin is a second session that creates the table
    // and later locks it.
    TPrivateServer server;
    ASSERT_TRUE(server.Error().isEmpty()) << server.Error().toStdString();
    TMySqlConnection admin;
    admin.Open(server.Options());
    admin.Execute(QStringLiteral("CREATE DATABASE shop; CREATE TABLE shop.t (a INT)"));
    TConnectionInfoItem profile;
    profile.SetConnectOptions(server.Options(QStringLiteral("shop")));
    TConnectionWorker worker;
    worker.SetConnectionInfoItem(&profile);
    // Each case blocks an insert on a write lock, then optionally freezes the server and
    // optionally calls the stopper. Only the case with a RunTimeout of 1 leaves the read limit to
    // end the wait, and only the frozen case with a stopper ends in a cut.
    const struct
    {
        const char *Name;
        bool Freeze;
        bool Stop;
        unsigned int RunTimeout;
        QString Error;
        bool Cut;
    } cases[] = {
        {"server answers", false, true, 0, QStringLiteral("Query execution was interrupted"), false},
        {"read limit", true, false, 1, QStringLiteral("Lost connection"), false},
        {"server frozen", true, true, 0, AbandonedConnectionMessage, true},
    };
    // Keeps the server thread id of the connection the stopper cut, for the checks after the loop.
    unsigned long cutId = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        worker.SetRunTimeout(c.RunTimeout);
        // Connects anew on every pass, and each pass reads its own session id for the watcher's
        // query.
        worker.GetConnectionParameters();
        const unsigned long id = worker.Connection()->ServerThreadId();
        admin.Execute(QStringLiteral("LOCK TABLES shop.t WRITE"));
        std::promise<QString> failure;
        std::future<QString> ended = failure.get_future();
        // The insert runs on its own thread because it blocks on the lock; the promise hands back
        // the error text, or an empty string if the insert went through.
        std::thread run([&] {
            try {
                worker.Connection()->Execute(QStringLiteral("INSERT INTO t VALUES (1)"));
                failure.set_value(QString());
            } catch (const EDatabaseError &error) {
                failure.set_value(error.Message());
            }
        });
        // On leaving the pass, even through a failed ASSERT, the server is resumed first so that
        // admin's UNLOCK TABLES reaches a running server; then the insert thread can finish and be
        // joined.
        const auto release = qScopeGuard([&] {
            server.Resume();
            admin.Execute(QStringLiteral("UNLOCK TABLES"));
            run.join();
        });
        // A separate watcher session polls the process list until the worker's session waits on
        // the metadata lock, so the freeze or stop only comes while the insert is blocked.
        TMySqlConnection watcher;
        watcher.Open(server.Options());
        ASSERT_TRUE(WaitUntil([&] {
            TMySqlQuery query(&watcher);
            query.Open(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND "
                                      "STATE = 'Waiting for table metadata lock'")
                           .arg(id));
            return query.AsString(0) == QLatin1String("1");
        }));
        if (c.Freeze)
            server.Freeze();
        if (c.Stop)
            worker.MakeStatementStopper()();
        // Only a guard against a hang: the wait ends when the blocked call returns.
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        const QString message = ended.get();
        EXPECT_TRUE(message.contains(c.Error)) << message.toStdString();
        // Only the frozen case counts as a cut; there the connection is also marked abandoned.
        EXPECT_EQ(worker.ConnectionCut(), c.Cut);
        EXPECT_EQ(worker.Connection()->Abandoned(), c.Cut);
        if (c.Cut)
            cutId = id;
    }
    // The last pass cut its connection, so the worker is closed. GetTableNameList then reconnects
    // on its own, with a new thread id, and clears the cut flag.
    ASSERT_NE(cutId, 0UL);
    EXPECT_FALSE(worker.Connection()->Connected());
    EXPECT_EQ(worker.GetTableNameList(), QStringList{QStringLiteral("t")});
    EXPECT_FALSE(worker.ConnectionCut());
    EXPECT_NE(worker.Connection()->ServerThreadId(), cutId);
    // A late stopper must not cut the new connection.
    EXPECT_FALSE(worker.Connection()->Abandon(cutId));
    EXPECT_TRUE(worker.Connection()->Connected());
}

// The words of a failed connect: the library's number and text, and whether the time-out ran out.
TEST(TConnectionWorkerTest, ConnectFailuresAreToldWithServerPortAndWhatToCheck)
{
    // The host, port and 4-second time-out show up in the expected words, as host:port at the
    // start and in the no-answer phrases.
    TMySqlConnectOptions options;
    options.HostName = QStringLiteral("db.example");
    options.Port = QStringLiteral("3307");
    options.DBName = QStringLiteral("shop");
    options.ConnectTimeout = 4;
    struct TCase
    {
        unsigned int Number;
        const char *ClientText;
        int SystemError;
        bool Waited;
        const char *Words;
    };
    // Each case pairs a library number and text with a system error and whether the whole wait ran
    // out. The same client text gives different words depending on those last two, and an unknown
    // number falls back to a general phrase.
    const TCase cases[] = {
        // The library gives EINPROGRESS for a refusal, an unreachable network and silence alike.
        {2002, "Can't connect to server on 'db.example' (115)", 111, false,
         "the connection was refused. Is the server running, and is the port right?"},
        {2003, "Can't connect to MySQL server on 'db.example' (111)", 0, false, "the connection was refused."},
        {2002, "Can't connect to server on 'db.example' (115)", 0, true,
         "no answer within 4 seconds. A firewall may be dropping the connection, or the server address may be "
         "wrong."},
        {2002, "Can't connect to server on 'db.example' (110)", 0, false, "no answer within 4 seconds."},
        {2002, "Can't connect to server on 'db.example' (115)", 101, false, "the server cannot be reached."},
        {2002, "Can't connect to server on 'db.example' (113)", 0, false, "the server cannot be reached."},
        {2013, "Lost connection to server at 'handshake: reading initial communication packet', system error: 110", 0,
         true, "something accepted the connection but did not answer as a MySQL server within 4 seconds."},
        {2005, "Unknown server host 'db.example' (-2)", 0, false, "no host of that name was found."},
        {1045, "Access denied for user 'me'@'localhost' (using password: YES)", 0, false,
         "access denied. Check the user name (login) and the password."},
        {1049, "Unknown database 'shop'", 0, false, "there is no database \"shop\" on this server."},
        {1044, "Access denied for user 'me'@'%' to database 'shop'", 0, false,
         "access denied to the database \"shop\"."},
        {9999, "Something new", 0, false, "the connection failed."},
    };
    for (const TCase &c : cases) {
        const QString clientText = QString::fromUtf8(c.ClientText);
        // Every message starts with "Could not connect to" and the server address, followed by the
        // chosen words, and ends with the library's text in parentheses.
        const QString text = DescribeConnectFailure(options, c.Number, clientText, c.SystemError, c.Waited);
        const QString head = QStringLiteral("Could not connect to db.example:3307: ") + QString::fromUtf8(c.Words);
        EXPECT_TRUE(text.startsWith(head)) << c.ClientText << ": " << text.toStdString();
        EXPECT_TRUE(text.endsWith(QLatin1String(" (") + clientText + QLatin1Char(')'))) << text.toStdString();
    }
    // Default options give localhost:3306 as the address.
    EXPECT_EQ(ServerAddress(TMySqlConnectOptions()), QStringLiteral("localhost:3306"));
}

// A connect made on a thread of its own ends up in the worker's one connection, where pages and runs
// look for it; a failed one leaves the worker closed, as GetConnectionParameters does.
TEST(TConnectionWorkerTest, ConnectionMadeInTheBackgroundBecomesTheWorkers)
{
    TScratchDatabase db(QStringLiteral("background"));
    auto profile = db.MakeProfile();
    TConnectionWorker worker;
    TMySqlConnection *shared = worker.Connection();
    worker.SetConnectionInfoItem(profile.get());
    for (const bool good : {true, false}) {
        // ConnectParameters gives the options the worker itself would use; the second pass adds to
        // the password so that the attempt fails.
        TMySqlConnectOptions options = worker.ConnectParameters();
        if (!good)
            options.Password += QLatin1String("-wrong");
        std::promise<void> finished;
        // TConnectAttempt runs the connect on its own thread and calls the callback when it ends;
        // waiting on the promise is what makes Done true below.
        TConnectAttempt attempt(options, [&] { finished.set_value(); });
        finished.get_future().wait();
        ASSERT_TRUE(attempt.Done());
        if (good) {
            // TakeConnection moves the session into the worker's existing connection object, so
            // the pointer stays the same and the attempt's own connection is left closed.
            worker.TakeConnection(attempt);
            EXPECT_EQ(worker.Connection(), shared);
            EXPECT_TRUE(worker.Connection()->Connected());
            EXPECT_GT(ConnectionId(worker), 0);
            EXPECT_FALSE(attempt.Connection().Connected()); // handed over, not shared
            EXPECT_EQ(SessionOf(worker),
                      profile->SQL_Login() + QLatin1Char('\t') + db.Name() + QLatin1Char('\t') + profile->SQL_Port());
        } else {
            try {
                // Taking a failed attempt throws its connect error, whose words include access
                // denied, and leaves the worker closed.
                worker.TakeConnection(attempt);
                ADD_FAILURE() << "a failed attempt was taken";
            } catch (const EDatabaseError &error) {
                EXPECT_TRUE(error.Message().contains(QLatin1String("access denied"))) << error.Message().toStdString();
            }
            EXPECT_FALSE(worker.Connection()->Connected());
        }
    }
}

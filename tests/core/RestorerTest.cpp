#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QThread>

#include <mysql.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

namespace {
QByteArray Encode(QStringEncoder::Encoding AEncoding, const QString &AText)
{
    QStringEncoder encoder(AEncoding, QStringEncoder::Flag::WriteBom);
    return encoder(AText);
}
} // namespace

// The line and statement rules, each case on a fresh log table with the same engine, so every
// run also shows that the state of the run before it is gone.
TEST_F(TRestorerTest, LineAndStatementRules)
{
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        int Lines;
        const char *Log; // the values the script left in the log, one per line
        QStringList ErrorEnds;
    };
    const QByteArray a = Insert("a"), b = Insert("b"), c = Insert("c");
    const TCase cases[] = {
        {"empty file", "", 0, "", {}},
        {"missing final semicolon",
         a + "\n" + "INSERT INTO log (v) VALUES ('b')",
         2,
         "a",
         {QStringLiteral("The script ends inside an unfinished statement that starts at line 2; it was not run.")}},
        {"semicolon then blank ends the statement",
         a + " \n" + "INSERT INTO log (v) VALUES ('b')",
         2,
         "a",
         {QStringLiteral("The script ends inside an unfinished statement that starts at line 2; it was not run.")}},
        {"semicolon then tab ends the statement", a + "\t\r\n" + b, 2, "a\nb", {}},
        {"two statements on one line", a + " " + b + "\n" + c, 2, "a\nb\nc", {}},
        {"error in the second of three on one line",
         a + " INSERT INTO nothere VALUES (1); " + b + "\n" + c,
         2,
         "a\nb\nc",
         {QStringLiteral(" in procedure ExecuteSQL(), in Row count0")}},
        {"failing last statement",
         a + "\nINSERT INTO nothere VALUES (1);",
         2,
         "a",
         {QStringLiteral(" in procedure ExecuteSQL(), in Row count1")}},
        {"lone semicolon is no statement", a + "\n;\n" + b, 3, "a\nb", {}},
        {"blank and empty lines", "\n\n" + a + "\n\n   \nINSERT INTO log (v)\n\nVALUES ('b');\n\n", 9, "a\nb", {}},
        {"comment lines end at their break", "-- a comment;x\n# another\n" + a + " -- trailing\n" + b, 4, "a\nb", {}},
        {"breaks inside a value: CR, LF, CR LF and LF CR",
         "INSERT INTO log (v) VALUES ('1\r2\n3\r\n4\n\r5');\r\n" + a,
         7,
         "1\r2\n3\r\n4\n\r5\na",
         {}},
        {"NUL ends the text",
         a + "\n" + b + QByteArray(1, '\0') + c + "\n",
         2,
         "a\nb",
         {QStringLiteral("The script holds a NUL byte at line 2; nothing after it was run.")}},
        {"semicolons inside quotes, names and comments",
         "INSERT INTO log (v) VALUES ('x;\nCREATE TABLE pwned (i int);\ny'); -- z;\n" + b,
         4,
         "x;\nCREATE TABLE pwned (i int);\ny\nb",
         {}},
        {"stored program between DELIMITER lines",
         "DELIMITER ;;\nCREATE PROCEDURE p() BEGIN\n  INSERT INTO log (v) VALUES ('p1');\n  INSERT INTO log (v) "
         "VALUES ('p2');\nEND ;;\nDELIMITER ;\nCALL p(); DROP PROCEDURE p;",
         7,
         "p1\np2",
         {}},
        {"break at the very end adds no line", a + "\r\n", 1, "a", {}},
        {"UTF-8 marker is not text", "\xEF\xBB\xBF" + Insert("Grüße 😀"), 1, "Grüße 😀", {}},
        {"bytes that are not UTF-8 arrive unchanged",
         "INSERT INTO log (v) VALUES (HEX('x\xFF\xC3y'));",
         1,
         "78FFC379",
         {}},
    };
    TRestorer restorer(GetConnectionWorker());
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        ResetLog();
        TRecorder recorder;
        recorder.Attach(restorer);
        const bool ok = restorer.CreateRestore(WriteScript(FDir, tc.Script));
        EXPECT_EQ(ok, tc.ErrorEnds.isEmpty());
        EXPECT_EQ(restorer.WasError(), !tc.ErrorEnds.isEmpty());
        EXPECT_FALSE(restorer.WasCanceled());
        EXPECT_EQ(restorer.RowCounter(), tc.Lines);
        EXPECT_EQ(recorder.Start, WholeScale);
        EXPECT_EQ(recorder.Progress, OneTo(tc.Lines));
        EXPECT_TRUE(std::is_sorted(recorder.Shares.begin(), recorder.Shares.end()));
        EXPECT_EQ(recorder.Finish, WholeScale);
        EXPECT_EQ(Log(), QString::fromUtf8(tc.Log));
        ASSERT_EQ(restorer.ErrorList().size(), tc.ErrorEnds.size())
            << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < tc.ErrorEnds.size(); ++i)
            EXPECT_TRUE(restorer.ErrorList()[i].endsWith(tc.ErrorEnds[i])) << restorer.ErrorList()[i].toStdString();
    }
}

TEST_F(TRestorerTest, Utf16ScriptsInBothByteOrders)
{
    // Long enough that lines and surrogate pairs straddle the pieces the file is read in.
    QString text;
    for (int s = 0; s < 3; ++s) {
        text += QStringLiteral("INSERT INTO log (v) VALUES\r\n");
        for (int i = 0; i < 10000; ++i)
            text += QStringLiteral("('%1 Grüße 😀 日本')%2\n").arg(s * 10000 + i).arg(QChar(i < 9999 ? u',' : u';'));
    }
    text += QStringLiteral("SELECT 1;");
    for (const auto encoding : {QStringEncoder::Utf16LE, QStringEncoder::Utf16BE}) {
        SCOPED_TRACE(encoding == QStringEncoder::Utf16LE ? "LE" : "BE");
        ResetLog();
        TRestorer restorer(GetConnectionWorker());
        TRecorder recorder;
        recorder.Attach(restorer);
        EXPECT_TRUE(restorer.CreateRestore(WriteScript(FDir, Encode(encoding, text))))
            << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(recorder.Start, WholeScale);
        EXPECT_EQ(FDb->Rows(QStringLiteral("SELECT COUNT(*), SUM(v = CONCAT(id - 1, ' Grüße 😀 日本')) FROM log")),
                  QStringLiteral("30000\t30000"));
    }
}

TEST_F(TRestorerTest, FailingStatementIsRecordedWithItsLineAndTheRunGoesOn)
{
    ResetLog();
    // Line index 7 ends a statement that spans lines 5 to 7.
    const QByteArray script = Insert("0") + "\n" + Insert("1") + "\nSET @x = 'two';\n\n" + Insert("4") +
                              "\nINSERT INTO nothere\n(v)\nVALUES ('7');\n" + Insert("8") +
                              "\nINSERT INTO log (v) VALUES (@x);\n";
    TRestorer restorer(GetConnectionWorker());
    TRecorder recorder;
    recorder.Attach(restorer);
    EXPECT_FALSE(restorer.CreateRestore(WriteScript(FDir, script)));
    EXPECT_EQ(restorer.ErrorList(),
              QStringList{QStringLiteral("Table '%1.nothere' doesn't exist in procedure ExecuteSQL(), in Row count7")
                              .arg(FDb->Name())});
    EXPECT_TRUE(restorer.WasError());
    EXPECT_FALSE(restorer.WasCanceled());
    EXPECT_EQ(recorder.Finish, WholeScale);
    // Settings made by earlier statements hold for later ones: one connection for the whole run.
    EXPECT_EQ(Log(), QStringLiteral("0\n1\n4\n8\ntwo"));
}

// INSERT statements run in transaction groups. A failing one is undone alone and recorded with its
// line, its neighbours stay; other statements and scripts that manage transactions themselves keep
// their meaning. "probe" shows whether it ran inside a group.
TEST_F(TRestorerTest, TransactionGroupsKeepTheScriptsMeaning)
{
    const QByteArray a = Insert("a"), b = Insert("b"), c = Insert("c");
    const QByteArray probe = "INSERT INTO log (v) SELECT @@in_transaction;";
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        const char *Log;
        QString Error;
    };
    const QString inLine2 = QStringLiteral(" in procedure ExecuteSQL(), in Row count2");
    const TCase cases[] = {
        {"rows run in a group", a + "\n" + b + "\n" + probe, "a\nb\n1", {}},
        {"duplicate key in the middle",
         a + "\n" + b + "\nINSERT INTO log (id, v) VALUES (1, 'dup');\n" + c + "\n" + probe, "a\nb\nc\n1",
         QStringLiteral("Duplicate entry '1' for key 'PRIMARY'") + inLine2},
        {"value out of range in the middle",
         a + "\n" + b + "\nINSERT INTO log (id, v) VALUES (99999999999, 'big');\n" + c + "\n" + probe, "a\nb\nc\n1",
         QStringLiteral("Out of range value for column 'id' at row 1") + inLine2},
        {"multi-row statement undone whole",
         a + "\n" + b + "\nINSERT INTO log (id, v) VALUES (100, 'x'), (1, 'dup');\n" + c + "\n" + probe, "a\nb\nc\n1",
         QStringLiteral("Duplicate entry '1' for key 'PRIMARY'") + inLine2},
        {"other statements run between groups",
         a + "\nSET @v = 'set';\n" + b + "\nINSERT INTO log (v) SELECT CONCAT(@v, @@in_transaction);",
         "a\nb\nset1",
         {}},
        {"a lone INSERT runs on its own", a + "\nSET @v = 'set';\n" + probe, "a\n0", {}},
        {"the script's own transaction",
         "SET autocommit = 0;\n" + a + "\nROLLBACK;\n" + b + "\nCOMMIT;\nSET autocommit = 1;\n" + probe,
         "b\n0",
         {}},
        {"no group under LOCK TABLES",
         "LOCK TABLES log WRITE;\n" + a + "\n" + probe + "\nUNLOCK TABLES;\n" + b + "\n" + probe,
         "a\n0\nb\n1",
         {}},
    };
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        ResetLog();
        TRestorer restorer(GetConnectionWorker());
        EXPECT_EQ(restorer.CreateRestore(WriteScript(FDir, tc.Script)), tc.Error.isEmpty());
        EXPECT_EQ(restorer.ErrorList(), tc.Error.isEmpty() ? QStringList() : QStringList{tc.Error});
        // Read over another connection: only what was committed.
        EXPECT_EQ(Log(), QString::fromUtf8(tc.Log));
    }
}

// A deadlock makes InnoDB undo the whole transaction group, not just the statement: the group's
// earlier statements run again and only the failing one is reported. Each step waits for the
// server to show the one before it. The restore takes a's row 1 and waits at a user lock; a second
// session that has changed many rows (so that the restore's small transaction is the one undone)
// takes b's row 1 and then waits for a's row 1; only then is the user lock let go, and the restore
// asks for b's row 1.
TEST_F(TRestorerTest, DeadlockInAGroupRunsTheGroupsEarlierStatementsAgain)
{
    ResetLog();
    FDb->Exec(QStringLiteral("CREATE TABLE a (id INT PRIMARY KEY); CREATE TABLE b (id INT PRIMARY KEY); "
                             "CREATE TABLE heavy (id INT PRIMARY KEY, v INT); "
                             "INSERT INTO heavy SELECT seq, 0 FROM seq_1_to_5000"));
    const QString gateName = QStringLiteral("vaultrix_gate_") + FDb->Name();
    const QByteArray script = Insert("first") +
                              "\nINSERT INTO a VALUES (1);\n"
                              "INSERT INTO log (v) SELECT GET_LOCK('" +
                              gateName.toUtf8() +
                              "', 600);\n"
                              "INSERT INTO b VALUES (1);\n" +
                              Insert("after") + "\nINSERT INTO log (v) SELECT @@in_transaction;\n";
    TMySqlConnection gate;
    gate.Open(TestServerOptions(FDb->Name()));
    gate.Execute(QStringLiteral("DO GET_LOCK('%1', 0)").arg(gateName));
    TMySqlConnection other;
    other.Open(TestServerOptions(FDb->Name()));
    TMySqlConnection watcher;
    watcher.Open(TestServerOptions());
    const auto shows = [&watcher](const QString &ASQL, int APollMs = 10) {
        return WaitUntil(
            [&] {
                TMySqlQuery query(&watcher);
                query.Open(ASQL);
                return query.AsString(0) != QLatin1String("0");
            },
            30000, APollMs);
    };
    std::thread rival;
    TRestorer restorer(GetConnectionWorker());
    // The rival waits for the rows of the connection it watches; on two, the router may give `a`
    // to the other one, whose group then commits or waits where this choreography does not expect.
    restorer.SetConnections(1);
    restorer.SetOnProgress([&](int) {
        if (restorer.LineReached() != 3 || rival.joinable())
            return;
        const unsigned long restoring = GetConnectionWorker()->Connection()->ServerThreadId();
        rival = std::thread([&, restoring] {
            if (!shows(QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = %1 AND "
                                      "STATE = 'User lock'")
                           .arg(restoring)))
                return;
            other.Execute(QStringLiteral("START TRANSACTION"));
            other.Execute(QStringLiteral("UPDATE heavy SET v = v + 1"));
            other.Execute(QStringLiteral("INSERT INTO b VALUES (1)"));
            std::thread opener([&] {
                shows(QStringLiteral("SELECT COUNT(*) FROM information_schema.INNODB_TRX WHERE "
                                     "trx_mysql_thread_id = %1 AND trx_state = 'LOCK WAIT'")
                          .arg(other.ServerThreadId()),
                      InnoDbInfoPollMs);
                gate.Execute(QStringLiteral("DO RELEASE_LOCK('%1')").arg(gateName));
            });
            // Waits for the restore's row, until the deadlock undoes the restore's transaction.
            other.Execute(QStringLiteral("INSERT INTO a VALUES (1)"));
            opener.join();
            other.Execute(QStringLiteral("ROLLBACK"));
        });
    });
    EXPECT_FALSE(restorer.CreateRestore(WriteScript(FDir, script)));
    ASSERT_TRUE(rival.joinable()) << restorer.ErrorList().join(QLatin1Char('\n')).toStdString();
    rival.join();
    EXPECT_EQ(restorer.ErrorList(),
              QStringList{QStringLiteral("Deadlock found when trying to get lock; try restarting transaction in "
                                         "procedure ExecuteSQL(), in Row count3")});
    // GET_LOCK of a lock the session holds already gives 1 again when the group runs again.
    EXPECT_EQ(Log(), QStringLiteral("first\n1\nafter\n1"));
    EXPECT_EQ(FDb->Rows(QStringLiteral("SELECT COUNT(*) FROM a")), QStringLiteral("1"));
    EXPECT_EQ(FDb->Rows(QStringLiteral("SELECT COUNT(*) FROM b")), QStringLiteral("0"));
}

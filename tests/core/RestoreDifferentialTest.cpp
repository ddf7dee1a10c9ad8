/*
 * Checks that the restorer, on one connection and on two, leaves what the stock client leaves.
 * Hand-written cases, a backup made by TVaultrix and seeded random scripts are each written to a
 * file. Each script is restored the stock client's way and then the other ways through
 * RestoreOutcome. FirstDifference compares the outcomes, and an empty result means they agree.
 * Each case's Setup runs before its script in every database. Its Shows line is checked against
 * the stock outcome, so a case that no longer exercises its point fails on its own.
 */
#include "RandomScript.h"
#include "RestoreOutcome.h"
#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uVaultrix.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {
// Decimal text of an int; every generated statement builds its numbers with it.
QByteArray N(int AValue)
{
    return QByteArray::number(AValue);
}

// AStatement(i) for i from 0 to ACount - 1, joined.
QByteArray Each(int ACount, const std::function<QByteArray(int)> &AStatement)
{
    // An empty array when ACount is zero or negative, so a case may add no statements.
    QByteArray text;
    for (int i = 0; i < ACount; ++i)
        text += AStatement(i);
    return text;
}

// One INSERT of ARows rows, ARow(i) each, a row a line as a backup writes them.
QByteArray InsertRows(const char *AHead, int ARows, const std::function<QByteArray(int)> &ARow)
{
    // With ARows 2 and rows "(0)" and "(1)", this gives "HEAD VALUES\n(0),\n(1);\n": a comma after
    // each row but the last, which ends the statement.
    QByteArray text = QByteArray(AHead) + " VALUES\n";
    for (int i = 0; i < ARows; ++i)
        text += ARow(i) + (i + 1 < ARows ? ",\n" : ";\n");
    return text;
}

// Foreign key checks off, as in a backup: only then may a restore share rows between connections.
const QByteArray Lanes = "SET FOREIGN_KEY_CHECKS = 0;\n";

// A statement the server takes a while over, so that whichever connection runs it waits for it
// while the other reads on.
QByteArray Slow()
{
    // One INSERT of 20,000 rows. In the two cases that use it, it comes right before another large
    // INSERT, so that the two may run at once on different connections.
    return "CREATE TABLE slow (id INT NOT NULL PRIMARY KEY, v INT);\n" +
           InsertRows("INSERT INTO slow", 20000, [](int i) { return "(" + N(i) + ", " + N(i) + ")"; });
}

// A database backed up by Vaultrix: its real header, sequences first, keyed and numbered tables,
// a table without a key, multi-row INSERTs. No column defaults to NEXTVAL: the server names the
// sequence with its database, so that such a table restores into no other database.
QByteArray VaultrixBackup(const QTemporaryDir &ADir)
{
    // The server's seq_1_to_N tables fill the source. Deleting every tenth customer of the 3,000
    // leaves the 2,700 rows that this case's Shows line names.
    TScratchDatabase source(QStringLiteral("diffsrc"));
    source.Exec(QStringLiteral(
        "CREATE SEQUENCE order_no START WITH 100;"
        "CREATE TABLE customers (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) NOT NULL, note TEXT);"
        "CREATE TABLE orders (id INT NOT NULL PRIMARY KEY, customer INT NOT NULL, total DECIMAL(10,2), "
        "KEY (customer));"
        "CREATE TABLE visits (customer INT, at DATETIME) ENGINE=MyISAM;"
        "INSERT INTO customers (name, note) SELECT CONCAT('c', seq), IF(seq % 5 = 0, NULL, REPEAT('n', seq % 30)) "
        "FROM seq_1_to_3000;"
        "INSERT INTO orders SELECT NEXTVAL(order_no), seq % 3000 + 1, seq / 7 FROM seq_1_to_20000;"
        "INSERT INTO visits SELECT seq * 7919 % 3000, '2024-01-01' + INTERVAL seq MINUTE FROM seq_1_to_5000;"
        "DELETE FROM customers WHERE id % 10 = 0"));
    // The connection worker is shared by the whole test program. The source profile is set on it
    // only for the backup and cleared again at the end of this function.
    auto profile = source.MakeProfile();
    GetConnectionWorker()->SetConnectionInfoItem(profile.get());
    TVaultrix backup(GetConnectionWorker());
    const QString file = ADir.filePath(QStringLiteral("backup.sql"));
    // Connection parameters and the table list are read before CreateBackup, which is given that
    // list.
    GetConnectionWorker()->GetConnectionParameters();
    EXPECT_TRUE(backup.CreateBackup(file, GetConnectionWorker()->GetTableNameList()))
        << backup.ErrorList().join(QLatin1Char('\n')).toStdString();
    // Closing the connection and clearing the item leaves the worker without a profile for the
    // restores that follow.
    GetConnectionWorker()->Connection()->Close();
    GetConnectionWorker()->SetConnectionInfoItem(nullptr);
    QFile script(file);
    // An unreadable file gives an empty script. The failed EXPECT above has then already reported
    // why.
    return script.open(QIODevice::ReadOnly) ? script.readAll() : QByteArray();
}

// One differential case: a name for messages, the script, its optional setup and a line the stock
// outcome must hold.
struct TCase
{
    const char *Name;
    QByteArray Script;
    // Run before the script in each database.
    QByteArray Setup;
    // A line the stock client's outcome holds, so that the case keeps showing what it is for.
    const char *Shows;
};

// ADir receives the backup that the last case restores, so the directory must outlive the returned
// list.
QList<TCase> Cases(const QTemporaryDir &ADir)
{
    // 1,000 statements of three rows that leave id out, so the server numbers the 3,000 rows 1 to
    // 3,000, with v from 0 to 2,999.
    const QByteArray numbered =
        "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT, v INT, PRIMARY KEY (id));\n" + Each(1000, [](int i) {
            return "INSERT INTO t (v) VALUES (" + N(3 * i) + "), (" + N(3 * i + 1) + "), (" + N(3 * i + 2) + ");\n";
        });
    // In the first case, the fourth row of p is the last numbered one, so @pid is 4 and @n counts
    // up to 2,000 over 2,000 rows. In the SET STATEMENT case, two NEXTVAL calls leave @x at 2,
    // which gives the row (102, 2).
    return {
        {"the last insert id in a variable",
         Lanes +
             "CREATE TABLE p (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT);\n"
             "CREATE TABLE c (id INT NOT NULL PRIMARY KEY, pid INT, n INT);\n"
             "INSERT INTO p (v) VALUES (1), (2), (3);\nINSERT INTO p (v) VALUES (4);\n"
             "SET @pid = LAST_INSERT_ID();\nSET @n = 0;\n" +
             Each(2000, [](int i) { return "INSERT INTO c VALUES (" + N(i) + ", @pid, @n := @n + 1);\n"; }),
         {},
         "c: 1999\t4\t2000"},
        // As mariadb-dump writes each table: the DROP may go to any connection, the CREATE that numbers may not.
        {"tables that number their rows, each after DROP TABLE IF EXISTS",
         Lanes + "CREATE TABLE ids (t INT, id INT);\n" +
             Each(6,
                  [](int i) {
                      // The explicit id 100 generates no number, so LAST_INSERT_ID still gives 1,
                      // the first number the two-row INSERT generated. Every row of ids therefore
                      // expects 1.
                      const QByteArray t = "p" + N(i);
                      return "DROP TABLE IF EXISTS " + t + ";\nCREATE TABLE " + t +
                             " (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT);\nINSERT INTO " + t +
                             " (v) VALUES (1), (2);\nINSERT INTO " + t +
                             " (id, v) VALUES (100, 3);\n"
                             "SET @id = LAST_INSERT_ID();\nINSERT INTO ids VALUES (" +
                             N(i) + ", @id);\n";
                  }),
         {},
         "ids: 5\t1"},
        {"a user variable counted on under LOCK TABLES",
         Lanes + "SET @n = 0;\n" +
             Each(6, [](int i) { return "CREATE TABLE l" + N(i) + " (id INT NOT NULL PRIMARY KEY, k INT);\n"; }) +
             Each(6,
                  [](int i) {
                      // Each round takes two values of @n, one for l0 outside any lock and one
                      // inside LOCK TABLES. For i = 5, the l0 row gets 11 and the l5 row gets 12.
                      // Round 0 locks l0 itself.
                      const QByteArray t = "l" + N(i);
                      return "INSERT INTO l0 VALUES (" + N(100 + i) + ", @n := @n + 1);\nLOCK TABLES " + t +
                             " WRITE;\nINSERT INTO " + t + " VALUES (" + N(i) + ", @n := @n + 1);\nUNLOCK TABLES;\n";
                  }),
         {},
         "l5: 5\t12"},
        {"rows that leave the AUTO_INCREMENT column out", Lanes + numbered, {}, "t: 3000\t2999"},
        {"rows that leave the AUTO_INCREMENT column out, NO_AUTO_VALUE_ON_ZERO",
         Lanes + "SET SQL_MODE = 'NO_AUTO_VALUE_ON_ZERO';\n" + numbered,
         {},
         "t: 3000\t2999"},
        {"two tables numbered by one sequence",
         Lanes +
             "CREATE SEQUENCE sq;\n"
             "CREATE TABLE a (id INT NOT NULL DEFAULT NEXTVAL(sq), v INT, PRIMARY KEY (id));\n"
             "CREATE TABLE b (id INT NOT NULL, v INT, PRIMARY KEY (id));\n" +
             Each(2000,
                  [](int i) {
                      // Odd i draws sq through a's default and even i draws it explicitly for b.
                      // The ids therefore depend on the order in which both tables' statements
                      // run. The last one, i = 1999, goes to a and takes the 2,000th value.
                      return i % 2 ? "INSERT INTO a (v) VALUES (" + N(i) + ");\n"
                                   : "INSERT INTO b VALUES (NEXTVAL(sq), " + N(i) + ");\n";
                  }),
         {},
         "a: 2000\t1999"},
        {"SET STATEMENT ... FOR and a sequence value in a variable",
         Lanes + "CREATE SEQUENCE s;\nCREATE TABLE t (id INT NOT NULL, v INT, PRIMARY KEY (id));\n"
                 "CREATE TABLE h (v INT);\n"
                 "SET STATEMENT max_statement_time=0 FOR INSERT INTO t VALUES (1, 10), (2, 20);\n"
                 "SET STATEMENT max_statement_time=0 FOR INSERT INTO h VALUES (1);\n"
                 "SET STATEMENT max_statement_time=0 FOR UPDATE t SET v = v + 1;\n"
                 "SET @x := NEXTVAL(s);\nSET @x := NEXTVAL(s);\nINSERT INTO t VALUES (@x + 100, @x);\n",
         {},
         "t: 102\t2"},
        {"a large INSERT, then a row whose key it holds",
         Lanes + "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, v INT);\n" + Slow() +
             InsertRows("INSERT INTO t", 20001, [](int i) { return "(" + N(i) + ", " + N(i) + ")"; }) +
             "INSERT INTO t VALUES (20000, -1);\n",
         {},
         "error: Duplicate entry '20000' for key 'PRIMARY'"},
        // The second row sorts first: the order of the statements decides which one stays.
        {"the same UNIQUE value twice, in the opposite order of the keys",
         Lanes + "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, u VARCHAR(20), UNIQUE KEY (u));\n" + Slow() +
             InsertRows(
                 "INSERT INTO t", 20000,
                 [](int i) { return "(" + N(i + 1) + ", '" + (i == 19999 ? QByteArray("x") : "u" + N(i)) + "')"; }) +
             "INSERT INTO t VALUES (0, 'x');\n",
         {},
         "error: Duplicate entry 'x' for key 'u'"},
        {"CREATE TABLE IF NOT EXISTS over a table with AUTO_INCREMENT",
         Lanes + "CREATE TABLE IF NOT EXISTS t (id INT NOT NULL, v INT, PRIMARY KEY (id));\n" +
             Each(1000, [](int i) { return "INSERT INTO t (v) VALUES (" + N(2 * i) + "), (" + N(2 * i + 1) + ");\n"; }),
         "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT, v INT, PRIMARY KEY (id)); INSERT INTO t (v) VALUES (-1);",
         "t: 2001\t1999"},
        {"INSERT IGNORE, REPLACE and ON DUPLICATE KEY UPDATE on the same keys",
         Lanes + "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, v INT, n INT NOT NULL DEFAULT 0);\n" +
             Each(1600,
                  [](int i) {
                      // Keys 0 to 36 repeat every 37 statements, so most statements meet a key
                      // that is already there.
                      const QByteArray row = "(" + N(i % 37) + ", " + N(i) + ")";
                      // The kind changes every five statements. i 0 to 4 are plain INSERTs, 5 to 9
                      // INSERT IGNORE, 10 to 14 REPLACE and 15 to 19 ON DUPLICATE KEY UPDATE, and
                      // then the cycle repeats.
                      switch (i / 5 % 4) {
                      case 0: return "INSERT INTO t (id, v) VALUES " + row + ";\n";
                      case 1: return "INSERT IGNORE INTO t (id, v) VALUES " + row + ";\n";
                      case 2: return "REPLACE INTO t (id, v) VALUES " + row + ";\n";
                      default: break;
                      }
                      return "INSERT INTO t (id, v) VALUES " + row +
                             " ON DUPLICATE KEY UPDATE v = VALUES(v), n = n + 1;\n";
                  }),
         {},
         "t: 8\t1599\t1"},
        {"INSERT ... SELECT from a table filled before",
         Lanes +
             "CREATE TABLE src (id INT NOT NULL PRIMARY KEY, v INT);\n"
             "CREATE TABLE dst (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT);\nCREATE TABLE heap (v INT);\n" +
             Each(500, [](int i) { return "INSERT INTO src VALUES (" + N(2 * i) + ", " + N(i) + ");\n"; }) +
             "INSERT INTO dst (v) SELECT v FROM src WHERE id % 3 = 0;\nINSERT INTO heap SELECT v FROM src;\n" +
             Each(500, [](int i) { return "INSERT INTO src VALUES (" + N(2 * i + 1) + ", " + N(-i) + ");\n"; }) +
             "INSERT INTO dst (v) SELECT COUNT(*) FROM src;\nINSERT INTO heap VALUES ((SELECT MAX(id) FROM src));\n",
         {},
         "heap: 999"},
        {"a trigger that counts another table's rows",
         Lanes +
             "CREATE TABLE a (id INT NOT NULL PRIMARY KEY, v INT);\n"
             "CREATE TABLE b (id INT NOT NULL PRIMARY KEY, v INT);\n"
             "CREATE TABLE seen (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, a_id INT, b_rows INT);\n" +
             Each(500, [](int i) { return "INSERT INTO b VALUES (" + N(-i - 1) + ", " + N(i) + ");\n"; }) +
             "CREATE TRIGGER a_seen AFTER INSERT ON a FOR EACH ROW "
             "INSERT INTO seen (a_id, b_rows) SELECT NEW.id, COUNT(*) FROM b;\n" +
             Each(1000,
                  [](int i) {
                      // Even i goes to b and odd i to a. The trigger counts b when each a row
                      // arrives: i = 1 sees the 500 earlier rows of b plus the one from i = 0. So
                      // each count depends on the order of the two tables' statements.
                      return "INSERT INTO " + QByteArray(i % 2 ? "a" : "b") + " VALUES (" + N(i) + ", " + N(i) + ");\n";
                  }),
         {},
         "seen: 500\t999\t1000"},
        {"tables without a key, InnoDB and MyISAM, interleaved",
         Lanes +
             "CREATE TABLE h0 (v INT) ENGINE=InnoDB;\nCREATE TABLE h1 (v VARCHAR(20)) ENGINE=MyISAM;\n"
             "CREATE TABLE h2 (a INT, b INT) ENGINE=MyISAM;\nCREATE TABLE h3 (v INT) ENGINE=InnoDB;\n" +
             Each(2000,
                  [](int i) {
                      // Multiplying by 7919 modulo 1,000 scatters the values across tables that
                      // have no key to order them.
                      const QByteArray v = N((i * 7919) % 1000);
                      // Statements take h0 to h3 in turn, mixing the InnoDB and MyISAM tables.
                      switch (i % 4) {
                      case 0: return "INSERT INTO h0 VALUES (" + v + "), (" + N(i) + ");\n";
                      case 1: return "INSERT INTO h1 VALUES ('x" + v + "');\n";
                      case 2: return "INSERT INTO h2 VALUES (" + v + ", " + N(i) + ");\n";
                      default: break;
                      }
                      return "INSERT INTO h3 VALUES (" + v + ");\n";
                  }) +
             "DELETE FROM h1 WHERE v LIKE '%3';\n" +
             Each(100, [](int i) { return "INSERT INTO h1 VALUES ('y" + N(i) + "');\n"; }),
         {},
         "h1: y99"},
        // The failed INSERT is the only statement of its transaction group.
        {"an UPDATE after an INSERT that failed, at the end",
         Lanes + "CREATE TABLE t (id INT NOT NULL PRIMARY KEY, n INT);\nINSERT INTO t VALUES (1, 0);\n"
                 "UPDATE t SET n = 1;\nINSERT INTO t VALUES (1, 0);\nUPDATE t SET n = 2;\n",
         {},
         "t: 1\t2"},
        {"ROW_COUNT() of the statement before, on another table",
         Lanes + "CREATE TABLE a (id INT NOT NULL PRIMARY KEY);\nCREATE TABLE b (id INT);\nCREATE TABLE rc (n INT);\n" +
             Each(50,
                  [](int i) {
                      // ROW_COUNT() here reads the three-row INSERT into b, which comes just
                      // before it. Each rc row expects 3 only if both statements run in that order
                      // on one session.
                      return "INSERT INTO a VALUES (" + N(i) + ");\nINSERT INTO b VALUES (" + N(i) + "), (" +
                             N(i + 1000) + "), (" + N(i + 2000) + ");\nINSERT INTO rc VALUES (ROW_COUNT());\n";
                  }),
         {},
         "rc: 3"},
        {"a backup written by Vaultrix",
         VaultrixBackup(ADir),
         {},
         "table customers InnoDB, AUTO_INCREMENT 4096, 2700 rows"},
    };
}

// Each case restored the stock client's way and AWay: the same data, positions and failure.
void ExpectTheStockClientsOutcome(TRestoreWay AWay)
{
    // All case files and the backup live here and are removed when the function returns.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    int index = 0;
    for (const TCase &c : Cases(dir)) {
        // Files are named case-1.sql, case-2.sql and so on, in the order of Cases.
        const QString script = WriteTestFile(dir, QStringLiteral("case-%1.sql").arg(++index), c.Script);
        // The stock outcome is taken first. It is the reference both for Shows and for the way
        // under test.
        const QStringList stock = RestoreOutcome(TRestoreWay::Stock, script, c.Setup);
        EXPECT_TRUE(stock.contains(QLatin1String(c.Shows)))
            << c.Name << ": the stock client no longer leaves " << c.Shows;
        // FirstDifference returns an empty string when the outcomes agree. Otherwise its text,
        // followed by the stock client's line, explains the failure.
        EXPECT_EQ(FirstDifference(RestoreOutcome(AWay, script, c.Setup), stock), QString())
            << c.Name << ", restored with " << WayName(AWay) << " (the stock client's line last)";
    }
}
} // namespace

// The restorer limited to one connection must match the stock client on every case.
TEST(TRestoreDifferentialTest, OneConnectionLeavesWhatTheStockClientLeaves)
{
    ExpectTheStockClientsOutcome(TRestoreWay::OneConnection);
}

// The same cases with two connections, where rows of one script may run on either connection.
TEST(TRestoreDifferentialTest, TwoConnectionsLeaveWhatTheStockClientLeaves)
{
    ExpectTheStockClientsOutcome(TRestoreWay::TwoConnections);
}

// Seeds from VAULTRIX_DIFF_FIRST_SEED (1), VAULTRIX_DIFF_SEEDS of them (4), and by default the seeds
// that once differed; scripts/restore-fuzz runs many. A script that differs stays on disk, and its
// path is printed.
TEST(TRestoreDifferentialTest, RandomScriptsLeaveWhatTheStockClientLeaves)
{
    // With no environment set, the seeds are 1 to 4. With VAULTRIX_DIFF_FIRST_SEED=10 and
    // VAULTRIX_DIFF_SEEDS=3, they are 10, 11 and 12 only.
    const quint64 first = qEnvironmentVariable("VAULTRIX_DIFF_FIRST_SEED", QStringLiteral("1")).toULongLong();
    const int count = qEnvironmentVariable("VAULTRIX_DIFF_SEEDS", QStringLiteral("4")).toInt();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A kept script (and its setup beside it) restored again, to narrow down a seed by hand.
    if (const QString kept = qEnvironmentVariable("VAULTRIX_DIFF_SCRIPT"); !kept.isEmpty()) {
        // The setup path is the script path with ".sql" replaced by "-setup.sql", the name written
        // beside each seed's script below.
        QFile setupFile(QString(kept).replace(QLatin1String(".sql"), QLatin1String("-setup.sql")));
        // A missing setup file means an empty setup, as for seeds whose Setup is empty.
        const QByteArray setup = setupFile.open(QIODevice::ReadOnly) ? setupFile.readAll() : QByteArray();
        const QStringList stock = RestoreOutcome(TRestoreWay::Stock, kept, setup);
        for (TRestoreWay way : {TRestoreWay::OneConnection, TRestoreWay::TwoConnections})
            EXPECT_EQ(FirstDifference(RestoreOutcome(way, kept, setup), stock), QString())
                << kept.toStdString() << ", restored with " << WayName(way);
        return;
    }
    QList<quint64> seeds;
    // A zero or negative count adds no seeds from the range.
    for (quint64 seed = first; seed < first + quint64(count); ++seed)
        seeds << seed;
    // The four fixed seeds are added only when no first seed is given, so an explicit range runs
    // alone.
    if (!qEnvironmentVariableIsSet("VAULTRIX_DIFF_FIRST_SEED"))
        seeds << 5225 << 5356 << 5363 << 5375;
    // Each seed as a plain script and as a hand-written one; VAULTRIX_DIFF_KIND=plain or hand takes one.
    const QString kind = qEnvironmentVariable("VAULTRIX_DIFF_KIND");
    // Unset or any other value of VAULTRIX_DIFF_KIND runs both kinds; "plain" keeps only false and
    // "hand" keeps only true.
    QList<bool> handWritten;
    if (kind != QLatin1String("hand"))
        handWritten << false;
    if (kind != QLatin1String("plain"))
        handWritten << true;
    for (quint64 seed : std::as_const(seeds)) {
        for (bool hand : std::as_const(handWritten)) {
            // The same seed and kind give the same script, so a seed can be rerun by number.
            const TRandomScript random = MakeRandomScript(seed, hand);
            const QString name = QStringLiteral("seed-%1%2").arg(seed).arg(hand ? QStringLiteral("-hand") : QString());
            const QString script = WriteTestFile(dir, name + QStringLiteral(".sql"), random.Script);
            // A setup file exists only for a non-empty Setup, which matches how a kept script is
            // read back above.
            if (!random.Setup.isEmpty())
                WriteTestFile(dir, name + QStringLiteral("-setup.sql"), random.Setup);
            const QStringList stock = RestoreOutcome(TRestoreWay::Stock, script, random.Setup);
            for (TRestoreWay way : {TRestoreWay::OneConnection, TRestoreWay::TwoConnections}) {
                const QString difference = FirstDifference(RestoreOutcome(way, script, random.Setup), stock);
                // Once set, the directory is kept for the whole run, so every script written in it
                // stays on disk, not only the one that differed.
                if (!difference.isEmpty())
                    dir.setAutoRemove(false);
                EXPECT_EQ(difference, QString())
                    << name.toStdString() << ", restored with " << WayName(way) << ": " << script.toStdString();
            }
        }
    }
}

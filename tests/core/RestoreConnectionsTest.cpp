#include "RestorerTestSupport.h"
#include "TestServer.h"

#include "uConnectionWorker.h"
#include "uRestorer.h"

#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Rows of a table in statements of APerStatement rows each, values from AFirst on.
QByteArray Rows(const char *ATable, const char *AColumns, int AStatements, int APerStatement,
                const std::function<QByteArray(int)> &ARow)
{
    QByteArray text;
    int n = 0;
    for (int s = 0; s < AStatements; ++s) {
        text += QByteArray("INSERT INTO `") + ATable + "` ( " + AColumns + ")\nVALUES ";
        for (int r = 0; r < APerStatement; ++r, ++n)
            text += ARow(n) + (r + 1 < APerStatement ? ",\n" : ";\n");
    }
    return text + "\n";
}

// A script in the shape of a backup (foreign key checks off), with every kind of table the two
// connections treat differently: keyed tables whose rows may go either way, a table without a
// key and a numbering table whose rows must keep their order, INSERT IGNORE with duplicates
// across statements, a failing statement, session variables set between statements, a statement
// too long for the second connection, and a trigger after which the first connection goes on alone.
QByteArray MixedScript()
{
    QByteArray script = "SET NAMES utf8mb4;\nSET FOREIGN_KEY_CHECKS=0;\nSET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\n"
                        "SET time_zone = '+00:00';\n\n";
    script += "DROP TABLE IF EXISTS `lanes`;\n\nCREATE TABLE `lanes` (\n  `id` int NOT NULL,\n"
              "  `who` bigint DEFAULT (CONNECTION_ID()),\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n\n";
    script += Rows("lanes", "`id`", 200, 20, [](int n) { return "('" + QByteArray::number(n) + "')"; });
    script += "DROP TABLE IF EXISTS `keyed`;\n\nCREATE TABLE `keyed` (\n  `id` int NOT NULL,\n  `v` text,\n"
              "  `tag` varchar(20) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n\n";
    script += "SET @tag = 'first';\n";
    script += Rows("keyed", "`id`, `v`, `tag`", 60, 25, [](int n) {
        return "('" + QByteArray::number(n) + "', 'it''s \\\\ ; line " + QByteArray::number(n) + " Grüße', @tag)";
    });
    // A duplicate key inside one statement: that statement fails alone, whichever connection runs it.
    script += "INSERT INTO `keyed` ( `id`, `v`, `tag`)\nVALUES ('100000', 'dup', 'x'),\n('100000', 'dup', 'x');\n";
    script += "SET @tag = 'second';\n";
    script += Rows("keyed", "`id`, `v`, `tag`", 60, 25,
                   [](int n) { return "('" + QByteArray::number(50000 + n) + "', DEFAULT, @tag)"; });
    // Not a plain insert: it must come after the row it leaves alone, whichever connection ran that.
    script += "INSERT IGNORE INTO `keyed` VALUES ('5', 'ignored', 'x');\n";
    // Longer than the second connection holds: the first runs it alone.
    script += "DROP TABLE IF EXISTS `large`;\n\nCREATE TABLE `large` (\n  `id` int NOT NULL,\n  `v` longtext,\n"
              "  PRIMARY KEY (`id`)\n);\n\n";
    script += "INSERT INTO `large` ( `id`, `v`)\nVALUES ('1', '" + QByteArray(9 << 20, 'a') + "'),\n('2', '" +
              QByteArray(9 << 20, 'b') + "');\n";
    script += Rows("large", "`id`, `v`", 20, 5, [](int n) { return "('" + QByteArray::number(10 + n) + "', 'c')"; });
    script += "DROP TABLE IF EXISTS `heap`;\n\nCREATE TABLE `heap` (\n  `v` varchar(20) DEFAULT NULL\n);\n\n";
    script += Rows("heap", "`v`", 80, 10, [](int n) { return "('h" + QByteArray::number(n) + "')"; });
    script += "DROP TABLE IF EXISTS `numbered`;\n\nCREATE TABLE `numbered` (\n  `id` int NOT NULL AUTO_INCREMENT,\n"
              "  `v` varchar(20) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n\n";
    script += Rows("numbered", "`id`, `v`", 80, 10, [](int n) { return "(NULL, 'n" + QByteArray::number(n) + "')"; });
    script += "DROP TABLE IF EXISTS `firsts`;\n\nCREATE TABLE `firsts` (\n  `id` int NOT NULL,\n"
              "  `v` varchar(20) DEFAULT NULL,\n  PRIMARY KEY (`id`)\n);\n\n";
    for (int s = 0; s < 40; ++s)
        script += "INSERT IGNORE INTO `firsts` VALUES ('" + QByteArray::number(s % 7) + "', 's" +
                  QByteArray::number(s) + "');\n";
    script += "DROP TABLE IF EXISTS `audit`;\nCREATE TABLE `audit` (`id` int NOT NULL AUTO_INCREMENT PRIMARY KEY, "
              "`v` varchar(30));\n";
    script += "CREATE TRIGGER `keyed_audit` AFTER INSERT ON `keyed` FOR EACH ROW INSERT INTO `audit` (`v`) "
              "VALUES (CONCAT('k', NEW.`id`));\n";
    script += Rows("keyed", "`id`, `v`, `tag`", 20, 5,
                   [](int n) { return "('" + QByteArray::number(90000 + n) + "', 'late', 'third')"; });
    return script;
}

// What a restored database holds: every table's checksum and, where the server keeps the rows in
// the order they came, that order.
QString Contents(TScratchDatabase &ADb)
{
    QString text;
    for (const char *table : {"keyed", "large", "heap", "numbered", "firsts", "audit"})
        text +=
            ADb.Rows(QStringLiteral("CHECKSUM TABLE `%1`").arg(QLatin1String(table))).section(QLatin1Char('\t'), 1) +
            QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(v SEPARATOR ',') FROM heap")) + QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(id, '=', v ORDER BY id) FROM numbered")) + QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT GROUP_CONCAT(id, '=', v ORDER BY id) FROM firsts")) + QLatin1Char('\n');
    text += ADb.Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT tag) FROM keyed"));
    return text;
}

// Restores on AConnections connections; AOnLine is called with every line read, 1-based.
TRestoreRun Restore(TScratchDatabase &ADb, const QString &AScript, int AConnections,
                    const std::function<void(TRestorer &, qint64)> &AOnLine = nullptr)
{
    return RestoreInto(
        ADb, AScript, [AConnections](TRestorer &ARestorer) { ARestorer.SetConnections(AConnections); }, AOnLine);
}

// Two keyed tables whose INSERT statements take turns, so that each connection has one to fill.
QByteArray TwoTablesScript()
{
    QByteArray text = "SET FOREIGN_KEY_CHECKS=0;\nCREATE TABLE `t` (`id` int NOT NULL, PRIMARY KEY (`id`));\n"
                      "CREATE TABLE `u` (`id` int NOT NULL, PRIMARY KEY (`id`));\n";
    for (int part = 0; part < 100; ++part)
        for (const char *table : {"t", "u"})
            text +=
                Rows(table, "`id`", 4, 50, [part](int n) { return "('" + QByteArray::number(part * 200 + n) + "')"; });
    return text;
}

class TTwoConnectionsTest : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QTemporaryDir FDir;
};
} // namespace

// The same script restored on one connection and on two leaves the same data, the same errors
// with the same lines, and the same end; on two, the rows really went both ways.
TEST_F(TTwoConnectionsTest, RestoreTheSameAsOneConnection)
{
    const QString script = WriteTestFile(FDir, QStringLiteral("mixed.sql"), MixedScript());
    TScratchDatabase one(QStringLiteral("lanes_one"));
    TScratchDatabase two(QStringLiteral("lanes_two"));
    const TRestoreRun single = Restore(one, script, 1);
    const TRestoreRun pair = Restore(two, script, 2);

    EXPECT_FALSE(single.Result);
    ASSERT_EQ(single.Errors.size(), 1) << single.Errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(single.Errors[0].startsWith(QLatin1String("Duplicate entry '100000'")))
        << single.Errors[0].toStdString();
    EXPECT_EQ(pair.Result, single.Result);
    EXPECT_EQ(pair.Errors, single.Errors);
    EXPECT_EQ(pair.LineReached, single.LineReached);
    EXPECT_EQ(pair.Progress.last(), single.Progress.last());
    EXPECT_TRUE(std::is_sorted(pair.Progress.begin(), pair.Progress.end()));

    const QString contents = Contents(one);
    EXPECT_EQ(Contents(two), contents);
    // 1,500 + 1,500 + 100 keyed rows, tagged by the session variable of their part of the script.
    EXPECT_TRUE(contents.endsWith(QLatin1String("3100\t3"))) << contents.toStdString();
    EXPECT_EQ(one.Rows(QStringLiteral("SELECT COUNT(*) FROM audit")), QStringLiteral("100"));
    EXPECT_EQ(one.Rows(QStringLiteral("SELECT COUNT(DISTINCT who) FROM lanes")), QStringLiteral("1"));
    EXPECT_EQ(two.Rows(QStringLiteral("SELECT COUNT(DISTINCT who) FROM lanes")), QStringLiteral("2"));
}

// The rows of each table that the INSERT statements of AText ending on or before 1-based line ALine hold.
QString RowsUpTo(const QByteArray &AText, qint64 ALine)
{
    QMap<QByteArray, int> rows;
    QByteArray table;
    int inStatement = 0;
    const QList<QByteArray> lines = AText.split('\n');
    for (qint64 i = 0; i < lines.size() && i < ALine; ++i) {
        const QByteArray &line = lines[i];
        if (line.startsWith("INSERT INTO `")) {
            table = line.mid(13, line.indexOf('`', 13) - 13);
            inStatement = 0;
        } else if (line.startsWith("('") || line.startsWith("VALUES ('")) {
            ++inStatement;
            if (line.endsWith(";"))
                rows[table] += inStatement;
        }
    }
    return QStringLiteral("t=%1 u=%2").arg(rows.value("t")).arg(rows.value("u"));
}

// A cancel stops both connections at their next statement: what ran stays whole, nothing half, and
// everything before the line reached ran.
TEST_F(TTwoConnectionsTest, CancelStopsBothConnections)
{
    const QByteArray text = TwoTablesScript();
    const QString script = WriteTestFile(FDir, QStringLiteral("cancel.sql"), text);
    TScratchDatabase db(QStringLiteral("lanes_cancel"));
    const TRestoreRun run = Restore(db, script, 2, [](TRestorer &ARestorer, qint64 ALine) {
        if (ALine >= 5000)
            ARestorer.OnCancelRestore(nullptr);
    });
    EXPECT_FALSE(run.Result);
    EXPECT_TRUE(run.Errors.isEmpty()) << run.Errors.join(QLatin1Char('\n')).toStdString();
    // The end of the furthest statement run, which is before the line where the cancel came.
    EXPECT_LE(run.LineReached, 5000);
    const QString tables = db.Rows(QStringLiteral("SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                                                  "TABLE_SCHEMA = DATABASE()"));
    const QString rows = tables == QLatin1String("2")
                             ? db.Rows(QStringLiteral("SELECT CONCAT('t=', (SELECT COUNT(*) "
                                                      "FROM t), ' u=', (SELECT COUNT(*) FROM u))"))
                             : QStringLiteral("t=0 u=0");
    EXPECT_EQ(rows, RowsUpTo(text, run.LineReached)) << run.LineReached;
}

// The second connection killed from outside ends the run with the one line of a lost connection.
TEST_F(TTwoConnectionsTest, LostSecondConnectionEndsTheRun)
{
    const QString script = WriteTestFile(FDir, QStringLiteral("lost.sql"), TwoTablesScript());
    TScratchDatabase db(QStringLiteral("lanes_lost"));
    bool killed = false;
    const TRestoreRun run = Restore(db, script, 2, [&](TRestorer &, qint64 ALine) {
        if (killed || ALine < 2000)
            return;
        killed = true;
        const QString id = db.Rows(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '%1' "
                                                  "AND ID NOT IN (%2, CONNECTION_ID())")
                                       .arg(db.Name())
                                       .arg(GetConnectionWorker()->Connection()->ServerThreadId()));
        ASSERT_FALSE(id.isEmpty());
        db.Exec(QStringLiteral("KILL CONNECTION ") + id);
    });
    ASSERT_TRUE(killed);
    EXPECT_FALSE(run.Result);
    ASSERT_EQ(run.Errors.size(), 1) << run.Errors.join(QLatin1Char('\n')).toStdString();
    // The router gives a table to the connection less busy at the time: on a loaded machine the
    // second may get no statement after the kill. Then nothing was lost and the loss is found when
    // the run ends; otherwise the run ends at the first statement that could not be sent.
    if (run.Errors[0].startsWith(QLatin1String("The server went away after the script's last statement"))) {
        EXPECT_EQ(db.Rows(QStringLiteral("SELECT (SELECT COUNT(*) FROM t) + (SELECT COUNT(*) FROM u)")),
                  QStringLiteral("40000"));
        return;
    }
    EXPECT_TRUE(run.Errors[0].startsWith(QLatin1String("The connection to the server was lost at line ")))
        << run.Errors[0].toStdString();
    EXPECT_LT(run.LineReached, 40000);
}

// One table's rows go to both connections only in a script of our own backup, into InnoDB with a
// key, while foreign key checks are off and nothing watches the table; otherwise one connection
// runs the table, while other tables may run beside it.
TEST_F(TTwoConnectionsTest, OneTablesRowsSpreadOnlyWhereTheirOrderCannotMatter)
{
    const QByteArray own = "SET NAMES utf8mb4;\nSET FOREIGN_KEY_CHECKS=0;\nSET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\n"
                           "SET time_zone = '+00:00';\n";
    const QByteArray rows = "DROP TABLE IF EXISTS `lanes`;\nCREATE TABLE `lanes` (\n  `id` int NOT NULL,\n"
                            "  `who` bigint DEFAULT (CONNECTION_ID()),\n  PRIMARY KEY (`id`)\n) ENGINE=InnoDB;\n" +
                            Rows("lanes", "`id`", 400, 20, [](int n) { return "('" + QByteArray::number(n) + "')"; });
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        bool Trigger;
        const char *Connections;
    };
    const TCase cases[] = {
        {"our own backup", own + rows, false, "2"},
        {"another script", "SET FOREIGN_KEY_CHECKS=0;\n" + rows, false, "1"},
        {"foreign key checks on", own + "SET FOREIGN_KEY_CHECKS=1;\n" + rows, false, "1"},
        {"a trigger on the table", own + rows, true, "1"},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        TScratchDatabase db(QStringLiteral("lanes_order"));
        QByteArray script = c.Script;
        if (c.Trigger)
            script += "CREATE TABLE seen (a int);\nCREATE TRIGGER lanes_seen AFTER INSERT ON lanes FOR EACH ROW "
                      "INSERT INTO seen VALUES (NEW.id);\n" +
                      Rows("lanes", "`id`", 400, 20, [](int n) { return "('" + QByteArray::number(10000 + n) + "')"; });
        const TRestoreRun run = Restore(db, WriteTestFile(FDir, QStringLiteral("order.sql"), script), 2);
        EXPECT_TRUE(run.Result) << run.Errors.join(QLatin1Char('\n')).toStdString();
        if (c.Trigger)
            EXPECT_EQ(db.Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT who) FROM lanes WHERE id >= 10000")),
                      QStringLiteral("8000\t1"));
        else
            EXPECT_EQ(db.Rows(QStringLiteral("SELECT COUNT(*), COUNT(DISTINCT who) FROM lanes")),
                      QStringLiteral("8000\t") + QLatin1String(c.Connections));
    }
}

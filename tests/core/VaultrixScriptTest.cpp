/*
 * Checks the exact bytes of backup scripts against text built from the server's own answers. Each
 * test makes tables through Db, calls Backup, and compares the result with an expected script.
 * That script is made of ScriptHeader, the drop-and-create entries from SHOW CREATE, the INSERT
 * statements assembled by Statements, and the manifest added by WithManifest. Expected row
 * literals come from the server's own text where possible, so number and time formats follow the
 * server. Events records one start, one progress per step and one finish.
 */
#include "VaultrixTestSupport.h"

namespace {
// The drop and definition entries of a base table as the script must hold them.
QByteArray TableEntries(TScratchDatabase &ADb, const QString &ATable)
{
    // SHOW CREATE TABLE answers the name, a tab, then the statement. Taking everything from field
    // 1 onward keeps the whole statement.
    const QString create =
        ADb.Rows(QStringLiteral("SHOW CREATE TABLE %1").arg(QuoteIdentifier(ATable))).section(QLatin1Char('\t'), 1);
    // Each entry ends in CRLF with an empty line after it.
    return (QStringLiteral("DROP TABLE IF EXISTS %1;\r\n\r\n").arg(QuoteIdentifier(ATable)) + create +
            QStringLiteral(";\r\n\r\n"))
        .toUtf8();
}

// INSERT statements of at most 1024 rows over the given row texts, and the empty line after them.
QByteArray Statements(const QByteArray &AColumnLine, const QList<QByteArray> &ARows, const QList<int> &ASizes)
{
    // ASizes gives the row count of each statement in order, and next walks ARows across them. The
    // sizes must add up to the number of rows. For example, {1024, 1} takes 1025 rows and ends
    // with a one-row statement.
    QByteArray text;
    qsizetype next = 0;
    for (int size : ASizes) {
        for (int k = 0; k < size; ++k, ++next) {
            // Only the first row of a statement carries the column line and "VALUES"; each later
            // row starts with "(".
            text += (k == 0 ? AColumnLine + "\r\nVALUES (" : QByteArray("(")) + ARows[next];
            // The last row of a statement closes with ");", and every other row with "),".
            text += k == size - 1 ? ");\r\n" : "),\r\n";
        }
    }
    // One empty line follows all the statements of a table.
    return text + "\r\n";
}
} // namespace

TEST_F(TVaultrixScriptTest, RowsFormStatementsOfAtMost1024Rows)
{
    struct TCase
    {
        int Rows;
        QList<int> Sizes;
    };
    // The cases are the boundaries around the 1024-row limit: none, one, a few, exactly 1024, and
    // one over.
    const TCase cases[] = {{0, {}}, {1, {1}}, {3, {3}}, {1024, {1024}}, {1025, {1024, 1}}};
    for (const TCase &c : cases) {
        // The table is dropped and recreated so that each case starts empty.
        Db.Exec(QStringLiteral("DROP TABLE IF EXISTS t; CREATE TABLE t (id INT NOT NULL PRIMARY KEY, v VARCHAR(20))"));
        if (c.Rows > 0)
            Db.Exec(QStringLiteral("INSERT INTO t SELECT seq, CONCAT('r', seq) FROM seq_1_to_%1").arg(c.Rows));
        QList<QByteArray> rows;
        for (int i = 1; i <= c.Rows; ++i)
            rows << QStringLiteral("'%1', 'r%1'").arg(i).toUtf8();
        QByteArray expected = ScriptHeader + TableEntries(Db, QStringLiteral("t"));
        if (c.Rows > 0)
            expected += Statements("INSERT INTO `t` ( `id`, `v`)", rows, c.Sizes);
        // A table without rows is in the manifest too, with none.
        EXPECT_EQ(Backup({QStringLiteral("t")}), WithManifest(expected, {{QStringLiteral("t"), rows}}))
            << c.Rows << " rows";
        // A backup of one table gives exactly one start, one progress and one finish.
        EXPECT_EQ(Events,
                  QStringList({QStringLiteral("start 1"), QStringLiteral("progress 1"), QStringLiteral("finish 1")}));
    }
}

TEST_F(TVaultrixScriptTest, StatementClosesAfterTheRowThatPassesTheLengthLimitInUtf16Units)
{
    // The first row is padded so that its text plus 4 is exactly 524,288 UTF-16 units, or one more.
    // Its padding is two- or four-byte UTF-8, so a byte count would close every case.
    const QByteArray columnLine = "INSERT INTO `t` ( `id`, `v`)";
    // Here 28 bytes of column line plus 16 of "\r\nVALUES ('1', '" plus 1 for the closing quote
    // make fixed = 45. All of it is ASCII, so bytes equal units.
    const qsizetype fixed = QByteArray(columnLine + "\r\nVALUES ('1', '").size() + 1;
    struct TCase
    {
        QString Char;
        int Extra;
        QList<int> Sizes;
    };
    const TCase cases[] = {{QStringLiteral("é"), 0, {2}},
                           {QStringLiteral("é"), 1, {1, 1}},
                           {QStringLiteral("😀"), 0, {2}},
                           {QStringLiteral("😀"), 1, {1, 1}}};
    Db.Exec(QStringLiteral("CREATE TABLE t (id INT NOT NULL PRIMARY KEY, v LONGTEXT)"));
    for (const TCase &c : cases) {
        // For Extra 0, units = 524,288 − 4 − 45 = 524,239. That puts the text at the limit
        // exactly, and the second row still joins the statement ({2}). Extra 1 passes the limit
        // and the statement closes after row 1 ({1, 1}).
        const qsizetype units = 524288 - 4 - fixed + c.Extra;
        // The padding uses whole characters first, with 'a' filling an odd remainder. 524,239
        // units of the emoji are 262,119 emoji and one 'a'; 524,240 are 262,120 emoji.
        const QString pad =
            c.Char.repeated(units / c.Char.size()) + QStringLiteral("a").repeated(units % c.Char.size());
        // A wrong pad length would test the wrong side of the limit, so the case stops.
        ASSERT_EQ(pad.size(), units);
        // TRUNCATE reuses one table across the cases.
        Db.Exec(QStringLiteral("TRUNCATE t; INSERT INTO t VALUES (1, '%1'), (2, 'b')").arg(pad));
        const QList<QByteArray> rows = {QStringLiteral("'1', '%1'").arg(pad).toUtf8(), "'2', 'b'"};
        EXPECT_EQ(Backup({QStringLiteral("t")}), WithManifest(ScriptHeader + TableEntries(Db, QStringLiteral("t")) +
                                                                  Statements(columnLine, rows, c.Sizes),
                                                              {{QStringLiteral("t"), rows}}))
            << c.Char.toStdString() << " +" << c.Extra;
    }

    // A huge row closes its statement together with the rows before it; the next row starts anew.
    const QString huge = QStringLiteral("x").repeated(600000);
    // The 600,000-unit row alone passes the limit. It closes the statement that row 1 opened, and
    // row 3 starts a new one ({2, 1}).
    Db.Exec(QStringLiteral("TRUNCATE t; INSERT INTO t VALUES (1, 'a'), (2, '%1'), (3, 'b')").arg(huge));
    const QList<QByteArray> rows = {"'1', 'a'", QStringLiteral("'2', '%1'").arg(huge).toUtf8(), "'3', 'b'"};
    EXPECT_EQ(Backup({QStringLiteral("t")}),
              WithManifest(ScriptHeader + TableEntries(Db, QStringLiteral("t")) + Statements(columnLine, rows, {2, 1}),
                           {{QStringLiteral("t"), rows}}));
}

TEST_F(TVaultrixScriptTest, EveryValueKindHasItsLiteral)
{
    Db.Exec(QStringLiteral(
        "CREATE TABLE k (id INT NOT NULL PRIMARY KEY, i INT, bu BIGINT UNSIGNED, d DECIMAL(10,3), f FLOAT, f2 FLOAT,"
        " dbl DOUBLE, dt DATE, tm TIME, tm1 TIME(1), dtm DATETIME, dtm6 DATETIME(6), ts TIMESTAMP NULL, y YEAR,"
        " zd DATE, c CHAR(5), vc VARCHAR(30), e ENUM('a','b'), s SET('a','b','c'), j JSON, bn BINARY(3),"
        " vb VARBINARY(5), bl BLOB, bt BIT(10), g POINT, flag TINYINT(1), hidden INT INVISIBLE DEFAULT 5,"
        " gen INT AS (i + 1) VIRTUAL, nn VARCHAR(5) NOT NULL DEFAULT 'x');"
        "INSERT INTO k (id, i, bu, d, f, f2, dbl, dt, tm, tm1, dtm, dtm6, ts, y, zd, c, vc, e, s, j, bn, vb, bl, bt, g,"
        " flag, hidden, nn) VALUES"
        " (1, -7, 18446744073709551615, -1.5, 16777216, 0.1, 0.1e0 + 0.2e0, '2015-05-05', '-838:59:59',"
        " '100:00:00.5', '2015-05-05 17:21:01', '2015-05-05 17:21:01.123456', '2015-05-05 17:21:01', 2015,"
        " '0000-00-00', 'a''b', CONCAT('q\"\\\\\\r\\n\\t\\b', CHAR(0), CHAR(26), 'z 😀'), 'b', 'a,c', '{\"k\": 1}',"
        " 0x00FF10, '', 0x27, b'1010101010', POINT(1, 2), 1, 6, ''),"
        " (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
        " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'y')"));
    // Only the INSERT block is checked. Appending ManifestFirstLine proves it is the last thing
    // before the manifest.
    const QByteArray script = Backup({QStringLiteral("k")});
    // In this block, the generated column is left out while the invisible one is written. Binary,
    // BIT and POINT values become hex, and an empty VARBINARY becomes ''. NULL stays unquoted and
    // 26 stays raw. DECIMAL keeps its scale ('-1.500'), and FLOAT 0.1 is written '0.1'.
    const QByteArray expected =
        "INSERT INTO `k` ( `id`, `i`, `bu`, `d`, `f`, `f2`, `dbl`, `dt`, `tm`, `tm1`, `dtm`, `dtm6`, `ts`, `y`, `zd`,"
        " `c`, `vc`, `e`, `s`, `j`, `bn`, `vb`, `bl`, `bt`, `g`, `flag`, `hidden`, `nn`)\r\n"
        "VALUES ('1', '-7', '18446744073709551615', '-1.500', '16777216', '0.1', '0.30000000000000004', '2015-05-05',"
        " '-838:59:59', '100:00:00.5', '2015-05-05 17:21:01', '2015-05-05 17:21:01.123456', '2015-05-05 17:21:01',"
        " '2015', '0000-00-00', 'a\\'b', 'q\\\"\\\\\\r\\n\\t\\b\\0\x1Az 😀', 'b', 'a,c', '{\\\"k\\\": 1}', 0x00FF10, '',"
        " 0x27, 0x02AA, 0x000000000101000000000000000000F03F0000000000000040, '1', '6', ''),\r\n"
        "('2', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,"
        " NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'y');\r\n\r\n";
    EXPECT_TRUE(script.contains(expected + ManifestFirstLine)) << script.toStdString();
}

TEST_F(TVaultrixScriptTest, NumbersAndTimesReadInBinaryAreWrittenAsTheServersText)
{
    Db.Exec(QStringLiteral(
        "CREATE TABLE b (id INT NOT NULL PRIMARY KEY, z INT(5) ZEROFILL, y YEAR, d2 DOUBLE(10,2), dbl DOUBLE,"
        " tm TIME(3), dz DATETIME(6), tu TINYINT UNSIGNED, ti TINYINT, mi MEDIUMINT, mu MEDIUMINT UNSIGNED,"
        " si SMALLINT, su SMALLINT UNSIGNED, iu INT UNSIGNED, bi BIGINT);"
        "INSERT INTO b VALUES"
        " (1, 42, 0, 1.5, 1e300, '-1:02:03.25', '0000-00-00 00:00:00', 255, -128, -8388608, 16777215, -32768,"
        " 65535, 4294967295, -9223372036854775808),"
        " (2, 0, 2155, -0.01, 2.5e-5, '838:59:59', '9999-12-31 23:59:59.999999', 0, 127, 8388607, 0, 32767, 0, 0,"
        " 9223372036854775807),"
        " (3, 4294967295, 1901, 12345678.9, 0.1, '-838:59:59.999', '1970-01-01 00:00:01.000001', 1, 0, 0, 1, 0, 1,"
        " 1, 0)"));
    QList<QByteArray> rows;
    // Rows answers the rows separated by newlines and the fields separated by tabs. Each field is
    // quoted and the fields are joined by "', '", giving the literal the script must hold.
    const QStringList texts = Db.Rows(QStringLiteral("SELECT * FROM b ORDER BY id")).split(QLatin1Char('\n'));
    for (const QString &text : texts)
        rows << (QLatin1Char('\'') + text.split(QLatin1Char('\t')).join(QLatin1String("', '")) + QLatin1Char('\''))
                    .toUtf8();
    // The three rows fit in one statement.
    EXPECT_EQ(Backup({QStringLiteral("b")}),
              WithManifest(ScriptHeader + TableEntries(Db, QStringLiteral("b")) +
                               Statements("INSERT INTO `b` ( `id`, `z`, `y`, `d2`, `dbl`, `tm`, `dz`, `tu`, `ti`, `mi`,"
                                          " `mu`, `si`, `su`, `iu`, `bi`)",
                                          rows, {3}),
                           {{QStringLiteral("b"), rows}}));
}

TEST_F(TVaultrixScriptTest, DoublesAreWrittenAsTheServersText)
{
    // Fixed point or exponent, as the server chooses, across the whole range of magnitudes.
    QStringList values = {QStringLiteral("0"), QStringLiteral("1.7976931348623157e308"),
                          QStringLiteral("2.2250738585072014e-308"), QStringLiteral("5e-324"),
                          QStringLiteral("1234567890123456.7")};
    // 51 exponents times 5 mantissas make 255 values; with the 5 above, 260.
    for (int exponent = -25; exponent <= 25; ++exponent)
        for (const char *mantissa : {"1", "2.5", "1.2345678901234567", "9.99", "-3.14159"})
            values << QStringLiteral("%1e%2").arg(QLatin1String(mantissa)).arg(exponent);
    Db.Exec(QStringLiteral("CREATE TABLE d (id INT NOT NULL PRIMARY KEY, v DOUBLE)"));
    // The list index serves as the id, so ORDER BY id reads the values back in list order.
    for (qsizetype i = 0; i < values.size(); ++i)
        Db.Exec(QStringLiteral("INSERT INTO d VALUES (%1, %2)").arg(i).arg(values[i]));
    QList<QByteArray> rows;
    const QStringList texts = Db.Rows(QStringLiteral("SELECT id, v FROM d ORDER BY id")).split(QLatin1Char('\n'));
    for (const QString &text : texts)
        rows << (QLatin1Char('\'') + text.split(QLatin1Char('\t')).join(QLatin1String("', '")) + QLatin1Char('\''))
                    .toUtf8();
    // 260 rows stay under 1024, so all of them go into one statement.
    EXPECT_EQ(Backup({QStringLiteral("d")}),
              WithManifest(ScriptHeader + TableEntries(Db, QStringLiteral("d")) +
                               Statements("INSERT INTO `d` ( `id`, `v`)", rows, {int(rows.size())}),
                           {{QStringLiteral("d"), rows}}));
}

TEST_F(TVaultrixScriptTest, LongValuesArriveWhole)
{
    Db.Exec(QStringLiteral("CREATE TABLE l (id INT NOT NULL PRIMARY KEY, lb LONGBLOB, lt LONGTEXT, v VARCHAR(10));"
                           "INSERT INTO l VALUES (1, REPEAT(0xAB01, 1500000), REPEAT('\u00e9', 100000), 'a'),"
                           " (2, 0x01, REPEAT('x', 9000), 'b'), (3, REPEAT(0xCD, 20000), 'short', 'c')"));
    // Row 1 alone passes the length limit: 1,500,000 two-byte repeats give 6,000,000 hex digits.
    // Its statement therefore closes after it, and rows 2 and 3 share the next one ({1, 2}).
    const QList<QByteArray> rows = {"'1', 0x" + QByteArray("AB01").repeated(1500000) + ", '" +
                                        QStringLiteral("\u00e9").repeated(100000).toUtf8() + "', 'a'",
                                    "'2', 0x01, '" + QByteArray("x").repeated(9000) + "', 'b'",
                                    "'3', 0x" + QByteArray("CD").repeated(20000) + ", 'short', 'c'"};
    // The row that went to the script in pieces has the hash of its text whole.
    EXPECT_EQ(Backup({QStringLiteral("l")}),
              WithManifest(ScriptHeader + TableEntries(Db, QStringLiteral("l")) +
                               Statements("INSERT INTO `l` ( `id`, `lb`, `lt`, `v`)", rows, {1, 2}),
                           {{QStringLiteral("l"), rows}}));
}

// Stand-ins with the views' columns come first, so that a view may read a view whose name sorts after it.
TEST_F(TVaultrixScriptTest, ViewsFollowTheBaseTablesAndGetNoRows)
{
    // a_view reads z_view, whose name sorts after it; the column name holds a backtick.
    Db.Exec(QStringLiteral("CREATE TABLE z_base (id INT); INSERT INTO z_base VALUES (1);"
                           "CREATE VIEW z_view AS SELECT id, id + 1 AS `n``ext` FROM z_base;"
                           "CREATE VIEW a_view AS SELECT id FROM z_view"));
    // SHOW CREATE VIEW answers more fields than the name and the statement, so only field 1 is
    // taken.
    const auto view = [this](const char *AName) {
        return Db.Rows(QStringLiteral("SHOW CREATE VIEW %1").arg(QLatin1String(AName)))
            .section(QLatin1Char('\t'), 1, 1);
    };
    const QByteArray expected = ScriptHeader + TableEntries(Db, QStringLiteral("z_base")) +
                                Statements("INSERT INTO `z_base` ( `id`)", {"'1'"}, {1}) +
                                "DROP TABLE IF EXISTS `a_view`;\r\nDROP VIEW IF EXISTS `a_view`;\r\n\r\n"
                                "CREATE VIEW `a_view` AS SELECT 1 AS `id`;\r\n\r\n"
                                "DROP TABLE IF EXISTS `z_view`;\r\nDROP VIEW IF EXISTS `z_view`;\r\n\r\n"
                                "CREATE VIEW `z_view` AS SELECT 1 AS `id`, 1 AS `n``ext`;\r\n\r\n"
                                "DROP VIEW IF EXISTS `a_view`;\r\n\r\n" +
                                view("a_view").toUtf8() + ";\r\n\r\nDROP VIEW IF EXISTS `z_view`;\r\n\r\n" +
                                view("z_view").toUtf8() + ";\r\n\r\n";
    // The views are counted in the manifest but have no row list; only z_base carries rows.
    TManifestObjects objects;
    objects.Views = 2;
    // The tables are listed with a view first, yet the base table is written first.
    EXPECT_EQ(Backup({QStringLiteral("a_view"), QStringLiteral("z_base"), QStringLiteral("z_view")}),
              WithManifest(expected, {{QStringLiteral("z_base"), {"'1'"}}}, objects));
    // One progress per listed name, although the views are written in two passes.
    EXPECT_EQ(Events,
              QStringList({QStringLiteral("start 3"), QStringLiteral("progress 1"), QStringLiteral("progress 2"),
                           QStringLiteral("progress 3"), QStringLiteral("finish 3")}));
}

// The server keeps a view whose table is gone; the backup keeps it too, without a stand-in.
TEST_F(TVaultrixScriptTest, AViewOverAMissingTableIsWrittenWithoutAStandIn)
{
    // Dropping the table after the view leaves a view that cannot be read.
    Db.Exec(QStringLiteral("CREATE TABLE gone (id INT); CREATE VIEW a_broken AS SELECT id FROM gone; DROP TABLE gone"));
    const QByteArray script = Backup({QStringLiteral("a_broken")});
    EXPECT_FALSE(Engine.WasError()) << Engine.ErrorList().join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(script.contains("CREATE VIEW `a_broken` AS SELECT 1")) << script.toStdString();
    // The drop is followed at once by the server's own definition.
    EXPECT_TRUE(script.contains("DROP VIEW IF EXISTS `a_broken`;\r\n\r\nCREATE ALGORITHM=")) << script.toStdString();
}

TEST_F(TVaultrixScriptTest, EveryNameIsQuoted)
{
    // One name is a reserved word, and the other table and its column hold a backtick.
    Db.Exec(QStringLiteral("CREATE TABLE `order` (`select` INT); INSERT INTO `order` VALUES (1);"
                           "CREATE TABLE `we``ird-name` (`co``l` INT); INSERT INTO `we``ird-name` VALUES (2)"));
    // The name is passed with a single backtick; the script doubles it wherever it is quoted.
    const QByteArray script = Backup({QStringLiteral("order"), QStringLiteral("we`ird-name")});
    EXPECT_EQ(script, WithManifest(ScriptHeader + TableEntries(Db, QStringLiteral("order")) +
                                       Statements("INSERT INTO `order` ( `select`)", {"'1'"}, {1}) +
                                       TableEntries(Db, QStringLiteral("we`ird-name")) +
                                       Statements("INSERT INTO `we``ird-name` ( `co``l`)", {"'2'"}, {1}),
                                   {{QStringLiteral("order"), {"'1'"}}, {QStringLiteral("we`ird-name"), {"'2'"}}}));
}

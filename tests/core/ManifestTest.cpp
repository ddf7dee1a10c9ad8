/*
 * Checks the manifest text a backup carries. ManifestHead writes the first line, one line per
 * table and an objects line, ManifestSeal writes the body line and the last line, and the Parse
 * functions read single lines back. Every line ends in CR LF, so the tests split on '\n' and chop
 * the '\r'. TContentHash combines row hashes regardless of row order, and IncompleteTail writes
 * why a backup stopped and what it lacks.
 */
#include "uManifest.h"

#include <gtest/gtest.h>

TEST(TManifestTest, LinesReadBackAsWritten)
{
    TManifest manifest;
    manifest.Tables.append({QStringLiteral("plain"), 3, QString(32, QLatin1Char('a'))});
    // A name may hold anything but NUL: quotes, a line break and other scripts.
    manifest.Tables.append({QStringLiteral("we\"ird\nname `ü` \u4e2d"), 0, QString(32, QLatin1Char('0'))});
    manifest.Objects = {1, 2, 3, 4, 5};
    const QList<QByteArray> head = ManifestHead(manifest).split('\n');
    ASSERT_EQ(head.size(), 5); // first line, two tables, objects, and what follows the last line end
    // Splitting on '\n' leaves the '\r' at the end of each line; chopped(1) removes it before
    // parsing.
    EXPECT_EQ(head.at(0), QByteArray(ManifestFirstLine) + '\r');
    for (int i = 0; i < 2; ++i) {
        TManifestTable table;
        ASSERT_TRUE(ParseManifestTable(head.at(i + 1).chopped(1), table)) << head.at(i + 1).constData();
        EXPECT_EQ(table.Name, manifest.Tables.at(i).Name);
        EXPECT_EQ(table.Rows, manifest.Tables.at(i).Rows);
        EXPECT_EQ(table.Hash, manifest.Tables.at(i).Hash);
    }
    TManifestObjects objects;
    ASSERT_TRUE(ParseManifestObjects(head.at(3).chopped(1), objects));
    EXPECT_EQ(objects, manifest.Objects);

    // 1234 bytes and an all-f hash go in and must come back unchanged, followed by the fixed last
    // line.
    const QList<QByteArray> seal = ManifestSeal(1234, QString(32, QLatin1Char('f'))).split('\n');
    qint64 bytes = 0;
    QString hash;
    ASSERT_TRUE(ParseManifestBody(seal.at(0).chopped(1), bytes, hash));
    EXPECT_EQ(bytes, 1234);
    EXPECT_EQ(hash, QString(32, QLatin1Char('f')));
    EXPECT_EQ(seal.at(1), QByteArray(ManifestLastLine) + '\r');
}

TEST(TManifestTest, ALineChangedInAnyWayIsNotRead)
{
    const QByteArray table = R"(-- table: {"name":"t","rows":12,"hash":"0123456789abcdef0123456789abcdef"})";
    TManifestTable read;
    ASSERT_TRUE(ParseManifestTable(table, read));
    // Every single-byte change of the line is either refused or read as different values.
    for (qsizetype i = 0; i < table.size(); ++i) {
        QByteArray changed = table;
        // Each byte becomes '1', or '2' where it already is '1', so every position really changes.
        // For example, the hash's first '1' becomes '2'.
        changed[i] = changed.at(i) == '1' ? '2' : '1';
        TManifestTable other;
        if (ParseManifestTable(changed, other)) {
            EXPECT_TRUE(other.Rows != read.Rows || other.Hash != read.Hash || other.Name != read.Name) << i;
        }
    }
    // Refused: a negative row count, a missing hash, a space after a comma, a trailing space, and
    // an objects line handed to the table parser. Only the exact written form is read, not any
    // JSON with equal values.
    for (const char *line : {R"(-- table: {"name":"t","rows":-1,"hash":"x"})", R"(-- table: {"name":"t","rows":1})",
                             R"(-- table: {"name":"t", "rows":1,"hash":"x"})",
                             R"(-- table: {"name":"t","rows":1,"hash":"x"} )", R"(-- objects: {"views":1})"})
        EXPECT_FALSE(ParseManifestTable(line, read)) << line;
}

TEST(TManifestTest, TheTableHashIgnoresRowOrderButNotContent)
{
    TContentHash one;
    TContentHash other;
    one.AddRow("1, 'a'", 6);
    one.AddRow("2, 'b'", 6);
    other.AddRow("2, 'b'", 6);
    other.AddRow("1, 'a'", 6);
    EXPECT_EQ(one, other);
    EXPECT_EQ(one.ToHex().size(), 32);
    // Adding "2, 'b'" a second time changes the hash, so rows count as a multiset rather than a
    // set.
    other.AddRow("2, 'b'", 6);
    EXPECT_NE(one, other); // a duplicated row counts
    TContentHash pieces;
    TStreamHash stream;
    // A row streamed in pieces, then added through AddRowHash with its two 64-bit halves, equals
    // the same row given whole to AddRow.
    stream.Update("1, ", 3);
    stream.Update("'a'", 3);
    quint64 low = 0;
    quint64 high = 0;
    stream.Digest(low, high);
    pieces.AddRowHash(low, high);
    TContentHash whole;
    whole.AddRow("1, 'a'", 6);
    EXPECT_EQ(pieces, whole);
}

TEST(TManifestTest, AnIncompleteBackupSaysWhyAndWhatItLacks)
{
    TMissingParts missing;
    missing.Tables = {QStringLiteral("t3"), QStringLiteral("v\"1")};
    missing.Routines = true;
    // The line break in the reason is read back as a space, so the reason stays on one line. The
    // split gives three pieces: the reason line, the missing line, and the empty text after the
    // final line end.
    const QList<QByteArray> lines = IncompleteTail(QStringLiteral("Lost connection\nto server"), missing).split('\n');
    ASSERT_EQ(lines.size(), 3);
    QString reason;
    ASSERT_TRUE(ParseIncompleteLine(lines.at(0).chopped(1), reason));
    EXPECT_EQ(reason, QStringLiteral("Lost connection to server"));
    TMissingParts read;
    ASSERT_TRUE(ParseMissingLine(lines.at(1).chopped(1), read));
    EXPECT_EQ(read.Tables, missing.Tables);
    EXPECT_TRUE(read.Routines);
}

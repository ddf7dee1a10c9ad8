/*
 * Tests the backup-script checker. Scripts are built from sample tables with MakeBackupScript,
 * stored plain or compressed through WriteScriptFile, and judged by CheckScriptFile;
 * DescribeScriptCheck turns the resulting state and fault into words. One test cuts and flips
 * bytes at random positions in each storage form and requires that none passes as complete.
 * Another builds one damaged variant per kind of fault and checks both the state and the opening
 * words of the description. A third covers compressed damage, a missing file and a cancel flag
 * that is already set.
 */
#include "ManifestScript.h"
#include "TestPrinters.h"

#include "uScriptCheck.h"
#include "uScriptCompression.h"

#include <QBuffer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Two tables of rows in the backup's own literals, past one statement's 1024 rows, with values that
// hold quotes, backslashes, parentheses and what looks like a delimiter or a comment.
QList<TScriptTable> SampleTables()
{
    // Each row value holds an escaped quote, parentheses, a semicolon and a double dash inside
    // quotes, so a checker that split statements on ';' or stripped '--' inside strings would
    // miscount the rows.
    TScriptTable items{QStringLiteral("items"),
                       QStringLiteral("CREATE TABLE `items` (`id` int NOT NULL, `v` text)"),
                       {QStringLiteral("id"), QStringLiteral("v")},
                       {}};
    // 1030 rows is more than one statement holds, so this table's rows span more than one INSERT
    // statement.
    for (int i = 1; i <= 1030; ++i)
        items.Rows << QStringLiteral("'%1', 'it\\'s (%1); -- not a comment'").arg(i).toUtf8();
    // The table name holds a backtick, which is doubled in the definition; fault messages are
    // expected to show it single, as `we`ird`.
    TScriptTable odd{QStringLiteral("we`ird"),
                     QStringLiteral("CREATE TABLE `we``ird` (`k` int, `b` blob)"),
                     {QStringLiteral("k"), QStringLiteral("b")},
                     {}};
    // The rows are a hex literal, a NULL and a value ending in an escaped backslash, a closing
    // parenthesis and an escaped quote, so a row-end search that ignores escapes would go wrong.
    odd.Rows << "'1', 0x00FF"
             << "'2', NULL"
             << "NULL, '\\\\)\\''";
    // A table with no rows gives 1030 + 3 + 0 = 1033 rows over 3 tables, the totals the
    // description must report.
    TScriptTable empty{
        QStringLiteral("empty"), QStringLiteral("CREATE TABLE `empty` (`x` int)"), {QStringLiteral("x")}, {}};
    return {items, odd, empty};
}

// Picks the decompressor from the stored bytes' head and reads in pieces until Read returns zero
// or less; any std::exception sets AReadable false and returns whatever text came out before the
// failure.
QByteArray Decompressed(const QByteArray &AStored, bool &AReadable)
{
    QBuffer device;
    device.setData(AStored);
    device.open(QIODevice::ReadOnly);
    QByteArray text;
    AReadable = true;
    try {
        TDecompressor decompressor(CompressionOfHead(AStored), &device);
        char piece[65536];
        for (qint64 got; (got = decompressor.Read(piece, sizeof piece)) > 0;)
            text.append(piece, got);
    } catch (const std::exception &) {
        AReadable = false;
    }
    return text;
}

// A file that cannot be opened yields an empty array.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Bytes as they are: a name without .gz or .zst is written plain.
void WriteAll(const QString &AFileName, const QByteArray &ABytes)
{
    WriteScriptFile(AFileName, ABytes);
}
} // namespace

class TScriptCheckTest : public ::testing::Test
{
  protected:
    QString Path(const QString &AName) const { return Dir.filePath(AName); }
    // The default name has no compression suffix, so the text is written plain.
    TScriptCheck CheckText(const QByteArray &AText, const QString &AName = QStringLiteral("s.sql"))
    {
        WriteScriptFile(Path(AName), AText);
        return CheckScriptFile(Path(AName));
    }

    // Each test gets its own temporary directory, which QTemporaryDir removes when the fixture is
    // destroyed.
    QTemporaryDir Dir;
};

// Every cut and every single-byte change of a plain, a gzip and a zstd backup is caught.
TEST_F(TScriptCheckTest, EveryCutAndEveryChangedByteIsCaught)
{
    const QByteArray text = MakeBackupScript(SampleTables(), {1, 0, 0, 0, 0});
    // The same script is stored three ways; the file's suffix chooses how WriteScriptFile
    // compresses it.
    for (const char *name : {"b.sql", "b.sql.gz", "b.sql.zst"}) {
        const QString file = Path(QLatin1String(name));
        WriteScriptFile(file, text);
        // Cuts and changes are made to these stored bytes, so for the .gz and .zst files they hit
        // compressed data, not script text.
        const QByteArray stored = ReadAll(file);
        const TScriptCheck whole = CheckScriptFile(file);
        // ASSERT ends the test if the undamaged file already fails, since the damage checks would
        // then prove nothing.
        ASSERT_EQ(whole.State, TScriptState::Complete) << name << ": " << whole.Fault.toStdString();
        EXPECT_EQ(DescribeScriptCheck(whole), QStringLiteral("complete Vaultrix backup: 3 tables, 1,033 rows"));

        // A fixed seed repeats the same positions on every run, so a reported position can be
        // reproduced.
        QRandomGenerator random(20240611);
        const QString damaged = Path(QStringLiteral("damaged"));
        for (int i = 0; i < 300; ++i) {
            // bounded(size) returns 0 to size - 1, so every cut is shorter than the file; at 0 the
            // file is empty.
            const qsizetype at = qsizetype(random.bounded(quint32(stored.size())));
            WriteAll(damaged, stored.left(at));
            const TScriptCheck check = CheckScriptFile(damaged);
            EXPECT_NE(check.State, TScriptState::Complete) << name << " cut at " << at;
            EXPECT_FALSE(check.Fault.isEmpty()) << name << " cut at " << at;
        }
        int unchanged = 0;
        for (int i = 0; i < 100; ++i) {
            const qsizetype at = qsizetype(random.bounded(quint32(stored.size())));
            QByteArray changed = stored;
            // XOR with a value from 1 to 255 is never zero, so the chosen byte always changes.
            changed[at] = char(changed.at(at) ^ char(1 + random.bounded(255)));
            if (CompressionOfHead(stored) != TScriptCompression::None) {
                // A gzip header's time and system bytes hold no text: the script is the same.
                bool readable = false;
                // A change counts as harmless only if decompression neither throws nor alters the
                // text; such a file may rightly check as complete, so it is skipped.
                if (Decompressed(changed, readable) == text && readable) {
                    ++unchanged;
                    continue;
                }
            }
            WriteAll(damaged, changed);
            const TScriptCheck check = CheckScriptFile(damaged);
            EXPECT_NE(check.State, TScriptState::Complete) << name << " byte " << at << " changed";
        }
        // A plain file always leaves this at 0; compressed files may have only a few harmless
        // bytes out of 100 changes.
        EXPECT_LT(unchanged, 10) << name;
    }
}

TEST_F(TScriptCheckTest, EachFaultIsNamed)
{
    const QList<TScriptTable> tables = SampleTables();
    const QByteArray text = MakeBackupScript(tables);
    const qsizetype manifestAt = text.indexOf("-- Vaultrix manifest 1");
    const qsizetype firstRow = text.indexOf("('2', 'it");
    // Line numbers in messages come from counting CRLF ends; the line after the last counted end
    // is that count plus one.
    const auto linesOf = [](const QByteArray &AText) { return AText.count("\r\n"); };
    QList<TScriptTable> noManifestTables = tables;
    // The incomplete case expects the description to name table t3 and the routines and events.
    TMissingParts missing{{QStringLiteral("t3")}, true};
    QByteArray oldIncomplete = MakeBackupScript(tables, {}, &missing);
    // Truncating at the "-- missing: " line keeps only the first incomplete line, so the expected
    // description stops after the reason.
    oldIncomplete.truncate(oldIncomplete.indexOf("-- missing: "));

    QByteArray changedValue = text;
    // Turns ')' into ']' inside the odd table's third value; the row count stays 3, so only the
    // content comparison can catch it.
    changedValue.replace("NULL, '\\\\)\\''", "NULL, '\\\\]\\''");
    QByteArray lostRow = text;
    // Removes exactly the second items row, so the count drops to 1029 against the manifest's
    // 1030.
    lostRow.remove(firstRow, text.indexOf("('3', 'it") - firstRow);
    QByteArray changedDefinition = text;
    // Changes the empty table's definition; the expected fault is the general content mismatch,
    // not a row count.
    changedDefinition.replace("`x` int)", "`x` bigint)");
    QByteArray changedCount = text;
    // Raises the empty table's count in the manifest from 0 to 1, so the rows stay right and the
    // manifest is wrong.
    changedCount.replace("\"name\":\"empty\",\"rows\":0", "\"name\":\"empty\",\"rows\":1");
    QByteArray extraRows = text;
    // Inserts rows for a table `other` just before the manifest, which names only the three sample
    // tables.
    extraRows.insert(manifestAt, "INSERT INTO `other` ( `a`)\r\nVALUES ('1');\r\n");

    struct TCase
    {
        const char *Name;
        QByteArray Text;
        TScriptState State;
        QString Words;
    };
    // A cut that falls exactly between statements is NoManifest, not Damaged, because every
    // statement there ends properly and only the manifest is absent.
    const TCase cases[] = {
        {"cut inside the manifest", text.left(manifestAt + 30), TScriptState::Damaged,
         QStringLiteral("cut short after line %1").arg(linesOf(text.left(manifestAt)) + 1)},
        {"cut before the last line end", text.chopped(1), TScriptState::Damaged,
         QStringLiteral("cut short after line %1").arg(linesOf(text))},
        {"cut inside a statement", text.left(firstRow + 5), TScriptState::Damaged,
         QStringLiteral("unfinished statement: the statement that starts at line %1 does not end")
             .arg(linesOf(text.left(text.indexOf("INSERT INTO `items`"))) + 1)},
        {"cut between statements", text.left(manifestAt), TScriptState::NoManifest,
         QStringLiteral("no manifest: not a complete Vaultrix backup")},
        {"a value changed", changedValue, TScriptState::Damaged,
         QStringLiteral("changed: the rows of table `we`ird` do not match its manifest")},
        {"a row lost", lostRow, TScriptState::Damaged,
         QStringLiteral("changed: table `items` has 1029 rows, its manifest says 1030")},
        {"a definition changed", changedDefinition, TScriptState::Damaged,
         QStringLiteral("changed: the content does not match its manifest")},
        {"a manifest count changed", changedCount, TScriptState::Damaged,
         QStringLiteral("changed: table `empty` has 0 rows, its manifest says 1")},
        {"rows of a table the manifest lacks", extraRows, TScriptState::Damaged,
         QStringLiteral("changed: rows for table `other`, which its manifest does not name")},
        {"text after the last line", text + "SELECT 1;\r\n", TScriptState::Damaged,
         QStringLiteral("text after the last line: the manifest ends at line %1").arg(linesOf(text))},
        {"an open quote at the end", text.left(manifestAt) + "SELECT 'a;\r\n", TScriptState::Damaged,
         QStringLiteral("unfinished statement: the statement that starts at line %1")
             .arg(linesOf(text.left(manifestAt)) + 1)},
        {"incomplete", MakeBackupScript(tables, {}, &missing), TScriptState::Incomplete,
         QStringLiteral("incomplete: stopped because of: the backup was cancelled; it lacks the table t3 and the "
                        "routines and events")},
        {"incomplete, first line only", oldIncomplete, TScriptState::Incomplete,
         QStringLiteral("incomplete: stopped because of: the backup was cancelled")},
        {"no manifest",
         text.left(manifestAt) + "DELIMITER ;;\r\nCREATE PROCEDURE p() BEGIN SELECT 1; END;;\r\n"
                                 "DELIMITER ;\r\n",
         TScriptState::NoManifest, QStringLiteral("no manifest: not a complete Vaultrix backup")},
    };
    for (const TCase &c : cases) {
        const TScriptCheck check = CheckText(c.Text);
        EXPECT_EQ(check.State, c.State) << c.Name << ": " << check.Fault.toStdString();
        // Only the opening of the description is compared, since some descriptions go on with more
        // text after the expected words.
        EXPECT_TRUE(DescribeScriptCheck(check).startsWith(c.Words))
            << c.Name << ": " << DescribeScriptCheck(check).toStdString() << "\nexpected: " << c.Words.toStdString();
    }
}

TEST_F(TScriptCheckTest, CompressedFaultsAndUnreadableFiles)
{
    const QByteArray text = MakeBackupScript(SampleTables());
    WriteScriptFile(Path(QStringLiteral("b.sql.gz")), text);
    const QByteArray stored = ReadAll(Path(QStringLiteral("b.sql.gz")));
    // Half of the gzip bytes go under a name without a compression suffix, so the checker must
    // detect gzip from the file's head.
    WriteAll(Path(QStringLiteral("cut.bin")), stored.left(stored.size() / 2));
    TScriptCheck check = CheckScriptFile(Path(QStringLiteral("cut.bin")));
    EXPECT_EQ(check.State, TScriptState::Damaged);
    EXPECT_TRUE(check.Fault.startsWith(QLatin1String("cut short after line ")) &&
                check.Fault.endsWith(QLatin1String(": the compressed data ends early")))
        << check.Fault.toStdString();

    QByteArray damaged = stored;
    // Flipping bits in the middle of the compressed stream must be reported as damaged data, not
    // as an early end.
    damaged[stored.size() / 2] = char(damaged.at(stored.size() / 2) ^ 0x55);
    WriteAll(Path(QStringLiteral("damaged.bin")), damaged);
    check = CheckScriptFile(Path(QStringLiteral("damaged.bin")));
    EXPECT_EQ(check.State, TScriptState::Damaged);
    EXPECT_TRUE(check.Fault.startsWith(QLatin1String("compressed data damaged after line ")))
        << check.Fault.toStdString();

    // A file that does not exist is Damaged, with the read error after "cannot be read: ".
    check = CheckScriptFile(Path(QStringLiteral("missing.sql")));
    EXPECT_EQ(check.State, TScriptState::Damaged);
    EXPECT_TRUE(check.Fault.startsWith(QLatin1String("cannot be read: "))) << check.Fault.toStdString();

    // The flag is set before the check starts, so even an intact file comes back Cancelled.
    const std::atomic<bool> cancel = true;
    check = CheckScriptFile(Path(QStringLiteral("b.sql.gz")), &cancel);
    EXPECT_EQ(check.State, TScriptState::Cancelled);
}

/*
 * Tests the script reader and the statement splitter built on it. The reader cuts a file or an
 * in-memory text into lines at CR, LF and CR LF, skips one leading byte order mark, decodes UTF-8
 * or UTF-16 in either byte order, and stops at the first NUL. Line tests read each file in several
 * piece sizes and compare it to SplitScriptLines over the whole bytes and to the text rebuilt from
 * lines plus their breaks. Statement tests run each script through Split, which takes whole lines
 * through TStatementReader, and through SplitInParts, which takes parts and put-back bytes as a
 * restore does, and expect the same statements.
 */
#include "RestorerTestSupport.h"
#include "ScriptLineRule.h"
#include "TestPrinters.h"

#include "uScriptCompression.h"
#include "uScriptReader.h"
#include "uTextFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QSet>
#include <QStringEncoder>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {
// A byte literal with its NULs, without the terminating one.
template <qsizetype N> QByteArray Bytes(const char (&AText)[N])
{
    // N - 1 drops only the terminator the compiler adds, so NULs inside the literal stay:
    // Bytes("a\0b") has size 3.
    return QByteArray(AText, N - 1);
}

// The lines, and in AText the lines joined again by the breaks the reader says ended them.
QStringList ReadLines(const QString &APath, qint64 *ACount = nullptr,
                      qsizetype AChunkSize = TScriptReader::DefaultChunkSize, QString *AText = nullptr)
{
    TScriptReader reader(APath);
    reader.SetChunkSize(AChunkSize);
    // Counting reads through the text, so the Rewind below is needed before NextLine starts again
    // from the first line.
    if (ACount)
        *ACount = reader.CountLines();
    reader.Rewind();
    QStringList lines;
    QByteArray text;
    QByteArrayView line;
    while (reader.NextLine(line)) {
        lines << Utf8Text(line);
        // BreakBefore is the break that ended the previous line; the rebuilt text is compared to
        // TextOfLines, which starts with the first line, so it must be empty before the first
        // line.
        text += reader.BreakBefore();
        text += line;
    }
    if (AText)
        *AText = Utf8Text(text);
    return lines;
}

// The decoded text up to a NUL, without the break that ends it: what the lines and their breaks make.
QString TextOfLines(const QByteArray &ABytes)
{
    QString text = DecodeText(ABytes);
    // Text after a NUL is no part of any line.
    if (const qsizetype nul = text.indexOf(QChar(0)); nul >= 0)
        text.truncate(nul);
    // Only one final break is dropped, CR LF as a pair: "a\r\r\nb\n\n" gives "a\r\r\nb\n", which
    // is "a", "", "b", "" joined by CR, CR LF and LF.
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    else if (text.endsWith(QLatin1Char('\r')) || text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text;
}

QByteArray Compressed(TScriptCompression AKind, const QByteArray &AText)
{
    QByteArray bytes;
    // The sink appends every block the compressor hands out, in order, to the one buffer.
    const TCompressor::TSink sink = [&bytes](const char *AData, qsizetype ASize) { bytes.append(AData, ASize); };
    TCompressor compressor(AKind);
    compressor.Compress(AText.constData(), AText.size(), sink);
    // EndFrame goes through the same sink after the last Compress, so its output ends the returned
    // bytes.
    compressor.EndFrame(sink);
    return bytes;
}
} // namespace

TEST(TScriptReaderTest, CutsLinesByTheBreakRules)
{
    struct TCase
    {
        QByteArray Bytes;
        QStringList Lines;
    };
    // An empty line, as in "\n", which is one line with no text.
    const QString e;
    // A lone CR or LF ends a line; LF then CR is two breaks, so "a\n\rb" has an empty middle line.
    // A break at the very end adds no line. A NUL ends the text, so "\0a" has no lines. A mark
    // alone gives no line, and a cut UTF-8 sequence gives U+FFFD without swallowing the CR after
    // it.
    const TCase cases[] = {
        {Bytes(""), {}},
        {Bytes("a"), {"a"}},
        {Bytes("a\n"), {"a"}},
        {Bytes("\n"), {e}},
        {Bytes("a\r\nb\rc\nd"), {"a", "b", "c", "d"}},
        {Bytes("a\n\rb"), {"a", e, "b"}},
        {Bytes("a\r\r\nb\n\n"), {"a", e, "b", e}},
        {Bytes("a\r"), {"a"}},
        {Bytes("a\nb\0c\nd"), {"a", "b"}},
        {Bytes("a\n\0b"), {"a"}},
        {Bytes("a\r\0\nb"), {"a"}},
        {Bytes("\0a"), {}},
        {Bytes("\xEF\xBB\xBF"), {}},
        {Bytes("\xEF\xBB\xBFx;\r\n"), {"x;"}},
        {Bytes("\xFF\xFEx\0\r\0\n\0\r\0y\0"), {"x", e, "y"}},
        {Bytes("\xFE\xFF\0x\0\0\0y"), {"x"}},
        {Bytes("\xEF\xBBx\r\xC3\n"), {QStringLiteral("\uFFFD\uFFFDx"), QStringLiteral("\uFFFD")}},
        {Bytes("\xFF\xFE=\xD8\0\xDE\n\0"), {QStringLiteral("\U0001F600")}},
        {Bytes("\xFE\xFF\0a\0\r\0"), {"a", QStringLiteral("\uFFFD")}},
        // Only the first mark is skipped; a second one is text in every encoding.
        {Bytes("\xEF\xBB\xBF\xEF\xBB\xBFx"), {QStringLiteral("\uFEFFx")}},
        {Bytes("\xFF\xFE\xFF\xFEx\0"), {QStringLiteral("\uFEFFx")}},
        {Bytes("\xFE\xFF\xFE\xFF\0x"), {QStringLiteral("\uFEFFx")}},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase &tc : cases) {
        // The case's bytes in hex, so a failure shows which input it was.
        SCOPED_TRACE(tc.Bytes.toHex().toStdString());
        const QString path = WriteTestFile(dir, QStringLiteral("lines.sql"), tc.Bytes);
        // Read in pieces of every small size too, so that a piece ends at every place of the text.
        for (const qsizetype chunk :
             {TScriptReader::DefaultChunkSize, qsizetype(1), qsizetype(2), qsizetype(3), qsizetype(5)}) {
            // Starts at -1 so a count that was never written fails the check.
            qint64 count = -1;
            QString text;
            EXPECT_EQ(ReadLines(path, &count, chunk, &text), tc.Lines) << "pieces of " << chunk;
            EXPECT_EQ(count, tc.Lines.size()) << "pieces of " << chunk;
            // The lines with their own breaks must give back the decoded text up to any NUL.
            EXPECT_EQ(text, TextOfLines(tc.Bytes)) << "pieces of " << chunk;
        }
    }
}

// Random texts of several megabytes, so that breaks, CR LF pairs and multi-byte characters fall
// on every kind of boundary between the pieces the file is read in.
TEST(TScriptReaderTest, LongFilesInEveryEncodingGiveTheLinesOfTheDecodedText)
{
    // Breaks of every kind, a character outside the BMP and multi-byte UTF-8 characters, mixed at
    // random.
    const QStringList alphabet = {QStringLiteral("a"),    QStringLiteral(";"),  QStringLiteral("'"),
                                  QStringLiteral(" "),    QStringLiteral("ä"),  QStringLiteral("日"),
                                  QStringLiteral("😀"),    QStringLiteral("\r"), QStringLiteral("\n"),
                                  QStringLiteral("\r\n"), QStringLiteral("\t")};
    // A fixed seed gives the same text on every run, so a failure can be repeated.
    QRandomGenerator random(4711);
    QString text;
    // The length is in UTF-16 units, about 3 million, several times that in bytes for some
    // encodings.
    while (text.size() < 3'000'000)
        text += alphabet[random.bounded(alphabet.size())];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray utf8 = text.toUtf8();
    // The same text as plain UTF-8, UTF-8 with a mark, UTF-16 in both byte orders with a mark, cut
    // by a NUL, and with bad byte runs.
    const QByteArray inputs[] = {
        utf8,
        QByteArray("\xEF\xBB\xBF") + utf8,
        QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(text),
        QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom)(text),
        // A NUL far into the file ends it there.
        utf8.left(2'500'001) + QByteArray(1, '\0') + utf8.mid(2'500'001),
        // Bytes that are not UTF-8 never swallow a break that follows them.
        QByteArray(utf8).replace("\xC3\xA4", "\xC3\xE6\x97").replace("a", "\xF0\x9F"),
    };
    for (const QByteArray &bytes : inputs) {
        SCOPED_TRACE(bytes.left(4).toHex().toStdString());
        qint64 count = -1;
        QString joined;
        // The expectation comes from the complete bytes at once, so any fault at a piece boundary
        // shows as a difference.
        const QStringList expected = SplitScriptLines(bytes);
        // An empty result from FirstDifference is what the check expects when the lines agree.
        EXPECT_EQ(FirstDifference(ReadLines(WriteTestFile(dir, QStringLiteral("lines.sql"), bytes), &count,
                                            TScriptReader::DefaultChunkSize, &joined),
                                  expected),
                  QString());
        EXPECT_EQ(count, expected.size());
        // A plain truth check keeps a failure from printing both multi-megabyte texts.
        EXPECT_TRUE(joined == TextOfLines(bytes)) << "the breaks between the lines are not the file's";
    }
}

// Text cut off inside a character, and a surrogate pair split by the pieces the file is read in (1 MiB),
// read as the whole decoded text: a replacement character for what is cut, the pair kept whole.
TEST(TScriptReaderTest, CutCharactersAndSplitPairsReadAsTheWholeText)
{
    // The mark and 524287 two-byte units take 1,048,576 bytes, so the pair of the emoji begins
    // exactly there.
    const QString pairAcross = QString(524287, u'a') + QStringLiteral("\U0001F600b;\r\nSELECT 2;");
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        QString LastLine;
    };
    // The first four end inside a character: a UTF-8 lead byte without followers, or one lone byte
    // after UTF-16 units; each cut gives one U+FFFD at the end of the last line.
    const TCase cases[] = {
        {"UTF-8 cut in a character", Bytes("a;\r\nb3\r\"x \"CT*\xEC"), QStringLiteral("\"x \"CT*\uFFFD")},
        {"UTF-16 LE with a lone last byte", Bytes("\xFF\xFEx\0;\0\n\0y\0z"), QStringLiteral("y\uFFFD")},
        {"UTF-16 BE with a lone last byte", Bytes("\xFE\xFF\0y\0"), QStringLiteral("y\uFFFD")},
        {"UTF-16 BE of one lone byte", Bytes("\xFE\xFF#"), QStringLiteral("\uFFFD")},
        {"UTF-16 LE pair across pieces",
         QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(pairAcross),
         QStringLiteral("SELECT 2;")},
        {"UTF-16 BE pair across pieces",
         QStringEncoder(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom)(pairAcross),
         QStringLiteral("SELECT 2;")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        const QStringList lines = ReadLines(WriteTestFile(dir, QStringLiteral("cut.sql"), tc.Bytes));
        EXPECT_EQ(FirstDifference(lines, SplitScriptLines(tc.Bytes)), QString());
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.last(), tc.LastLine);
        // Only the two pair cases have a first line this long; its end shows the pair decoded as
        // one character.
        if (lines.size() > 1 && lines.first().size() > 524287) {
            EXPECT_TRUE(lines.first().endsWith(QStringLiteral("a\U0001F600b;")));
        }
    }
}

// A line of megabytes comes in parts that, with what was given back, make the line; the lines
// around it and the count stay as they are.
TEST(TScriptReaderTest, LongLinesComeInPartsThatMakeTheLine)
{
    QByteArray longLine;
    // Over 3.5 MB with no break in it, much longer than a piece.
    for (int i = 0; longLine.size() < 3500000; ++i)
        longLine += "(" + QByteArray::number(i) + ",'value " + QByteArray::number(i * 7) + "'),";
    // Four lines: the long line twice, once ended by CR LF and once ending the text with no break.
    const QByteArray text = "first\r\n" + longLine + "\r\nlast\n" + longLine + "x";
    TScriptReader reader(text);
    EXPECT_EQ(reader.CountLines(), 4);
    EXPECT_EQ(reader.TextSize(), 6 + longLine.size() + 1 + 5 + longLine.size() + 2);
    // Each pass hands back 0, 3 or 4000 bytes of every part that goes on; these must come again at
    // the front of the next part.
    for (const qsizetype putBack : {0, 3, 4000}) {
        SCOPED_TRACE(putBack);
        reader.Rewind();
        QList<QByteArray> lines;
        QByteArray current;
        int parts = 0;
        QByteArrayView part;
        bool goesOn = false;
        while (reader.NextPart(part, goesOn)) {
            ++parts;
            if (goesOn) {
                // A part must be longer than what is handed back, or nothing of it would be kept.
                ASSERT_GT(part.size(), putBack);
                current += part.first(part.size() - putBack);
                reader.PutBack(putBack);
                continue;
            }
            // A part with goesOn false ends its line; together with the kept bytes before it, it
            // makes the whole line.
            lines << current + part.toByteArray();
            current.clear();
        }
        EXPECT_EQ(lines, (QList<QByteArray>{"first", longLine, "last", longLine + "x"}));
        EXPECT_GE(parts, 8) << "the long lines came whole";
    }
}

// How far the reader got in the file as stored grows with the lines, never past the file's size,
// and reaches it at the end, for every way a script is stored.
TEST(TScriptReaderTest, BytesReadFollowTheLinesToTheStoredSize)
{
    // A fixed seed keeps the statements the same on every run.
    QRandomGenerator random(815);
    QByteArray text;
    for (int i = 0; text.size() < 2'000'000; ++i)
        text += "INSERT INTO t VALUES (" + QByteArray::number(random.generate()) + ",'" +
                QByteArray::number(random.generate64(), 36) + (i % 3 == 0 ? "');\r\n" : "');\n");
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        bool InMemory = false;
    };
    // Stored size is the size of the bytes as written, so for gzip and zstd it is the compressed
    // size, not the script's.
    const TCase cases[] = {
        {"plain", text},
        {"in memory", text, true},
        {"UTF-8 with a mark", QByteArray(Utf8Bom) + text},
        {"UTF-16", QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom)(QString::fromUtf8(text))},
        {"gzip", Compressed(TScriptCompression::Gzip, text)},
        {"zstd", Compressed(TScriptCompression::Zstd, text)},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        std::unique_ptr<TScriptReader> reader;
        if (tc.InMemory)
            reader = std::make_unique<TScriptReader>(tc.Bytes);
        else
            reader = std::make_unique<TScriptReader>(WriteTestFile(dir, QStringLiteral("progress.sql"), tc.Bytes));
        // Pieces of 100,000 bytes split the 2 MB text into many reads, so BytesRead moves in steps
        // that can be checked.
        reader->SetChunkSize(100'000);
        EXPECT_EQ(reader->StoredSize(), tc.Bytes.size());
        QSet<qint64> seen;
        qint64 last = reader->BytesRead();
        QByteArrayView line;
        while (reader->NextLine(line)) {
            const qint64 now = reader->BytesRead();
            // Progress never goes back and never passes the stored size.
            ASSERT_GE(now, last);
            ASSERT_LE(now, reader->StoredSize());
            seen.insert(now);
            last = now;
        }
        EXPECT_EQ(reader->BytesRead(), reader->StoredSize());
        // Fewer than five different values would mean the count moved only in a few large jumps.
        EXPECT_GE(seen.size(), 5) << "the bytes read came in too few steps to follow";
    }
}

TEST(TScriptReaderTest, MissingFileThrowsTheSystemMessage)
{
    try {
        // Opening in the constructor throws std::runtime_error for a path that does not exist; its
        // message must not be empty.
        TScriptReader reader(QStringLiteral("/nonexistent/folder/x.sql"));
        FAIL() << "a missing file must throw";
    } catch (const std::runtime_error &error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
    }
}

namespace {
struct TSplitResult
{
    QStringList Statements; // each as "end line: text"
    bool Unfinished = false;
    // The line where the unfinished statement starts, or -1 when the script ends between
    // statements.
    qint64 UnfinishedLine = -1;
    // The line index holding the first NUL, or -1 when the reader met none.
    qint64 NulLine = -1;
};

TSplitResult Split(const QByteArray &AScript)
{
    // An in-memory script; the statement reader takes its lines in order.
    TScriptReader script(AScript);
    TStatementReader reader(script);
    TSplitResult result;
    QByteArray statement;
    qint64 line = -1;
    // Each statement comes with the index of the line that ends it, counted from 0, as "0: SELECT
    // 1" for a first line.
    while (reader.Next(statement, line))
        result.Statements << QString::number(line) + QStringLiteral(": ") + QString::fromUtf8(statement);
    // The splitter's unfinished state is read only once Next has returned false.
    result.Unfinished = reader.Splitter().Unfinished();
    result.UnfinishedLine = result.Unfinished ? reader.Splitter().UnfinishedLine() : -1;
    result.NulLine = script.HitNul() ? script.NulLine() : -1;
    return result;
}

// The same, read as a restore reads: the reader, in pieces of APartSize bytes, hands a line longer
// than a piece over in parts, and the bytes a part did not take come again in front of the next.
TSplitResult SplitInParts(const QByteArray &AScript, qsizetype APartSize)
{
    TScriptReader script(AScript);
    script.SetChunkSize(APartSize);
    TStatementSplitter splitter;
    TSplitResult result;
    // The statement's size and its too-long flag are not needed here.
    const auto collect = [&result](QByteArrayView AText, qint64 ALine, qint64, bool) {
        result.Statements << QString::number(ALine) + QStringLiteral(": ") + QString::fromUtf8(AText);
    };
    QByteArrayView part;
    bool continued = false;
    bool goesOn = false;
    // The index grows only when a line ends, so every part of one long line has the same line
    // index.
    for (qint64 index = 0; script.NextPart(part, goesOn);) {
        // AddPart returns how many bytes of the part it took; continued says this part carries on
        // the line of the part before.
        const qsizetype taken = splitter.AddPart(part, index, continued, goesOn, collect, script.BreakBefore());
        continued = goesOn;
        if (goesOn)
            script.PutBack(part.size() - taken);
        else
            ++index;
    }
    result.Unfinished = splitter.Unfinished();
    result.UnfinishedLine = result.Unfinished ? splitter.UnfinishedLine() : -1;
    result.NulLine = script.HitNul() ? script.NulLine() : -1;
    return result;
}
} // namespace

// The stock client's rules for where a statement ends, on scripts of a few lines each.
TEST(TStatementSplitterTest, CutsStatementsAsTheStockClientDoes)
{
    struct TCase
    {
        const char *Name;
        QByteArray Script;
        QStringList Statements;
        qint64 UnfinishedLine = -1;
        qint64 NulLine = -1;
    };
    const TCase cases[] = {
        {"plain", "SELECT 1;", {"0: SELECT 1"}},
        {"several on a line", "SELECT 1; SELECT 2;SELECT 3;", {"0: SELECT 1", "0: SELECT 2", "0: SELECT 3"}},
        {"across lines", "SELECT\n  1\n;\nSELECT 2;", {"2: SELECT\n  1\n", "3: SELECT 2"}},
        {"delimiter inside single quotes", "SELECT 'a;b';", {"0: SELECT 'a;b'"}},
        {"delimiter inside double quotes", "SELECT \"a;b\";", {"0: SELECT \"a;b\""}},
        {"delimiter inside backticks", "SELECT `a;b`;", {"0: SELECT `a;b`"}},
        {"doubled quotes",
         "SELECT 'it''s;', \"say \"\";\"\"\", `x``;`;",
         {"0: SELECT 'it''s;', \"say \"\";\"\"\", `x``;`"}},
        {"backslash escapes", "SELECT 'a\\';b', \"c\\\";d\";", {"0: SELECT 'a\\';b', \"c\\\";d\""}},
        {"backslash does not escape in backticks", "SELECT `a\\`;", {"0: SELECT `a\\`"}},
        {"quote across lines",
         "INSERT INTO t VALUES ('a;\nb;\n');\nSELECT 1;",
         {"2: INSERT INTO t VALUES ('a;\nb;\n')", "3: SELECT 1"}},
        {"name with a break and a statement",
         "CREATE TABLE `e;\nCREATE TABLE pwned (i int);\nx` (i int);",
         {"2: CREATE TABLE `e;\nCREATE TABLE pwned (i int);\nx` (i int)"}},
        {"dash comment", "SELECT 1 -- no; end\n;", {"1: SELECT 1 -- no; end\n"}},
        {"dash without blank is code", "SELECT 1--1;", {"0: SELECT 1--1"}},
        {"hash comment", "SELECT 1 # no; end\n, 2;", {"1: SELECT 1 # no; end\n, 2"}},
        {"block comment", "SELECT /* a; b\n c; */ 1;", {"1: SELECT /* a; b\n c; */ 1"}},
        {"executable comments are code",
         "/*!40101 SET NAMES utf8mb4 */;\n/*M!100101 SET x=1 */;",
         {"0: /*!40101 SET NAMES utf8mb4 */", "1: /*M!100101 SET x=1 */"}},
        {"comments before a statement are dropped", "-- head;\n# more\n/* x; */ SELECT 1;", {"2: SELECT 1"}},
        {"comment-only text", "-- only;\n/* a */\n# b\n  \n", {}},
        {"lone delimiters", ";\n ; ;\nSELECT 1;", {"2: SELECT 1"}},
        {"DELIMITER changes",
         "DELIMITER ;;\nCREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN\n  SET @a = 1;\nEND ;;\n"
         "delimiter $$\nSELECT 1; SELECT 2$$\nDelimiter //\nSELECT 3//\nDELIMITER ;\nSELECT 4;",
         {"3: CREATE TRIGGER t BEFORE INSERT ON x FOR EACH ROW BEGIN\n  SET @a = 1;\nEND ", "5: SELECT 1; SELECT 2",
          "7: SELECT 3", "9: SELECT 4"}},
        {"DELIMITER lines and a long delimiter",
         "  delimiter   'end of it'  \nSELECT 1 end of it\nDELIMITER ;\n\t DELIMITER  \nSELECT 2;",
         {"1: SELECT 1 ", "4: SELECT 2"}},
        {"DELIMITER with empty quotes", "DELIMITER \"\"xy 1;\nSELECT 1\"\"xy", {"1: SELECT 1"}},
        {"delimiter over comment starts",
         "DELIMITER //\nSELECT 1 //\nSELECT '//' //",
         {"1: SELECT 1 ", "2: SELECT '//' "}},
        {"unfinished at the end", "SELECT 1;\n\nSELECT\n2", {"0: SELECT 1"}, 2},
        {"open quote at the end", "SELECT 1;\nSELECT 'a;\n", {"0: SELECT 1"}, 1},
        {"open comment at the end", "SELECT 1;\n/* a;\n", {"0: SELECT 1"}, 1},
        {"NUL ends the text", Bytes("SELECT 1;\nSELECT 2;\0SELECT 3;"), {"0: SELECT 1", "1: SELECT 2"}, -1, 1},
        {"NUL inside a statement", Bytes("SELECT 1;\nSELECT\0 3;"), {"0: SELECT 1"}, 1, 1},
        {"NUL after a break", Bytes("SELECT 1;\n\0SELECT 3;"), {"0: SELECT 1"}, -1, 1},
        // Statements hold the file's own breaks; each of CR, LF and CR LF counts one line.
        {"breaks in single quotes",
         "INSERT INTO t VALUES ('a\rb\nc\r\nd');\r\nSELECT 1;",
         {"3: INSERT INTO t VALUES ('a\rb\nc\r\nd')", "4: SELECT 1"}},
        {"breaks in double quotes", "SELECT \"x\r\n\ry\n\r\";", {"4: SELECT \"x\r\n\ry\n\r\""}},
        {"breaks in names", "CREATE TABLE `a\rb` (`c\r\nd` INT);\r", {"2: CREATE TABLE `a\rb` (`c\r\nd` INT)"}},
        {"breaks in a block comment", "SELECT /* x\r\ny\rz */ 1;", {"2: SELECT /* x\r\ny\rz */ 1"}},
        {"escaped CR LF", "SELECT 'a\\\r\nb;';", {"1: SELECT 'a\\\r\nb;'"}},
        {"breaks between code lines",
         "\r\n\r/* c */\r\nSELECT\r\n  1\r,\n  2\r\n;\r\nSELECT 3;",
         {"7: SELECT\r\n  1\r,\n  2\r\n", "8: SELECT 3"}},
        {"a CR ends line comments", "SELECT 1 -- c;\r, 2 # d;\r\n;", {"2: SELECT 1 -- c;\r, 2 # d;\r\n"}},
        {"DELIMITER lines ended by CR",
         "DELIMITER ;;\rSELECT 1;;\r\nDELIMITER ;\rSELECT 'a\rb';",
         {"1: SELECT 1", "4: SELECT 'a\rb'"}},
    };
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Name);
        const TSplitResult result = Split(tc.Script);
        EXPECT_EQ(result.Statements, tc.Statements);
        EXPECT_EQ(result.UnfinishedLine, tc.UnfinishedLine);
        EXPECT_EQ(result.NulLine, tc.NulLine);
        // Cut anywhere, long lines give the same statements, also read out of a compressed file.
        for (const QByteArray &script : {tc.Script, Compressed(TScriptCompression::Gzip, tc.Script),
                                         Compressed(TScriptCompression::Zstd, tc.Script)}) {
            SCOPED_TRACE(script.left(2).toHex().toStdString());
            for (const qsizetype partSize : {1, 2, 3, 5, 8, 11}) {
                SCOPED_TRACE(partSize);
                const TSplitResult parts = SplitInParts(script, partSize);
                EXPECT_EQ(parts.Statements, tc.Statements);
                EXPECT_EQ(parts.UnfinishedLine, tc.UnfinishedLine);
            }
        }
    }
}

// A statement longer than the limit is counted whole but held only up to the limit.
TEST(TStatementSplitterTest, LongStatementIsCountedNotHeld)
{
    TStatementSplitter splitter;
    // Only the first 100 bytes of a statement are held; its size counts all of it.
    splitter.SetLimit(100);
    QList<qint64> sizes;
    QList<bool> tooLong;
    qsizetype held = 0;
    const auto collect = [&](QByteArrayView AText, qint64, qint64 ASize, bool ATooLong) {
        held = qMax(held, AText.size());
        sizes << ASize;
        tooLong << ATooLong;
    };
    const QByteArray chunk(60, 'x');
    splitter.AddLine("SELECT '" + chunk, 0, collect);
    for (int i = 1; i < 10; ++i)
        splitter.AddLine(chunk, i, collect);
    splitter.AddLine("';SELECT 1;", 10, collect);
    EXPECT_EQ(sizes, (QList<qint64>{8 + 60 + 9 * 61 + 2, 8}));
    EXPECT_EQ(tooLong, (QList<bool>{true, false}));
    // No text handed out was longer than the limit, though the first statement was 619 bytes.
    EXPECT_LE(held, 100);
    EXPECT_FALSE(splitter.Unfinished());
}

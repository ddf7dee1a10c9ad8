#include "RestorerTestSupport.h"
#include "TestPrinters.h"

#include "uScriptReader.h"
#include "uTextFile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QStringEncoder>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A byte literal with its NULs, without the terminating one.
template <qsizetype N> QByteArray Bytes(const char (&AText)[N])
{
    return QByteArray(AText, N - 1);
}

QStringList ReadLines(const QString &APath, qint64 *ACount = nullptr)
{
    TScriptReader reader(APath);
    if (ACount)
        *ACount = reader.CountLines();
    reader.Rewind();
    QStringList lines;
    QByteArrayView line;
    while (reader.NextLine(line))
        lines << QString::fromUtf8(line);
    return lines;
}

// The line rules applied to the whole decoded text at once, the plain way.
QStringList SplitWhole(const QByteArray &ABytes)
{
    QString text = DecodeText(ABytes);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            line += c;
            continue;
        }
        lines << line;
        line.clear();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}
} // namespace

TEST(TScriptReaderTest, CutsLinesByTheBreakRules)
{
    struct TCase
    {
        QByteArray Bytes;
        QStringList Lines;
    };
    const QString e;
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
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const TCase &tc : cases) {
        SCOPED_TRACE(tc.Bytes.toHex().toStdString());
        qint64 count = -1;
        EXPECT_EQ(ReadLines(WriteTestFile(dir, QStringLiteral("lines.sql"), tc.Bytes), &count), tc.Lines);
        EXPECT_EQ(count, tc.Lines.size());
    }
}

// Random texts of several megabytes, so that breaks, CR LF pairs and multi-byte characters fall
// on every kind of boundary between the pieces the file is read in.
TEST(TScriptReaderTest, LongFilesInEveryEncodingGiveTheLinesOfTheDecodedText)
{
    const QStringList alphabet = {QStringLiteral("a"),    QStringLiteral(";"),  QStringLiteral("'"),
                                  QStringLiteral(" "),    QStringLiteral("ä"),  QStringLiteral("日"),
                                  QStringLiteral("😀"),    QStringLiteral("\r"), QStringLiteral("\n"),
                                  QStringLiteral("\r\n"), QStringLiteral("\t")};
    QRandomGenerator random(4711);
    QString text;
    while (text.size() < 3'000'000)
        text += alphabet[random.bounded(alphabet.size())];
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray utf8 = text.toUtf8();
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
        const QStringList expected = SplitWhole(bytes);
        EXPECT_EQ(FirstDifference(ReadLines(WriteTestFile(dir, QStringLiteral("lines.sql"), bytes), &count), expected),
                  QString());
        EXPECT_EQ(count, expected.size());
    }
}

TEST(TScriptReaderTest, MissingFileThrowsTheSystemMessage)
{
    try {
        TScriptReader reader(QStringLiteral("/nonexistent/folder/x.sql"));
        FAIL() << "a missing file must throw";
    } catch (const std::runtime_error &error) {
        EXPECT_FALSE(QString::fromUtf8(error.what()).isEmpty());
    }
}

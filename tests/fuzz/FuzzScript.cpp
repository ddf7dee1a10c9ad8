// The restore script reader: the lines it cuts against the line rules applied to the whole decoded
// text, and the statements it yields against the text they came from. Needs no server.

#include "FuzzCheck.h"
#include "ScriptLineRule.h"

#include "uScriptCompression.h"
#include "uScriptReader.h"

#include <QList>

namespace {
struct TStatement
{
    QByteArray Text;
    QByteArray Delimiter; // the one that ended it
    qint64 EndLine;
    qint64 Size;
    bool TooLong;
};

// A limit small enough that the fuzzer's statements pass it often.
constexpr qint64 SmallLimit = 24;

QList<TStatement> Split(TScriptReader &AReader, qint64 ALimit, bool &AUnfinished, qint64 &AUnfinishedLine)
{
    AReader.Rewind();
    TStatementSplitter splitter;
    splitter.SetLimit(ALimit);
    QList<TStatement> statements;
    const auto keep = [&](QByteArrayView AText, qint64 ALine, qint64 ASize, bool ATooLong) {
        statements.append({AText.toByteArray(), splitter.Delimiter(), ALine, ASize, ATooLong});
    };
    QByteArrayView line;
    for (qint64 index = 0; AReader.NextLine(line); ++index)
        splitter.AddLine(line, index, keep, AReader.BreakBefore());
    AUnfinished = splitter.Unfinished();
    AUnfinishedLine = splitter.UnfinishedLine();
    return statements;
}

// The same by parts of lines, as the restore reads: the splitter takes what it can of a part and
// the reader gives the rest again in front of the next one.
QList<TStatement> SplitParts(TScriptReader &AReader)
{
    AReader.Rewind();
    TStatementSplitter splitter;
    QList<TStatement> statements;
    const auto keep = [&](QByteArrayView AText, qint64 ALine, qint64 ASize, bool ATooLong) {
        statements.append({AText.toByteArray(), splitter.Delimiter(), ALine, ASize, ATooLong});
    };
    QByteArrayView part;
    bool continued = false;
    bool goesOn = false;
    for (qint64 index = 0; AReader.NextPart(part, goesOn);) {
        const qsizetype taken = splitter.AddPart(part, index, continued, goesOn, keep, AReader.BreakBefore());
        FUZZ_CHECK(taken >= 0 && taken <= part.size());
        continued = goesOn;
        if (goesOn)
            AReader.PutBack(part.size() - taken);
        else
            ++index;
    }
    return statements;
}

bool IsBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n' || AChar == '\f' || AChar == '\v';
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes = FuzzBytes(AData, ASize);
    // A compressed script is the compressed target's; its text comes here as plain bytes.
    if (CompressionOfHead(bytes) != TScriptCompression::None)
        return 0;
    TScriptReader reader(bytes);
    // Pieces of 1 to 61 bytes, so that a piece's end falls at every place of the input in turn.
    reader.SetChunkSize(1 + static_cast<qsizetype>(ASize % 61));

    // The lines, as the rule cuts the decoded text.
    const QStringList expected = SplitScriptLines(bytes);
    const qint64 count = reader.CountLines();
    FUZZ_CHECK(count == expected.size());
    reader.Rewind();
    QByteArray text; // the lines joined by their own breaks, as the statements join them
    QByteArrayView line;
    qint64 bytesRead = reader.BytesRead();
    for (qsizetype i = 0; reader.NextLine(line); ++i) {
        // Bytes that are not UTF-8 pass through as they are, so compare the texts they decode to.
        FUZZ_CHECK(i < expected.size() && Utf8Text(line) == ThroughUtf8(expected[i]));
        FUZZ_CHECK((i == 0) == reader.BreakBefore().isEmpty());
        text += reader.BreakBefore();
        text += line;
        FUZZ_CHECK(reader.BytesRead() >= bytesRead && reader.BytesRead() <= reader.StoredSize());
        bytesRead = reader.BytesRead();
    }
    FUZZ_CHECK(reader.StoredSize() == bytes.size() && (reader.HitNul() || reader.BytesRead() == bytes.size()));

    // Every statement, with the delimiter that ended it, stands in the text after the one before.
    bool unfinished = false;
    qint64 unfinishedLine = 0;
    const QList<TStatement> statements = Split(reader, -1, unfinished, unfinishedLine);
    qsizetype from = 0;
    qint64 lastLine = 0;
    for (const TStatement &statement : statements) {
        FUZZ_CHECK(!statement.Text.isEmpty() && !IsBlank(statement.Text.front()) && !statement.TooLong);
        FUZZ_CHECK(statement.Size == statement.Text.size());
        const qsizetype at = text.indexOf(statement.Text + statement.Delimiter, from);
        FUZZ_CHECK(at >= 0);
        from = at + statement.Text.size() + statement.Delimiter.size();
        FUZZ_CHECK(statement.EndLine >= lastLine && statement.EndLine < count);
        lastLine = statement.EndLine;
    }
    FUZZ_CHECK(!unfinished || (unfinishedLine >= lastLine && unfinishedLine < count));

    // The pull reader yields the same statements.
    TScriptReader again(bytes);
    again.SetChunkSize(4096);
    TStatementReader pull(again);
    QByteArray pulled;
    qint64 endLine = 0;
    for (const TStatement &statement : statements) {
        FUZZ_CHECK(pull.Next(pulled, endLine));
        FUZZ_CHECK(pulled == statement.Text && endLine == statement.EndLine);
    }
    FUZZ_CHECK(!pull.Next(pulled, endLine));

    // Lines in parts give the same statements on the same lines.
    const QList<TStatement> parts = SplitParts(reader);
    FUZZ_CHECK(parts.size() == statements.size());
    for (qsizetype i = 0; i < parts.size(); ++i)
        FUZZ_CHECK(parts[i].Text == statements[i].Text && parts[i].EndLine == statements[i].EndLine);

    // Under a limit the same statements come, the long ones counted and cut, never more than the limit held.
    bool limitedUnfinished = false;
    qint64 limitedLine = 0;
    const QList<TStatement> limited = Split(reader, SmallLimit, limitedUnfinished, limitedLine);
    FUZZ_CHECK(limited.size() == statements.size() && limitedUnfinished == unfinished);
    for (qsizetype i = 0; i < limited.size(); ++i) {
        const TStatement &full = statements[i];
        const TStatement &cut = limited[i];
        FUZZ_CHECK(cut.Size == full.Size && cut.EndLine == full.EndLine && cut.TooLong == (full.Size > SmallLimit));
        FUZZ_CHECK(cut.TooLong ? cut.Text.size() <= SmallLimit && full.Text.startsWith(cut.Text)
                               : cut.Text == full.Text);
    }
    return 0;
}

#include "uStatementSplitter.h"

#include "uScriptReader.h"
#include "uSqlTokens.h"

#include <cstring>
#include <utility>

namespace {
// The statement buffer keeps up to this much between statements.
constexpr qsizetype PendingKeep = 16 << 20;
// A line's start held back to tell whether it is a DELIMITER line; past this it is decided as it stands.
constexpr qsizetype MaxCommandWait = 16 << 20;
// Byte masks for looking at eight bytes at once.
constexpr quint64 Ones = 0x0101010101010101ULL;
constexpr quint64 Highs = 0x8080808080808080ULL;

bool HasByte(quint64 AWord, quint64 APattern)
{
    const quint64 x = AWord ^ APattern;
    return ((x - Ones) & ~x & Highs) != 0;
}

// The first closing quote or backslash at or after AFrom, or AEnd; eight bytes at a time, since
// most of a data script is quoted values.
qsizetype FindQuoteEnd(const char *AData, qsizetype AFrom, qsizetype AEnd, char AQuote)
{
    const quint64 quote = Ones * static_cast<unsigned char>(AQuote);
    const quint64 backslash = Ones * static_cast<unsigned char>('\\');
    qsizetype i = AFrom;
    for (; i + 8 <= AEnd; i += 8) {
        quint64 word;
        std::memcpy(&word, AData + i, sizeof word);
        if (HasByte(word, quote) || HasByte(word, backslash))
            break;
    }
    while (i < AEnd && AData[i] != AQuote && AData[i] != '\\')
        ++i;
    return i;
}

} // namespace

TStatementSplitter::TStatementSplitter()
{
    SetDelimiter(QByteArrayLiteral(";"));
}

void TStatementSplitter::SetDelimiter(const QByteArray &ADelimiter)
{
    FDelimiter = ADelimiter;
    // Where the code state must stop: quotes, the starts of comments and the delimiter's first byte.
    FCodeStops.fill(false);
    for (const char c : {'\'', '"', '`', '#', '-', '/', ADelimiter.at(0)})
        FCodeStops[static_cast<unsigned char>(c)] = true;
}

bool TStatementSplitter::TakeDelimiterCommand(QByteArrayView AText)
{
    qsizetype i = 0;
    while (i < AText.size() && IsSqlBlank(AText[i]))
        ++i;
    constexpr qsizetype WordSize = 9;
    if (AText.size() - i <= WordSize || qstrnicmp(AText.data() + i, "delimiter", WordSize) != 0 ||
        !IsSqlBlank(AText[i + WordSize]))
        return false;
    i += WordSize;
    while (i < AText.size() && IsSqlBlank(AText[i]))
        ++i;
    qsizetype end = i;
    if (end < AText.size() && (AText[end] == '\'' || AText[end] == '"' || AText[end] == '`')) {
        // A quoted delimiter, as the stock client takes it.
        const char quote = AText[end];
        const qsizetype close = AText.indexOf(quote, end + 1);
        if (close > end + 1) {
            SetDelimiter(QByteArray(AText.data() + end + 1, close - end - 1));
            return true;
        }
    }
    while (end < AText.size() && !IsSqlBlank(AText[end]))
        ++end;
    // A DELIMITER line without a delimiter changes nothing, and it is no statement either.
    if (end > i)
        SetDelimiter(QByteArray(AText.data() + i, end - i));
    return true;
}

bool TStatementSplitter::MayBeDelimiterCommand(QByteArrayView AStart)
{
    qsizetype i = 0;
    while (i < AStart.size() && IsSqlBlank(AStart[i]))
        ++i;
    constexpr qsizetype WordSize = 9;
    const qsizetype rest = AStart.size() - i;
    if (rest <= WordSize)
        return qstrnicmp(AStart.data() + i, "delimiter", rest) == 0;
    if (qstrnicmp(AStart.data() + i, "delimiter", WordSize) != 0 || !IsSqlBlank(AStart[i + WordSize]))
        return false;
    i += WordSize;
    while (i < AStart.size() && IsSqlBlank(AStart[i]))
        ++i;
    // Undecided until the delimiter is followed by a blank (or, quoted, closed).
    if (i == AStart.size())
        return true;
    const char first = AStart[i];
    if (first == '\'' || first == '"' || first == '`') {
        // Empty quotes are no quoted delimiter: then the delimiter runs to a blank, as unquoted.
        const qsizetype close = AStart.indexOf(first, i + 1);
        if (close < 0)
            return true;
        if (close > i + 1)
            return false;
    }
    while (i < AStart.size() && !IsSqlBlank(AStart[i]))
        ++i;
    return i == AStart.size();
}

void TStatementSplitter::Keep(const char *AData, qsizetype ASize)
{
    // Past the limit the statement is only counted: it will not be run, and memory stays bounded.
    if (FLimit < 0 || FPendingSize + ASize <= FLimit)
        FPending.append(AData, ASize);
    FPendingSize += ASize;
}

QByteArray TStatementSplitter::TakeStatement(QByteArrayView AStatement)
{
    if (FPending.capacity() <= PendingKeep || AStatement.data() != FPending.constData() ||
        AStatement.size() != FPending.size())
        return AStatement.toByteArray();
    return std::exchange(FPending, QByteArray());
}

void TStatementSplitter::Emit(const char *AData, qsizetype ASize, qint64 ALine, const TOnStatement &AOnStatement)
{
    const qint64 size = FPendingSize + ASize;
    const bool tooLong = FLimit >= 0 && size > FLimit;
    if (FPending.isEmpty() || tooLong) {
        // Most statements are one line: they go straight from the reader's buffer.
        AOnStatement(tooLong ? QByteArrayView(FPending) : QByteArrayView(AData, ASize), ALine, size, tooLong);
    } else {
        FPending.append(AData, ASize);
        AOnStatement(QByteArrayView(FPending), ALine, size, false);
    }
    // A huge statement's block is given back, so memory follows the statements of the moment.
    if (FPending.capacity() > PendingKeep)
        FPending = QByteArray();
    else
        FPending.resize(0);
    FPendingSize = 0;
    FHasCode = false;
}

void TStatementSplitter::AddLine(QByteArrayView AText, qint64 AIndex, const TOnStatement &AOnStatement,
                                 QByteArrayView ABreakBefore)
{
    AddPart(AText, AIndex, false, false, AOnStatement, ABreakBefore);
}

qsizetype TStatementSplitter::AddPart(QByteArrayView AText, qint64 AIndex, bool AContinued, bool AGoesOn,
                                      const TOnStatement &AOnStatement, QByteArrayView ABreakBefore)
{
    if (!AContinued)
        FLineStarted = false;
    if (!FLineStarted) {
        qsizetype taken = 0;
        if (TakeDelimiterLine(AText, AGoesOn, taken))
            return taken;
        FLineStarted = true;
        if (FHasCode)
            Keep(ABreakBefore.data(), ABreakBefore.size());
    }
    const qsizetype n = AText.size();
    // Every decision at a byte looks at most this far ahead ("/*M!", "-- ", the delimiter); of a
    // part that the line goes on after, only the bytes that far from its end are taken.
    const qsizetype end = AGoesOn ? qMax<qsizetype>(0, n - qMax<qsizetype>(4, FDelimiter.size())) : n;
    // From: the start of the part of the line that belongs to the statement.
    TPart part{AText.data(), n, end, FHasCode ? 0 : n, AIndex, AOnStatement};
    qsizetype i = 0;
    while (i < end) {
        switch (FState) {
        case TState::Code: i = StepInCode(part, i); break;
        case TState::LineComment: i = n; break;
        case TState::Single:
        case TState::Double: i = StepInString(part, i); break;
        case TState::Back: i = StepInName(part, i); break;
        case TState::Block: i = StepInBlockComment(part, i, AGoesOn); break;
        }
    }
    const qsizetype taken = qMin(i, n);
    if (!AGoesOn && FState == TState::LineComment)
        FState = TState::Code;
    if (FHasCode && part.From < taken)
        Keep(part.Data + part.From, taken - part.From);
    return taken;
}

bool TStatementSplitter::TakeDelimiterLine(QByteArrayView AText, bool AGoesOn, qsizetype &ATaken)
{
    if (FState != TState::Code || FHasCode)
        return false;
    // A line's first part may end inside "DELIMITER xx": wait for more before deciding.
    if (AGoesOn && AText.size() < MaxCommandWait && MayBeDelimiterCommand(AText)) {
        ATaken = 0;
        return true;
    }
    if (!TakeDelimiterCommand(AText))
        return false;
    // The rest of a DELIMITER line too long for one part is no statement either.
    FLineStarted = AGoesOn;
    if (AGoesOn)
        FState = TState::LineComment;
    ATaken = AText.size();
    return true;
}

qsizetype TStatementSplitter::StepInCode(TPart &APart, qsizetype AIndex)
{
    const char *p = APart.Data;
    const qsizetype n = APart.Size;
    const qsizetype end = APart.End;
    qsizetype i = AIndex;
    if (!FHasCode) {
        while (i < end && IsSqlBlank(p[i]))
            ++i;
    } else {
        while (i < end && !FCodeStops[static_cast<unsigned char>(p[i])])
            ++i;
    }
    if (i == end)
        return i;
    const char c = p[i];
    const qsizetype delimiterSize = FDelimiter.size();
    if (c == FDelimiter[0] && n - i >= delimiterSize &&
        std::memcmp(p + i, FDelimiter.constData(), delimiterSize) == 0) {
        // An empty statement (a lone delimiter) is not sent.
        if (FHasCode)
            Emit(p + APart.From, i - APart.From, APart.Line, APart.OnStatement);
        i += delimiterSize;
        APart.From = n;
        return i;
    }
    if (c == '#' || (c == '-' && i + 1 < n && p[i + 1] == '-' &&
                     (i + 2 == n || IsSqlBlank(p[i + 2]) || static_cast<unsigned char>(p[i + 2]) < 32))) {
        // The comment runs to the end of the line, which may be in a later part.
        FState = TState::LineComment;
        return i;
    }
    if (c == '/' && i + 1 < n && p[i + 1] == '*') {
        const bool executable = (i + 2 < n && p[i + 2] == '!') || (i + 3 < n && p[i + 2] == 'M' && p[i + 3] == '!');
        if (!executable) {
            if (!FHasCode)
                FStartLine = APart.Line;
            FState = TState::Block;
            i += 2;
            return i;
        }
    }
    if (!FHasCode) {
        FHasCode = true;
        FStartLine = APart.Line;
        APart.From = i;
    }
    if (c == '\'')
        FState = TState::Single;
    else if (c == '"')
        FState = TState::Double;
    else if (c == '`')
        FState = TState::Back;
    ++i;
    return i;
}

qsizetype TStatementSplitter::StepInString(const TPart &APart, qsizetype AIndex)
{
    const char quote = FState == TState::Single ? '\'' : '"';
    const qsizetype i = FindQuoteEnd(APart.Data, AIndex, APart.End, quote);
    if (i == APart.End)
        return i;
    // The escaped byte may be a break, which is not on this line: then it is the one between this
    // line and the next.
    if (APart.Data[i] == '\\')
        return i + 2;
    // A doubled quote closes and opens again, which comes to the same.
    FState = TState::Code;
    return i + 1;
}

qsizetype TStatementSplitter::StepInName(const TPart &APart, qsizetype AIndex)
{
    const void *close = std::memchr(APart.Data + AIndex, '`', static_cast<size_t>(APart.End - AIndex));
    if (!close)
        return APart.End;
    FState = TState::Code;
    return static_cast<const char *>(close) - APart.Data + 1;
}

qsizetype TStatementSplitter::StepInBlockComment(const TPart &APart, qsizetype AIndex, bool AGoesOn)
{
    const char *p = APart.Data;
    const qsizetype n = APart.Size;
    qsizetype i = AIndex;
    while (i + 1 < n && i < APart.End && !(p[i] == '*' && p[i + 1] == '/'))
        ++i;
    if (i + 1 >= n || i >= APart.End)
        return AGoesOn ? i : n;
    FState = TState::Code;
    return i + 2;
}

bool TStatementReader::Next(QByteArray &AStatement, qint64 &AEndLine)
{
    QByteArrayView line;
    while (FReady.isEmpty()) {
        if (!FScript.NextLine(line))
            return false;
        FSplitter.AddLine(
            line, FLine++,
            [this](QByteArrayView AText, qint64 ALine, qint64, bool) {
                FReady.append({AText.toByteArray(), ALine});
            },
            FScript.BreakBefore());
    }
    const auto next = FReady.takeFirst();
    AStatement = next.first;
    AEndLine = next.second;
    return true;
}

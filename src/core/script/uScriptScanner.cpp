#include "uScriptScanner.h"

#include "uSqlTokens.h"

#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {
// How far the scanner looks ahead for a whole DELIMITER or note line or an INSERT's table name; a
// longer one is read as ordinary text, so what is carried to the next buffer stays small.
constexpr qsizetype Lookahead = qsizetype(1) << 16;
// A manifest has a line per table; a text of nothing but such lines is no backup.
constexpr qsizetype MaxNotes = qsizetype(1) << 20;
constexpr char InsertHead[] = "INSERT INTO `";
constexpr qsizetype InsertHeadSize = sizeof InsertHead - 1;
const QByteArrayView NotePrefixes[] = {
    "-- Vaultrix ", "-- table: ", "-- objects: ", "-- body: ", "-- INCOMPLETE:", "-- missing: "};

// The first of two bytes at or after AFrom, or AEnd; sixteen bytes at a time where the processor
// allows, since most of a data script is quoted values.
qsizetype FindEither(const char *AData, qsizetype AFrom, qsizetype AEnd, char AOne, char AOther)
{
    qsizetype i = AFrom;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(AOne);
    const __m128i other = _mm_set1_epi8(AOther);
    for (; i + 16 <= AEnd; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AData + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, one), _mm_cmpeq_epi8(v, other)));
        if (mask != 0)
            return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    while (i < AEnd && AData[i] != AOne && AData[i] != AOther)
        ++i;
    return i;
}

// Line breaks as the script reader counts them: CR, LF, and CR LF as one. APrevCr carries a CR
// that ended the text before, whose LF would belong to it.
qint64 CountBreaks(const char *AData, qsizetype ASize, bool &APrevCr)
{
    qint64 count = 0;
    qsizetype i = 0;
    bool prevCr = APrevCr;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    for (; i + 16 <= ASize; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(AData + i));
        const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, cr)));
        if ((lfs | crs) == 0) {
            prevCr = false;
            continue;
        }
        count += __builtin_popcount(lfs) + __builtin_popcount(crs) - __builtin_popcount(crs & (lfs >> 1)) -
                 ((prevCr && (lfs & 1U)) ? 1 : 0);
        prevCr = (crs & 0x8000U) != 0;
    }
#endif
    for (; i < ASize; ++i) {
        const char c = AData[i];
        if (c == '\n')
            count += prevCr ? 0 : 1;
        else if (c == '\r')
            ++count;
        prevCr = c == '\r';
    }
    APrevCr = prevCr;
    return count;
}
} // namespace

void TScriptScanner::SetDelimiter(const QByteArray &ADelimiter)
{
    FDelimiter = ADelimiter;
    std::memset(FStops, 0, sizeof FStops);
    for (const char c : {'\'', '"', '`', '#', '-', '/', '(', ')', ADelimiter.at(0)})
        FStops[static_cast<unsigned char>(c)] = true;
    FStopsReady = true;
}

qsizetype TScriptScanner::LineEnd(const char *AData, qsizetype AFrom, qsizetype AEnd)
{
    const qsizetype limit = qMin(AEnd, AFrom + Lookahead);
    const qsizetype end = FindEither(AData, AFrom, limit, '\r', '\n');
    return end < limit || limit == AEnd ? end : -1;
}

void TScriptScanner::CountTo(const char *AData, qsizetype AIndex)
{
    FLines += CountBreaks(AData + FLineCursor, AIndex - FLineCursor, FPrevCr);
    FLineCursor = AIndex;
}

qint64 TScriptScanner::LinesWith(const char *AData, qsizetype ASize) const
{
    bool prevCr = FPrevCr;
    return FLines + CountBreaks(AData, ASize, prevCr);
}

void TScriptScanner::StartStatement(const char *AData, qsizetype AIndex)
{
    CountTo(AData, AIndex);
    FStartLine = FLines + 1;
    FHasCode = true;
    FLineClean = false;
}

void TScriptScanner::EndStatement()
{
    FHasCode = false;
    FInsert = nullptr;
    FDepth = 0;
    FInRow = false;
    FColumnsNext = false;
}

void TScriptScanner::EndRow(const char *AData, qsizetype AIndex)
{
    if (FRowStreamed) {
        FRowHash.Update(AData + FRowStart, AIndex - FRowStart);
        quint64 low = 0;
        quint64 high = 0;
        FRowHash.Digest(low, high);
        FInsert->Hash.AddRowHash(low, high);
        FRowStreamed = false;
    } else {
        FInsert->Hash.AddRow(AData + FRowStart, AIndex - FRowStart);
    }
    ++FInsert->Rows;
    ++FRows;
    FInRow = false;
}

qsizetype TScriptScanner::Leave(const char *AData, qsizetype ATaken)
{
    // A row that goes on in the next buffer is hashed as it goes: a huge value is never held.
    if (FInRow) {
        if (!FRowStreamed) {
            FRowHash.Reset();
            FRowStreamed = true;
        }
        FRowHash.Update(AData + FRowStart, ATaken - FRowStart);
        FRowStart = 0;
    }
    CountTo(AData, ATaken);
    FLineCursor = 0;
    FBase += ATaken;
    return ATaken;
}

// A "DELIMITER xx" line between statements sets the delimiter and is no statement, as in the stock client.
TScriptScanner::TLook TScriptScanner::LookAtDelimiterLine(const char *AData, qsizetype &AIndex, qsizetype AEnd,
                                                          bool AFinal)
{
    constexpr qsizetype WordSize = 9;
    const qsizetype rest = AEnd - AIndex;
    if (qstrnicmp(AData + AIndex, "delimiter", qMin(rest, WordSize)) != 0)
        return TLook::Nothing;
    if (rest <= WordSize)
        return AFinal ? TLook::Nothing : TLook::NeedMore;
    const char after = AData[AIndex + WordSize];
    if (after != ' ' && after != '\t' && after != '\f' && after != '\v')
        return TLook::Nothing;
    const qsizetype end = LineEnd(AData, AIndex, AEnd);
    if (end < 0)
        return TLook::Nothing;
    if (end == AEnd && !AFinal)
        return TLook::NeedMore;
    qsizetype i = AIndex + WordSize;
    while (i < end && IsSqlBlank(AData[i]))
        ++i;
    qsizetype stop = i;
    QByteArray delimiter;
    if (stop < end && (AData[stop] == '\'' || AData[stop] == '"' || AData[stop] == '`')) {
        const char *close =
            static_cast<const char *>(std::memchr(AData + stop + 1, AData[stop], size_t(end - stop - 1)));
        if (close && close > AData + stop + 1)
            delimiter = QByteArray(AData + stop + 1, close - AData - stop - 1);
    }
    if (delimiter.isEmpty()) {
        while (stop < end && !IsSqlBlank(AData[stop]))
            ++stop;
        delimiter = QByteArray(AData + i, stop - i);
    }
    if (!delimiter.isEmpty())
        SetDelimiter(delimiter);
    FLineClean = false;
    AIndex = end;
    return TLook::Taken;
}

// A comment line that may belong to a manifest or to an incomplete backup's last lines.
TScriptScanner::TLook TScriptScanner::LookAtNoteLine(const char *AData, qsizetype AIndex, qsizetype AEnd, bool AFinal)
{
    const qsizetype rest = AEnd - AIndex;
    bool could = false;
    bool is = false;
    for (const QByteArrayView prefix : NotePrefixes) {
        const qsizetype size = qMin(rest, prefix.size());
        if (std::memcmp(AData + AIndex, prefix.data(), size_t(size)) == 0) {
            could = true;
            is = is || size == prefix.size();
        }
    }
    if (!is)
        return could && !AFinal ? TLook::NeedMore : TLook::Nothing;
    const qsizetype end = LineEnd(AData, AIndex, AEnd);
    if (end < 0)
        return TLook::Nothing;
    // Whether a CR is followed by its LF is known only once the next byte is there.
    if (!AFinal && (end == AEnd || (AData[end] == '\r' && end + 1 == AEnd)))
        return TLook::NeedMore;
    if (FNotes.size() >= MaxNotes) {
        FTooManyNotes = true;
        return TLook::Nothing;
    }
    CountTo(AData, AIndex);
    TNoteLine note;
    note.Text = QByteArray(AData + AIndex, end - AIndex);
    note.Line = FLines + 1;
    note.Start = FBase + AIndex;
    note.CrLf = end + 1 < AEnd && AData[end] == '\r' && AData[end + 1] == '\n';
    note.End = FBase + end + (end == AEnd ? 0 : note.CrLf ? 2 : 1);
    FNotes.append(note);
    return TLook::Nothing;
}

// An INSERT statement in the backup's own form: its rows are counted and hashed for its table.
TScriptScanner::TLook TScriptScanner::LookAtInsert(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal)
{
    const qsizetype rest = AEnd - AIndex;
    if (std::memcmp(AData + AIndex, InsertHead, size_t(qMin(rest, InsertHeadSize))) != 0)
        return TLook::Nothing;
    if (rest < InsertHeadSize)
        return AFinal ? TLook::Nothing : TLook::NeedMore;
    // Short of the lookahead only because the buffer ends: more text settles it.
    const qsizetype limit = qMin(AEnd, AIndex + Lookahead);
    const TLook undecided = AFinal || limit < AEnd ? TLook::Nothing : TLook::NeedMore;
    QByteArray name;
    qsizetype i = AIndex + InsertHeadSize;
    for (;;) {
        const char *found = static_cast<const char *>(std::memchr(AData + i, '`', size_t(limit - i)));
        if (!found || found + 1 >= AData + limit)
            return undecided;
        const qsizetype close = found - AData;
        name.append(AData + i, close - i);
        i = close + 1;
        if (AData[i] != '`')
            break;
        name.append('`'); // a doubled backtick stands for one
        ++i;
    }
    qsizetype next = i;
    while (next < limit && IsSqlBlank(AData[next]))
        ++next;
    if (next == limit && undecided == TLook::NeedMore)
        return TLook::NeedMore;
    StartStatement(AData, AIndex);
    FInsert = &FTables[name];
    FDepth = 0;
    FInRow = false;
    FColumnsNext = next < limit && AData[next] == '(';
    AIndex = i;
    return TLook::Taken;
}

// Each step below moves AIndex on and returns false when the bytes end where the next ones are
// needed to tell what comes (the buffer is then left at AIndex).
qsizetype TScriptScanner::Scan(const char *AData, qsizetype ASize, bool AFinal)
{
    if (!FStopsReady)
        SetDelimiter(FDelimiter);
    FLineCursor = 0;
    qsizetype i = 0;
    while (i < ASize) {
        bool goesOn = true;
        switch (FState) {
        case TState::Code: goesOn = StepInCode(AData, i, ASize, AFinal); break;
        case TState::Single:
        case TState::Double: goesOn = StepInString(AData, i, ASize, AFinal); break;
        case TState::Back: StepInName(AData, i, ASize); break;
        case TState::Block: goesOn = StepInBlockComment(AData, i, ASize, AFinal); break;
        case TState::LineComment:
            i = FindEither(AData, i, ASize, '\r', '\n');
            if (i < ASize)
                FState = TState::Code;
            break;
        }
        if (!goesOn)
            return Leave(AData, i);
    }
    return Leave(AData, ASize);
}

inline bool TScriptScanner::StepInCode(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal)
{
    if (!FHasCode) {
        const TLook look = LookAtLineStart(AData, AIndex, AEnd, AFinal);
        if (look != TLook::Nothing || AIndex == AEnd)
            return look != TLook::NeedMore;
    } else {
        // A local index: the bytes read may alias one in memory, which would be stored at every byte.
        qsizetype i = AIndex;
        while (i < AEnd && !FStops[static_cast<unsigned char>(AData[i])])
            ++i;
        AIndex = i;
        if (i == AEnd)
            return true;
    }
    const char c = AData[AIndex];
    const qsizetype rest = AEnd - AIndex;
    if (c == FDelimiter.at(0)) {
        if (rest < FDelimiter.size() && !AFinal)
            return false;
        if (rest >= FDelimiter.size() &&
            std::memcmp(AData + AIndex, FDelimiter.constData(), size_t(FDelimiter.size())) == 0) {
            if (FHasCode)
                EndStatement();
            FLineClean = false;
            AIndex += FDelimiter.size();
            return true;
        }
    }
    if (c == '-' || c == '/' || c == '#') {
        const TLook look = LookAtComment(AData, AIndex, AEnd, AFinal);
        if (look != TLook::Nothing)
            return look != TLook::NeedMore;
    }
    if (!FHasCode) {
        const TLook look = LookAtInsert(AData, AIndex, AEnd, AFinal);
        if (look != TLook::Nothing)
            return look != TLook::NeedMore;
        StartStatement(AData, AIndex);
    }
    StepOverCode(AData, AIndex);
    return true;
}

// Blanks before a statement, and a DELIMITER line or a note line where a line starts.
TScriptScanner::TLook TScriptScanner::LookAtLineStart(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal)
{
    qsizetype i = AIndex;
    for (; i < AEnd && IsSqlBlank(AData[i]); ++i)
        if (AData[i] == '\n' || AData[i] == '\r')
            FLineClean = true;
    AIndex = i;
    if (AIndex == AEnd || !FLineClean || !(AData[AIndex] == 'd' || AData[AIndex] == 'D' || AData[AIndex] == '-'))
        return TLook::Nothing;
    return AData[AIndex] == '-' ? LookAtNoteLine(AData, AIndex, AEnd, AFinal)
                                : LookAtDelimiterLine(AData, AIndex, AEnd, AFinal);
}

TScriptScanner::TLook TScriptScanner::LookAtComment(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal)
{
    const char c = AData[AIndex];
    const qsizetype rest = AEnd - AIndex;
    if (c == '#') {
        FState = TState::LineComment;
        ++AIndex;
        return TLook::Taken;
    }
    // "-- " and "/*M!" are told from code by up to four bytes.
    if (rest < 4 && !AFinal)
        return TLook::NeedMore;
    if (c == '-' && rest >= 2 && AData[AIndex + 1] == '-' &&
        (rest == 2 || IsSqlBlank(AData[AIndex + 2]) || static_cast<unsigned char>(AData[AIndex + 2]) < 32)) {
        FState = TState::LineComment;
        AIndex += 2;
        return TLook::Taken;
    }
    if (c == '/' && rest >= 2 && AData[AIndex + 1] == '*' && !(rest >= 3 && AData[AIndex + 2] == '!') &&
        !(rest >= 4 && AData[AIndex + 2] == 'M' && AData[AIndex + 3] == '!')) {
        if (!FHasCode) {
            CountTo(AData, AIndex);
            FStartLine = FLines + 1;
            FLineClean = false;
        }
        FState = TState::Block;
        AIndex += 2;
        return TLook::Taken;
    }
    return TLook::Nothing;
}

// A byte of a statement's code: a quote opens a string or name, and the brackets of an INSERT's
// values mark its rows.
inline void TScriptScanner::StepOverCode(const char *AData, qsizetype &AIndex)
{
    const char c = AData[AIndex];
    if (c == '\'') {
        FState = TState::Single;
    } else if (c == '"') {
        FState = TState::Double;
    } else if (c == '`') {
        FState = TState::Back;
    } else if (FInsert && c == '(') {
        if (FDepth++ == 0) {
            FInRow = !FColumnsNext;
            FColumnsNext = false;
            FRowStart = AIndex + 1;
            FRowStreamed = false;
        }
    } else if (FInsert && c == ')' && FDepth > 0) {
        if (--FDepth == 0 && FInRow)
            EndRow(AData, AIndex);
    }
    ++AIndex;
}

inline bool TScriptScanner::StepInString(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal)
{
    AIndex = FindEither(AData, AIndex, AEnd, FState == TState::Single ? '\'' : '"', '\\');
    if (AIndex == AEnd)
        return true;
    if (AData[AIndex] == '\\') {
        if (AIndex + 1 == AEnd && !AFinal)
            return false;
        AIndex = qMin(AIndex + 2, AEnd);
        return true;
    }
    // A doubled quote closes and opens again, which comes to the same.
    FState = TState::Code;
    ++AIndex;
    return true;
}

inline void TScriptScanner::StepInName(const char *AData, qsizetype &AIndex, qsizetype AEnd)
{
    const void *close = std::memchr(AData + AIndex, '`', size_t(AEnd - AIndex));
    if (!close) {
        AIndex = AEnd;
        return;
    }
    AIndex = static_cast<const char *>(close) - AData + 1;
    FState = TState::Code;
}

inline bool TScriptScanner::StepInBlockComment(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal)
{
    const void *star = std::memchr(AData + AIndex, '*', size_t(AEnd - AIndex));
    if (!star) {
        AIndex = AEnd;
        return true;
    }
    AIndex = static_cast<const char *>(star) - AData;
    if (AIndex + 1 == AEnd) {
        if (!AFinal)
            return false;
        AIndex = AEnd;
    } else if (AData[AIndex + 1] == '/') {
        AIndex += 2;
        FState = TState::Code;
    } else {
        ++AIndex;
    }
    return true;
}

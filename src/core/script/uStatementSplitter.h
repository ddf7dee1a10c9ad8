#pragma once

#include "uSqlText.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

#include <array>
#include <functional>

class TScriptReader;

// Cuts the lines of a script into statements by the rules of the stock mariadb client. A statement
// ends at the current delimiter wherever it stands, but not inside '...' or "..." (backslash
// escapes, doubled quotes), `...` (doubled backticks), a "-- " or "#" comment to the end of the
// line, or a /* */ comment; /*! */ and /*M! */ are code. A line "DELIMITER xx" (any case, between
// statements) sets the delimiter and is not a statement. Statements go out without their
// delimiter, from their first code byte on, lines joined by the breaks that stood between them in
// the file, so that a CR in a value or a name arrives as written; text of blanks and comments only
// goes nowhere. Needs no server, so anything may feed it raw bytes.
class TStatementSplitter
{
  public:
    // One statement: its bytes (valid only during the call), the 0-based index of the line on which
    // it ended, its length in bytes, and whether it was longer than the limit (then the bytes are
    // only its beginning and it must not be run).
    using TOnStatement = std::function<void(QByteArrayView AStatement, qint64 AEndLine, qint64 ASize, bool ATooLong)>;

    TStatementSplitter();
    // Statements longer than this are counted but not held, so memory stays bounded.
    void SetLimit(qint64 ALimit) { FLimit = ALimit; }
    qint64 Limit() const { return FLimit; }
    // Feeds the line of 0-based index AIndex, without its break; ABreakBefore is the break that
    // ended the line before it (TScriptReader::BreakBefore), which joins the two in a statement.
    void AddLine(QByteArrayView AText, qint64 AIndex, const TOnStatement &AOnStatement,
                 QByteArrayView ABreakBefore = "\n");
    // Feeds a part of that line (TScriptReader::NextPart): AContinued when a part of it came before,
    // AGoesOn when more of it follows. Gives how many bytes it took; the rest must come again in
    // front of the next part (TScriptReader::PutBack), as they may start a delimiter or a comment.
    qsizetype AddPart(QByteArrayView AText, qint64 AIndex, bool AContinued, bool AGoesOn,
                      const TOnStatement &AOnStatement, QByteArrayView ABreakBefore = "\n");
    // After the last line: whether text remains that is more than blanks and comments (an
    // unfinished statement, an open quote or comment), and the 0-based line where it starts.
    bool Unfinished() const { return FHasCode || (FState != TState::Code && FState != TState::LineComment); }
    qint64 UnfinishedLine() const { return FStartLine; }
    // The statement just handed to the callback as a text of its own. A huge one gathered in the
    // splitter's buffer, which would be given back after it anyway, changes hands without a copy;
    // anything else is copied. Only from inside the callback.
    QByteArray TakeStatement(QByteArrayView AStatement);
    const QByteArray &Delimiter() const { return FDelimiter; }

  private:
    using TState = TSqlLexState;

    // The part of a line being split, and the start in it of the statement's text.
    struct TPart
    {
        const char *Data;
        qsizetype Size;
        // Where the bytes taken from this part end.
        qsizetype End;
        qsizetype From;
        qint64 Line;
        const TOnStatement &OnStatement;
    };

    void SetDelimiter(const QByteArray &ADelimiter);
    // A DELIMITER command at a line's start, taken whole (or none of the line yet, while it may
    // still become one); false when the line is not one.
    bool TakeDelimiterLine(QByteArrayView AText, bool AGoesOn, qsizetype &ATaken);
    bool TakeDelimiterCommand(QByteArrayView ALine);
    // The steps of a split in each state, from AIndex to the index they return. By value, not by
    // reference: the loops read bytes, which may alias an index in memory, and would store it at
    // every byte.
    qsizetype StepInCode(TPart &APart, qsizetype AIndex);
    qsizetype StepInString(const TPart &APart, qsizetype AIndex);
    qsizetype StepInName(const TPart &APart, qsizetype AIndex);
    qsizetype StepInBlockComment(const TPart &APart, qsizetype AIndex, bool AGoesOn);
    // Whether the start of a line may yet turn out a DELIMITER line once more of it is seen.
    static bool MayBeDelimiterCommand(QByteArrayView AStart);
    void Keep(const char *AData, qsizetype ASize);
    void Emit(const char *AData, qsizetype ASize, qint64 ALine, const TOnStatement &AOnStatement);

    TState FState = TState::Code;
    bool FHasCode = false;
    bool FLineStarted = false; // whether a part of the current line was taken
    qint64 FStartLine = 0;
    QByteArray FDelimiter;
    std::array<bool, 256> FCodeStops{};
    QByteArray FPending;
    qint64 FPendingSize = 0;
    qint64 FLimit = -1;
};

// Pulls statements out of a script reader one at a time; the shape a fuzz target or a tool wants.
class TStatementReader
{
  public:
    explicit TStatementReader(TScriptReader &AScript) : FScript(AScript) {}
    // The next statement and the 0-based index of the line it ended on; false at the end of the text.
    bool Next(QByteArray &AStatement, qint64 &AEndLine);
    const TStatementSplitter &Splitter() const { return FSplitter; }

  private:
    TScriptReader &FScript;
    TStatementSplitter FSplitter;
    qint64 FLine = 0;
    QList<QPair<QByteArray, qint64>> FReady;
};

#pragma once

#include "uManifest.h"
#include "uSqlText.h"

#include <QByteArray>
#include <QHash>
#include <QList>

// One pass over a script's text that a check needs and nothing more: where statements start and
// end (quotes, comments and DELIMITER lines as the stock client reads them), the rows of each
// INSERT statement with the hash of each row's text between its parentheses, and the comment lines
// a backup ends with. Far cheaper than cutting statements out for a restore: nothing is copied, and
// quoted text is stepped over sixteen bytes at a time.
class TScriptScanner
{
  public:
    // The rows of one table read from its INSERT statements.
    struct TTableSum
    {
        qint64 Rows = 0;
        TContentHash Hash;
    };
    // A comment line that stood alone between statements and looked like a manifest's or an
    // incomplete backup's: its text without its break, 1-based line, and where it starts and where
    // the text after its break starts, in bytes from the file's first.
    struct TNoteLine
    {
        QByteArray Text;
        qint64 Line = 0;
        qint64 Start = 0;
        qint64 End = 0;
        bool CrLf = false;
    };

    // The first scan starts at this offset of the text (after a byte-order mark).
    explicit TScriptScanner(qint64 ABase = 0) : FBase(ABase) {}

    // Scans AData; gives how many bytes were taken. The rest (a few bytes, at most a long line's
    // worth) must come again at the front of the next call, with more text after it. AFinal: no more
    // text follows; then everything is taken.
    qsizetype Scan(const char *AData, qsizetype ASize, bool AFinal);
    // The lines of the text taken so far plus AData, which is not taken.
    qint64 LinesWith(const char *AData, qsizetype ASize) const;

    // Complete lines of the text taken (a break closes one).
    qint64 Lines() const { return FLines; }
    qint64 Rows() const { return FRows; }
    // Whether the text ends inside a statement, a quote or a comment, and the line it starts on.
    bool Unfinished() const { return FHasCode || (FState != TState::Code && FState != TState::LineComment); }
    qint64 UnfinishedLine() const { return FStartLine; }
    const QHash<QByteArray, TTableSum> &Tables() const { return FTables; }
    const QList<TNoteLine> &Notes() const { return FNotes; }
    // Whether more note lines came than are kept.
    bool TooManyNotes() const { return FTooManyNotes; }

  private:
    using TState = TSqlLexState;
    // What a look at a line's or statement's start found.
    enum class TLook
    {
        Nothing,
        Taken,
        NeedMore
    };

    // The break of the line that starts at AFrom, or -1 when it is past the lookahead limit; AEnd
    // when the text ends first.
    static qsizetype LineEnd(const char *AData, qsizetype AFrom, qsizetype AEnd);
    TLook LookAtDelimiterLine(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    TLook LookAtNoteLine(const char *AData, qsizetype AIndex, qsizetype AEnd, bool AFinal);
    TLook LookAtInsert(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    TLook LookAtLineStart(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    TLook LookAtComment(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    // The steps of a scan in each state; false where the bytes end too soon to tell. Inlined into
    // the loop, which runs them at nearly every byte that is not plain code.
    [[gnu::always_inline]] bool StepInCode(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    [[gnu::always_inline]] void StepOverCode(const char *AData, qsizetype &AIndex);
    [[gnu::always_inline]] bool StepInString(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    [[gnu::always_inline]] void StepInName(const char *AData, qsizetype &AIndex, qsizetype AEnd);
    [[gnu::always_inline]] bool StepInBlockComment(const char *AData, qsizetype &AIndex, qsizetype AEnd, bool AFinal);
    void StartStatement(const char *AData, qsizetype AIndex);
    void EndStatement();
    void EndRow(const char *AData, qsizetype AIndex);
    // Counts the lines up to AIndex of the buffer being scanned.
    void CountTo(const char *AData, qsizetype AIndex);
    // Leaves the buffer at ATaken: what a row has so far goes into its running hash.
    qsizetype Leave(const char *AData, qsizetype ATaken);
    void SetDelimiter(const QByteArray &ADelimiter);

    TState FState = TState::Code;
    bool FHasCode = false;
    // No text on the current line yet: a DELIMITER line or a note line may start here.
    bool FLineClean = true;
    qint64 FStartLine = 0;
    QByteArray FDelimiter = QByteArrayLiteral(";");
    bool FStops[256] = {};
    // Offset in the text of the buffer's first byte.
    qint64 FBase;
    qint64 FLines = 0;
    qsizetype FLineCursor = 0;
    bool FPrevCr = false;
    qint64 FRows = 0;
    // The INSERT statement being read: its table, the parenthesis depth, whether the next group is
    // its column list and where the row being read starts.
    TTableSum *FInsert = nullptr;
    int FDepth = 0;
    bool FColumnsNext = false;
    bool FInRow = false;
    qsizetype FRowStart = 0;
    bool FRowStreamed = false;
    TStreamHash FRowHash;
    QHash<QByteArray, TTableSum> FTables;
    QList<TNoteLine> FNotes;
    bool FTooManyNotes = false;
    bool FStopsReady = false;
};

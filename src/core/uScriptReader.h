#pragma once

#include "uScriptCompression.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <array>
#include <functional>
#include <memory>
#include <optional>

// Cuts a script file into lines without holding it whole, handing every line over as UTF-8.
// The encoding follows the byte-order mark: EF BB BF or none is UTF-8, FF FE and FE FF are
// UTF-16 LE and BE. A line ends at CR, LF or CR LF (LF CR is two breaks); the first NUL ends the
// text, and a break at the very end adds no empty line. A gzip or zstd file is read through its
// decompressor, known by its first bytes; a damaged or cut one throws with a message that says so. CR, LF and NUL are
// single bytes in UTF-8 and never part of a longer sequence, so cutting the bytes gives the lines of the decoded text.
class TScriptReader
{
  public:
    // Opens the file for reading; throws std::runtime_error with the system's message.
    explicit TScriptReader(const QString &AFileName);
    // Reads the bytes of a script held in memory by the same rules.
    explicit TScriptReader(const QByteArray &ABytes);
    TScriptReader(const TScriptReader &) = delete;
    TScriptReader &operator=(const TScriptReader &) = delete;

    // Large enough that reading costs nothing next to the server, small enough to keep memory flat.
    static constexpr qsizetype DefaultChunkSize = 1 << 20;
    // The size of the pieces the file is read in; tests use small ones to put a piece's end everywhere.
    void SetChunkSize(qsizetype ASize) { FChunkSize = qMax<qsizetype>(ASize, 1); }
    // Goes back to the first line.
    void Rewind();
    // The next line without its break, valid until the next call; false after the last line.
    bool NextLine(QByteArrayView &ALine);
    // The same in parts: a line longer than the reader's chunk comes in several, all but the last
    // with AGoesOn set, so that memory stays bounded whatever the line's length.
    bool NextPart(QByteArrayView &APart, bool &AGoesOn);
    // Gives the last ASize bytes of a part that goes on again, in front of the next part.
    void PutBack(qsizetype ASize);
    // How far into the file as stored the reader has read, and the file's size as stored.
    qint64 BytesRead() const { return FDevice->pos(); }
    qint64 StoredSize() const { return FDevice->size(); }
    // Reads to the end and gives the number of lines; leaves the reader at the end.
    qint64 CountLines();
    // The bytes of UTF-8 text CountLines saw, a break counted as one byte.
    qint64 TextSize() const { return FTextSize; }
    // Whether the text was ended by a NUL, and the 0-based index of the line that holds it; known
    // once NextLine has returned false.
    bool HitNul() const { return FNulLine >= 0; }
    qint64 NulLine() const { return FNulLine; }

  private:
    bool Next(QByteArrayView &ALine, bool AParts, bool &AGoesOn);
    bool Fill();
    // The next bytes of the file, decompressed when it is compressed.
    qint64 ReadRaw(char *AData, qint64 ASize);

    QFile FFile;
    QBuffer FMemory;
    QIODevice *FDevice;
    qsizetype FChunkSize = DefaultChunkSize;
    qint64 FLinesDone = 0;
    qint64 FNulLine = -1;
    std::optional<QStringDecoder> FDecoder;
    QString FHighSurrogate; // the first half of a pair that the last piece ended in
    qint64 FDecodedBytes = 0;
    std::unique_ptr<TDecompressor> FDecompressor;
    // The first text bytes after the byte-order mark, read while looking for it.
    QByteArray FHead;
    qint64 FTextSize = 0;
    QByteArray FRaw;
    QByteArray FBuffer;
    qsizetype FPos = 0;
    qsizetype FScan = 0;
    bool FAtEnd = false;
    bool FSkipLf = false;
    // Whether bytes were read since the last part went out, and whether a part of the line did.
    bool FFilled = false;
    bool FInLine = false;
};

// Cuts the lines of a script into statements by the rules of the stock mariadb client. A statement
// ends at the current delimiter wherever it stands, but not inside '...' or "..." (backslash
// escapes, doubled quotes), `...` (doubled backticks), a "-- " or "#" comment to the end of the
// line, or a /* */ comment; /*! */ and /*M! */ are code. A line "DELIMITER xx" (any case, between
// statements) sets the delimiter and is not a statement. Statements go out without their
// delimiter, from their first code byte on, lines joined by a line feed; text of blanks and
// comments only goes nowhere. Needs no server, so anything may feed it raw bytes.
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
    // Feeds the line of 0-based index AIndex, without its break.
    void AddLine(QByteArrayView AText, qint64 AIndex, const TOnStatement &AOnStatement);
    // Feeds a part of that line (TScriptReader::NextPart): AContinued when a part of it came before,
    // AGoesOn when more of it follows. Gives how many bytes it took; the rest must come again in
    // front of the next part (TScriptReader::PutBack), as they may start a delimiter or a comment.
    qsizetype AddPart(QByteArrayView AText, qint64 AIndex, bool AContinued, bool AGoesOn,
                      const TOnStatement &AOnStatement);
    // After the last line: whether text remains that is more than blanks and comments (an
    // unfinished statement, an open quote or comment), and the 0-based line where it starts.
    bool Unfinished() const { return FHasCode || (FState != TState::Code && FState != TState::LineComment); }
    qint64 UnfinishedLine() const { return FStartLine; }
    const QByteArray &Delimiter() const { return FDelimiter; }

  private:
    enum class TState
    {
        Code,
        Single,
        Double,
        Back,
        Block,
        LineComment
    };

    void SetDelimiter(const QByteArray &ADelimiter);
    bool TakeDelimiterCommand(QByteArrayView ALine);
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

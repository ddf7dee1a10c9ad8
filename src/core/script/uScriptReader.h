#pragma once

#include "uScriptCompression.h"
#include "uStatementSplitter.h"

#include <QBuffer>
#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <QStringDecoder>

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
    // The text as it is read, in pieces that end anywhere, for a look through the whole of it that
    // needs no lines; Rewind before reading lines again.
    bool NextText(QByteArrayView &AText);
    // Gives the last ASize bytes of a part that goes on again, in front of the next part.
    void PutBack(qsizetype ASize);
    // The break that ended the line before the one the last line or part belongs to, as the file has
    // it ("\n", "\r" or "\r\n"); empty on the first line. A CR's LF is known only once it was read.
    QByteArrayView BreakBefore() const { return FBreakBefore; }
    // How far into the file as stored the reader has got, for a progress that needs no counting pass.
    // Of plain UTF-8 text, the end of what it handed out (less what was put back); of compressed or
    // UTF-16 text, what it took from the file, ahead of the lines by up to a chunk.
    qint64 BytesRead() const;
    // The size of the file as stored (compressed for a gzip or zstd file), or of the script in memory.
    qint64 StoredSize() const { return FStoredSize; }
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
    qint64 FStoredSize = 0;
    QByteArray FRaw;
    QByteArray FBuffer;
    QByteArrayView FBreakBefore;
    QByteArrayView FLastBreak; // the break of the last line that ended
    qsizetype FPos = 0;
    qsizetype FScan = 0;
    bool FAtEnd = false;
    bool FSkipLf = false;
    // Whether bytes were read since the last part went out, and whether a part of the line did.
    bool FFilled = false;
    bool FInLine = false;
};

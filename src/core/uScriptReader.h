#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QStringDecoder>

#include <optional>

// Cuts a script file into lines without holding it whole, handing every line over as UTF-8.
// The encoding follows the byte-order mark: EF BB BF or none is UTF-8, FF FE and FE FF are
// UTF-16 LE and BE. A line ends at CR, LF or CR LF (LF CR is two breaks); the first NUL ends the
// text, and a break at the very end adds no empty line. CR, LF and NUL are single bytes in UTF-8
// and never part of a longer sequence, so cutting the bytes gives the lines of the decoded text.
class TScriptReader
{
  public:
    // Opens the file for reading; throws std::runtime_error with the system's message.
    explicit TScriptReader(const QString &AFileName);
    TScriptReader(const TScriptReader &) = delete;
    TScriptReader &operator=(const TScriptReader &) = delete;

    // Goes back to the first line.
    void Rewind();
    // The next line without its break, valid until the next call; false after the last line.
    bool NextLine(QByteArrayView &ALine);
    // Reads to the end and gives the number of lines; leaves the reader at the end.
    qint64 CountLines();

  private:
    bool Fill();

    QFile FFile;
    std::optional<QStringDecoder> FDecoder;
    QByteArray FRaw;
    QByteArray FBuffer;
    qsizetype FPos = 0;
    qsizetype FScan = 0;
    bool FAtEnd = false;
    bool FSkipLf = false;
};

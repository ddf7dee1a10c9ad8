#pragma once

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>

class QIODevice;

// How a script file is stored: as text, or as one or more gzip members or zstd frames of it.
enum class TScriptCompression
{
    None,
    Gzip,
    Zstd
};

// The storage a backup's file name asks for: ".gz" and ".zst" (any case) compress, anything else is text.
TScriptCompression CompressionForName(const QString &AFileName);
// The storage a script's first bytes show: 1F 8B is gzip, 28 B5 2F FD is zstd, anything else is text.
TScriptCompression CompressionOfHead(QByteArrayView AHead);

// Compresses a stream of bytes into the writer given with each call. EndFrame closes the current
// gzip member or zstd frame, so that the output so far is a whole file that may be cut back to and
// continued: concatenated members and frames read back as one text.
class TCompressor
{
  public:
    using TSink = std::function<void(const char *AData, qsizetype ASize)>;

    explicit TCompressor(TScriptCompression AKind);
    ~TCompressor();
    TCompressor(const TCompressor &) = delete;
    TCompressor &operator=(const TCompressor &) = delete;

    void Compress(const char *AData, qsizetype ASize, const TSink &ASink);
    // Ends the current member or frame; nothing happens when no byte went in since the last end.
    void EndFrame(const TSink &ASink);
    // Forgets a frame in progress, for a script cut back to where the last frame ended.
    void Reset();

  private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Compressed data that ends before its member or frame does: a file cut short, told apart from one
// damaged so that a check can say which.
class ECompressedCut : public std::runtime_error
{
  public:
    using std::runtime_error::runtime_error;
};

// Reads the text of a gzip or zstd file from a device placed at its first byte. A file cut short
// throws ECompressedCut, a damaged one std::runtime_error, each with a message that says so.
class TDecompressor
{
  public:
    TDecompressor(TScriptCompression AKind, QIODevice *ADevice);
    ~TDecompressor();
    TDecompressor(const TDecompressor &) = delete;
    TDecompressor &operator=(const TDecompressor &) = delete;

    // Up to ASize bytes of text; 0 at the end of the stream.
    qint64 Read(char *AData, qint64 ASize);
    // The bytes read from the device that the decompression has not taken yet.
    qint64 Unused() const;

  private:
    struct TState;
    std::unique_ptr<TState> FState;
};

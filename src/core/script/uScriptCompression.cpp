/*
 * Compresses script text with zlib or zstd and reads it back, choosing the kind from a file name
 * or from a script's first bytes. TCompressor keeps one zlib or zstd context for its whole life.
 * Compress feeds bytes into the current gzip member or zstd frame, EndFrame closes it, and Reset
 * drops an unfinished one so writing can resume where the last closed frame ended. TDecompressor
 * pulls fixed-size blocks from a QIODevice into its own buffer and crosses member and frame
 * borders itself. It tells a file cut short (ECompressedCut) from a damaged one
 * (std::runtime_error).
 */
#include "uScriptCompression.h"

#include <QIODevice>

#include <stdexcept>
#include <vector>
#include <zlib.h>
#include <zstd.h>

namespace {
// 256 KiB. This is the size of the compressor's output buffer and of the decompressor's input
// buffer, so each sink call gets at most this many bytes.
constexpr size_t StreamBufferSize = size_t(256) * 1024;
// The fastest levels: they still shrink a script five to seven times, and the higher ones cost
// more than the backup's own time (on the bench's script zstd level 1 was also smaller than 3).
constexpr int GzipLevel = 1;
constexpr int ZstdLevel = 1;
// 16 added to the window bits selects the gzip wrapper in zlib.
constexpr int GzipWindowBits = 15 + 16;

// Any kind other than Gzip is named zstd.
const char *KindName(TScriptCompression AKind)
{
    return AKind == TScriptCompression::Gzip ? "gzip" : "zstd";
}

// Thrown as ECompressedCut so a caller can tell truncation from damage; the message names the
// kind, as in "gzip".
[[noreturn]] void ThrowCut(TScriptCompression AKind)
{
    throw ECompressedCut(
        QStringLiteral("The compressed script ends in the middle of its %1 data: the file was cut short (an "
                       "unfinished copy or download) or is damaged. Copy the whole file again and restore that.")
            .arg(QLatin1String(KindName(AKind)))
            .toStdString());
}

// AReason is zlib's msg or zstd's error name. zlib may leave msg null, and that prints as "?".
[[noreturn]] void ThrowDamaged(TScriptCompression AKind, const char *AReason)
{
    throw std::runtime_error(QStringLiteral("The compressed script's %1 data is damaged (%2) and cannot be read. "
                                            "Restore from another copy of the file.")
                                 .arg(QLatin1String(KindName(AKind)), QString::fromUtf8(AReason ? AReason : "?"))
                                 .toStdString());
}
} // namespace

// Only the final suffix counts, in any case: "dump.SQL.GZ" is Gzip, while "dump.gz.sql" is None.
TScriptCompression CompressionForName(const QString &AFileName)
{
    if (AFileName.endsWith(QLatin1String(".gz"), Qt::CaseInsensitive))
        return TScriptCompression::Gzip;
    if (AFileName.endsWith(QLatin1String(".zst"), Qt::CaseInsensitive))
        return TScriptCompression::Zstd;
    return TScriptCompression::None;
}

// Only the leading bytes are compared; a head shorter than a signature yields None.
TScriptCompression CompressionOfHead(QByteArrayView AHead)
{
    if (AHead.startsWith("\x1F\x8B"))
        return TScriptCompression::Gzip;
    if (AHead.startsWith("\x28\xB5\x2F\xFD"))
        return TScriptCompression::Zstd;
    return TScriptCompression::None;
}

// Shared by every Compress, EndFrame and Reset call. Only the context for Kind is set up; the
// other one stays empty.
struct TCompressor::TState
{
    TScriptCompression Kind;
    z_stream Zlib{};
    ZSTD_CCtx *Zstd = nullptr;
    // Scratch output reused by each step. Its bytes go to the sink at once, so nothing stays in it
    // between calls.
    std::vector<char> Out = std::vector<char>(StreamBufferSize);
    // Whether bytes went in since the last frame ended.
    bool InFrame = false;
};

// Any kind other than Gzip takes the zstd branch.
TCompressor::TCompressor(TScriptCompression AKind) : FState(std::make_unique<TState>())
{
    FState->Kind = AKind;
    if (AKind == TScriptCompression::Gzip) {
        // Memory level 8 is zlib's default; the window bits give a 32 KiB window inside a gzip
        // header and trailer.
        if (deflateInit2(&FState->Zlib, GzipLevel, Z_DEFLATED, GzipWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("Out of memory while preparing the gzip compression.");
    } else {
        FState->Zstd = ZSTD_createCCtx();
        if (!FState->Zstd)
            throw std::runtime_error("Out of memory while preparing the zstd compression.");
        ZSTD_CCtx_setParameter(FState->Zstd, ZSTD_c_compressionLevel, ZstdLevel);
        // A checksum lets a restore tell a damaged file from a good one.
        ZSTD_CCtx_setParameter(FState->Zstd, ZSTD_c_checksumFlag, 1);
        // One worker compresses while this thread formats the next rows; a library built without
        // threads refuses the setting and compresses inline.
        ZSTD_CCtx_setParameter(FState->Zstd, ZSTD_c_nbWorkers, 1);
    }
}

// Frees whichever context the constructor made.
TCompressor::~TCompressor()
{
    if (FState->Kind == TScriptCompression::Gzip)
        deflateEnd(&FState->Zlib);
    else
        ZSTD_freeCCtx(FState->Zstd);
}

// Feeds bytes into the open member or frame without flushing. Output may be held back until the
// buffers fill or EndFrame runs, so the sink can be called with zero bytes.
void TCompressor::Compress(const char *AData, qsizetype ASize, const TSink &ASink)
{
    // An empty call leaves InFrame as it was, so it cannot make EndFrame write an empty member.
    if (ASize <= 0)
        return;
    TState &s = *FState;
    s.InFrame = true;
    if (s.Kind == TScriptCompression::Gzip) {
        // Feeds at most 1 << 30 bytes per pass, so a 3 GiB buffer goes in as three passes of 1
        // GiB.
        while (ASize > 0) {
            // zlib counts in 32 bits.
            const uInt part = static_cast<uInt>(qMin<qsizetype>(ASize, 1 << 30));
            s.Zlib.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(AData));
            s.Zlib.avail_in = part;
            // Repeats until zlib has taken the whole part and left room in the output. A full
            // output buffer means more output may still be waiting.
            do {
                s.Zlib.next_out = reinterpret_cast<Bytef *>(s.Out.data());
                s.Zlib.avail_out = static_cast<uInt>(s.Out.size());
                deflate(&s.Zlib, Z_NO_FLUSH);
                ASink(s.Out.data(), static_cast<qsizetype>(s.Out.size() - s.Zlib.avail_out));
            } while (s.Zlib.avail_in > 0 || s.Zlib.avail_out == 0);
            AData += part;
            ASize -= part;
        }
        return;
    }
    // ZSTD_e_continue takes input and may keep output inside the context; whatever it keeps comes
    // out on a later call or in EndFrame.
    ZSTD_inBuffer in{AData, static_cast<size_t>(ASize), 0};
    while (in.pos < in.size) {
        ZSTD_outBuffer out{s.Out.data(), s.Out.size(), 0};
        const size_t rc = ZSTD_compressStream2(s.Zstd, &out, &in, ZSTD_e_continue);
        if (ZSTD_isError(rc))
            throw std::runtime_error(std::string("zstd compression failed: ") + ZSTD_getErrorName(rc));
        ASink(s.Out.data(), static_cast<qsizetype>(out.pos));
    }
}

// After this, the output so far decodes as a whole. The sink gets the held-back data and the
// trailer: the gzip CRC and length, or the zstd checksum.
void TCompressor::EndFrame(const TSink &ASink)
{
    TState &s = *FState;
    if (!s.InFrame)
        return;
    if (s.Kind == TScriptCompression::Gzip) {
        s.Zlib.next_in = nullptr;
        s.Zlib.avail_in = 0;
        int rc;
        // With Z_FINISH, deflate returns Z_OK while it ran out of output space and Z_STREAM_END
        // once the trailer is written. Any other code ends the loop and is thrown.
        do {
            s.Zlib.next_out = reinterpret_cast<Bytef *>(s.Out.data());
            s.Zlib.avail_out = static_cast<uInt>(s.Out.size());
            rc = deflate(&s.Zlib, Z_FINISH);
            ASink(s.Out.data(), static_cast<qsizetype>(s.Out.size() - s.Zlib.avail_out));
        } while (rc == Z_OK);
        if (rc != Z_STREAM_END)
            throw std::runtime_error("gzip compression failed.");
        // Keeps the level and window settings, so the next Compress starts a new gzip member with
        // a fresh header.
        deflateReset(&s.Zlib);
    } else {
        ZSTD_inBuffer in{nullptr, 0, 0};
        size_t rc;
        // With ZSTD_e_end, the return is the number of bytes still to flush; 0 means the frame,
        // checksum included, is complete.
        do {
            ZSTD_outBuffer out{s.Out.data(), s.Out.size(), 0};
            rc = ZSTD_compressStream2(s.Zstd, &out, &in, ZSTD_e_end);
            if (ZSTD_isError(rc))
                throw std::runtime_error(std::string("zstd compression failed: ") + ZSTD_getErrorName(rc));
            ASink(s.Out.data(), static_cast<qsizetype>(out.pos));
        } while (rc != 0);
    }
    s.InFrame = false;
}

// Both resets keep the level, checksum and worker settings. Bytes already given to the sink are
// not taken back.
void TCompressor::Reset()
{
    TState &s = *FState;
    if (s.Kind == TScriptCompression::Gzip)
        deflateReset(&s.Zlib);
    else
        ZSTD_CCtx_reset(s.Zstd, ZSTD_reset_session_only);
    s.InFrame = false;
}

// Holds the device and the current input block; the bytes from InPos to InSize have not yet gone
// to the decompressor.
struct TDecompressor::TState
{
    TScriptCompression Kind;
    QIODevice *Device;
    z_stream Zlib{};
    ZSTD_DCtx *Zstd = nullptr;
    std::vector<char> In = std::vector<char>(StreamBufferSize);
    size_t InPos = 0;
    size_t InSize = 0;
    // Set when the last Refill read nothing; from then on Read only drains what the context still
    // holds.
    bool Eof = false;
    // Inside a member or frame that has not ended yet.
    bool InFrame = false;

    // Overwrites the buffer from its start, so it is called only once the block is used up. A read
    // error becomes std::runtime_error with the device's message.
    void Refill()
    {
        const qint64 got = Device->read(In.data(), static_cast<qint64>(In.size()));
        if (got < 0)
            throw std::runtime_error(Device->errorString().toStdString());
        InPos = 0;
        InSize = static_cast<size_t>(got);
        Eof = got == 0;
    }

    // Zero bytes after the last gzip member (tape blocks, some tools' padding) end the file, as
    // gzip -t reads it; anything after them is damage.
    void SkipZeroPadding()
    {
        // Keeps reading blocks until the device ends; a nonzero byte anywhere after the zeros
        // throws.
        for (;;) {
            while (InPos < InSize && In[InPos] == 0)
                ++InPos;
            if (InPos < InSize)
                ThrowDamaged(Kind, "data after the zero bytes that follow the last member");
            Refill();
            if (Eof)
                return;
        }
    }
};

// ADevice serves every Read and must outlive this object; nothing is read here.
TDecompressor::TDecompressor(TScriptCompression AKind, QIODevice *ADevice) : FState(std::make_unique<TState>())
{
    FState->Kind = AKind;
    FState->Device = ADevice;
    if (AKind == TScriptCompression::Gzip) {
        // These window bits accept only the gzip wrapper, not raw or zlib-wrapped deflate.
        if (inflateInit2(&FState->Zlib, GzipWindowBits) != Z_OK)
            throw std::runtime_error("Out of memory while preparing the gzip decompression.");
    } else {
        FState->Zstd = ZSTD_createDCtx();
        if (!FState->Zstd)
            throw std::runtime_error("Out of memory while preparing the zstd decompression.");
    }
}

TDecompressor::~TDecompressor()
{
    if (FState->Kind == TScriptCompression::Gzip)
        inflateEnd(&FState->Zlib);
    else
        ZSTD_freeDCtx(FState->Zstd);
}

// Fills AData until ASize bytes are out or the data ends, refilling the block as it drains. It
// returns fewer bytes than asked only at the end, then 0. A request is capped at 1 << 30 bytes so
// zlib's 32-bit counters hold it.
qint64 TDecompressor::Read(char *AData, qint64 ASize)
{
    TState &s = *FState;
    size_t done = 0;
    const size_t size = static_cast<size_t>(qMin<qint64>(ASize, 1 << 30));
    while (done < size) {
        // Refills only after the block is used up, so input not yet taken is never overwritten.
        if (s.InPos == s.InSize && !s.Eof)
            s.Refill();
        // Drained means no input is left and none will come. Outside a member that is a clean end;
        // inside one, the context may still hold output, so the loop goes on.
        const bool drained = s.InPos == s.InSize && s.Eof;
        if (drained && !s.InFrame)
            break;
        if (s.Kind == TScriptCompression::Gzip) {
            if (!s.InFrame) {
                // A zero byte where the next member would start begins end padding, which ends the
                // stream.
                if (s.In[s.InPos] == 0) {
                    s.SkipZeroPadding();
                    break;
                }
                // The next member of a file of several.
                inflateReset(&s.Zlib);
                s.InFrame = true;
            }
            // zlib's pointers are set fresh on each pass from InPos and done and read back after
            // it, so those two counters remain the only record of progress.
            s.Zlib.next_in = reinterpret_cast<Bytef *>(s.In.data() + s.InPos);
            s.Zlib.avail_in = static_cast<uInt>(s.InSize - s.InPos);
            s.Zlib.next_out = reinterpret_cast<Bytef *>(AData + done);
            s.Zlib.avail_out = static_cast<uInt>(size - done);
            const int rc = inflate(&s.Zlib, Z_NO_FLUSH);
            s.InPos = s.InSize - s.Zlib.avail_in;
            done = size - s.Zlib.avail_out;
            if (rc == Z_STREAM_END)
                s.InFrame = false;
            else if (rc == Z_BUF_ERROR && drained)
                ThrowCut(s.Kind);
            else if (rc != Z_OK && rc != Z_BUF_ERROR)
                ThrowDamaged(s.Kind, s.Zlib.msg);
        } else {
            // zstd needs no reset between frames: ZSTD_decompressStream starts the next frame by
            // itself.
            ZSTD_inBuffer in{s.In.data(), s.InSize, s.InPos};
            ZSTD_outBuffer out{AData, size, done};
            const size_t rc = ZSTD_decompressStream(s.Zstd, &out, &in);
            if (ZSTD_isError(rc))
                ThrowDamaged(s.Kind, ZSTD_getErrorName(rc));
            const bool progress = out.pos > done || in.pos > s.InPos;
            s.InPos = in.pos;
            done = out.pos;
            // A return of 0 means a frame ended and all its output was flushed; any other value
            // means the frame goes on or output is still held.
            s.InFrame = rc != 0;
            // With no input to come, a call that neither took input nor gave output inside a frame
            // can never finish it. A call that made progress loops once more, in case output was
            // only waiting for room.
            if (s.InFrame && drained && !progress)
                ThrowCut(s.Kind);
        }
    }
    return static_cast<qint64>(done);
}

// Bytes read but not decoded at this point. For example, a 256 KiB block of which the stream used
// 100 bytes leaves 262044.
qint64 TDecompressor::Unused() const
{
    return static_cast<qint64>(FState->InSize - FState->InPos);
}

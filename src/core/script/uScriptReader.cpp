#include "uScriptReader.h"

#include "uTextFile.h"

#include <cstring>
#include <stdexcept>

namespace {
// Byte masks for looking at eight bytes at once.
constexpr quint64 Ones = 0x0101010101010101ULL;
constexpr quint64 Highs = 0x8080808080808080ULL;

bool IsBreak(char AChar)
{
    return AChar == '\n' || AChar == '\r' || AChar == '\0';
}

// Whether any of the eight bytes at AData is below 14, the range that holds CR, LF and NUL.
bool HasLowByte(const char *AData)
{
    quint64 word;
    std::memcpy(&word, AData, sizeof word);
    return ((word - Ones * 14) & ~word & Highs) != 0;
}

// The first CR, LF or NUL at or after AFrom, or AEnd. Skips eight bytes at a time, since scripts
// are long lines of values and this loop sees every byte twice.
qsizetype FindBreak(const char *AData, qsizetype AFrom, qsizetype AEnd)
{
    qsizetype i = AFrom;
    while (i < AEnd) {
        while (i + 8 <= AEnd && !HasLowByte(AData + i))
            i += 8;
        for (const qsizetype stop = qMin(i + 8, AEnd); i < stop; ++i)
            if (IsBreak(AData[i]))
                return i;
    }
    return AEnd;
}
} // namespace

TScriptReader::TScriptReader(const QString &AFileName) : FFile(AFileName), FDevice(&FFile)
{
    if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error(FDevice->errorString().toStdString());
    Rewind();
}

TScriptReader::TScriptReader(const QByteArray &ABytes) : FDevice(&FMemory)
{
    FMemory.setData(ABytes);
    FMemory.open(QIODevice::ReadOnly);
    Rewind();
}

void TScriptReader::Rewind()
{
    if (!FDevice->seek(0))
        throw std::runtime_error(FDevice->errorString().toStdString());
    FStoredSize = FDevice->size();
    // A compressed script is known by its first bytes, whatever its name.
    char magic[4] = {};
    const qint64 magicSize = FDevice->read(magic, sizeof magic);
    if (magicSize < 0 || !FDevice->seek(0))
        throw std::runtime_error(FDevice->errorString().toStdString());
    FDecompressor.reset();
    const TScriptCompression compression = CompressionOfHead(QByteArrayView(magic, magicSize));
    if (compression != TScriptCompression::None)
        FDecompressor = std::make_unique<TDecompressor>(compression, FDevice);
    // The byte-order mark, read whole even from a source that gives a byte at a time.
    char head[3] = {};
    qint64 got = 0;
    for (qint64 part = 0; got < qint64(sizeof head) && (part = ReadRaw(head + got, qint64(sizeof head) - got)) > 0;)
        got += part;
    const QByteArrayView start(head, got);
    qint64 skip = 0;
    FDecoder.reset();
    FHighSurrogate.clear();
    FDecodedBytes = 0;
    if (start.startsWith(Utf8Bom)) {
        skip = 3;
    } else if (start.startsWith("\xFF\xFE")) {
        skip = 2;
        FDecoder.emplace(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
    } else if (start.startsWith("\xFE\xFF")) {
        skip = 2;
        FDecoder.emplace(QStringDecoder::Utf16BE, QStringDecoder::Flag::ConvertInitialBom);
    }
    // The mark is skipped here; a second one after it is text, as in a UTF-8 script.
    FHead = QByteArray(head + skip, got - skip);
    FBuffer.clear();
    FPos = 0;
    FScan = 0;
    FAtEnd = false;
    FSkipLf = false;
    FBreakBefore = {};
    FLastBreak = {};
    FLinesDone = 0;
    FNulLine = -1;
    FFilled = false;
    FInLine = false;
}

qint64 TScriptReader::ReadRaw(char *AData, qint64 ASize)
{
    if (FDecompressor)
        return FDecompressor->Read(AData, ASize);
    const qint64 got = FDevice->read(AData, ASize);
    if (got < 0)
        throw std::runtime_error(FDevice->errorString().toStdString());
    return got;
}

bool TScriptReader::Fill()
{
    // Drop the lines already handed out; only the unfinished one stays.
    const qsizetype keep = FBuffer.size() - FPos;
    if (FPos > 0) {
        std::memmove(FBuffer.data(), FBuffer.constData() + FPos, static_cast<size_t>(keep));
        FBuffer.resize(keep);
        FScan -= FPos;
        FPos = 0;
    }
    qint64 got;
    if (FDecoder) {
        const qsizetype head = FHead.size();
        FRaw.resize(head + FChunkSize);
        std::memcpy(FRaw.data(), FHead.constData(), static_cast<size_t>(head));
        FHead.clear();
        got = head + ReadRaw(FRaw.data() + head, FChunkSize);
        QString text = FHighSurrogate + QString((*FDecoder)(QByteArrayView(FRaw.constData(), got)));
        FHighSurrogate.clear();
        if (got > 0) {
            FDecodedBytes += got;
            // A pair cut by the end of the piece waits for its second half: each half on its own
            // would go to UTF-8 as a question mark.
            if (!text.isEmpty() && text.back().isHighSurrogate()) {
                FHighSurrogate = text.back();
                text.chop(1);
            }
        } else if (FDecodedBytes % 2 != 0) {
            text += QChar::ReplacementCharacter; // a lone last byte, as the whole text decodes it
        }
        FBuffer.append(text.toUtf8());
    } else {
        // A line longer than the buffer makes it grow by half, not by a chunk at a time: a statement
        // of hundreds of megabytes would otherwise be copied once per megabyte.
        const qsizetype head = FHead.size();
        if (FBuffer.capacity() < keep + head + FChunkSize)
            FBuffer.reserve(qMax(keep + head + FChunkSize, keep + keep / 2));
        FBuffer.resize(keep + head + FChunkSize);
        std::memcpy(FBuffer.data() + keep, FHead.constData(), static_cast<size_t>(head));
        FHead.clear();
        got = head + ReadRaw(FBuffer.data() + keep + head, FChunkSize);
        FBuffer.resize(keep + got);
    }
    return got > 0;
}

bool TScriptReader::NextLine(QByteArrayView &ALine)
{
    bool goesOn = false;
    return Next(ALine, false, goesOn);
}

bool TScriptReader::NextPart(QByteArrayView &APart, bool &AGoesOn)
{
    return Next(APart, true, AGoesOn);
}

bool TScriptReader::NextText(QByteArrayView &AText)
{
    if (FPos >= FBuffer.size() && (FAtEnd || !Fill()))
        return false;
    AText = QByteArrayView(FBuffer.constData() + FPos, FBuffer.size() - FPos);
    FPos = FBuffer.size();
    FScan = FPos;
    return true;
}

void TScriptReader::PutBack(qsizetype ASize)
{
    // The bytes were scanned already and hold no break; FScan stays past them.
    FPos -= ASize;
}

bool TScriptReader::Next(QByteArrayView &ALine, bool AParts, bool &AGoesOn)
{
    AGoesOn = false;
    if (FAtEnd)
        return false;
    for (;;) {
        const char *data = FBuffer.constData();
        const qsizetype size = FBuffer.size();
        if (FSkipLf && FPos < size) {
            // The LF of a CR LF pair belongs to the break before it.
            if (data[FPos] == '\n') {
                ++FPos;
                FLastBreak = "\r\n";
            }
            FSkipLf = false;
        }
        // Every byte of the line's first part comes after its break was read whole.
        if (!FInLine)
            FBreakBefore = FLastBreak;
        FScan = qMax(FScan, FPos);
        const qsizetype end = FindBreak(data, FScan, size);
        if (end < size) {
            ALine = QByteArrayView(data + FPos, end - FPos);
            const bool started = FInLine;
            FInLine = false;
            if (data[end] == '\0') {
                // The text ends here; a NUL right after a break leaves no line behind it.
                FAtEnd = true;
                FNulLine = FLinesDone;
                return end > FPos || started;
            }
            FSkipLf = data[end] == '\r';
            FLastBreak = FSkipLf ? "\r" : "\n";
            FPos = end + 1;
            FScan = FPos;
            ++FLinesDone;
            return true;
        }
        FScan = size;
        if (AParts && FFilled && size - FPos >= FChunkSize) {
            // A line longer than a chunk goes out in parts, so that no line is ever held whole.
            ALine = QByteArrayView(data + FPos, size - FPos);
            FPos = size;
            FFilled = false;
            FInLine = true;
            AGoesOn = true;
            return true;
        }
        if (!Fill()) {
            FAtEnd = true;
            ALine = QByteArrayView(FBuffer.constData() + FPos, FBuffer.size() - FPos);
            FPos = FBuffer.size();
            const bool started = FInLine;
            FInLine = false;
            return !ALine.isEmpty() || started;
        }
        FFilled = true;
    }
}

qint64 TScriptReader::BytesRead() const
{
    const qint64 taken = FDevice->pos();
    if (FDecompressor)
        return taken - FDecompressor->Unused();
    if (FDecoder)
        return taken - FHead.size();
    return taken - FHead.size() - (FBuffer.size() - FPos);
}

qint64 TScriptReader::CountLines()
{
    Rewind();
    qint64 count = 0;
    FTextSize = 0;
    QByteArrayView part;
    bool goesOn = false;
    while (NextPart(part, goesOn)) {
        FTextSize += part.size() + (goesOn ? 0 : 1);
        if (!goesOn)
            ++count;
    }
    return count;
}

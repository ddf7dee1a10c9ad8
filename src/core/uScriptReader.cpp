#include "uScriptReader.h"

#include "uTextFile.h"

#include <cstring>
#include <stdexcept>

namespace {
// Large enough that reading costs nothing next to the server, small enough to keep memory flat.
constexpr qsizetype ChunkSize = 1 << 20;

bool IsBreak(char AChar)
{
    return AChar == '\n' || AChar == '\r' || AChar == '\0';
}

// Whether any of the eight bytes at AData is below 14, the range that holds CR, LF and NUL.
bool HasLowByte(const char *AData)
{
    constexpr quint64 Ones = 0x0101010101010101ULL;
    constexpr quint64 Highs = 0x8080808080808080ULL;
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

TScriptReader::TScriptReader(const QString &AFileName) : FFile(AFileName)
{
    if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        throw std::runtime_error(FFile.errorString().toStdString());
    Rewind();
}

void TScriptReader::Rewind()
{
    if (!FFile.seek(0))
        throw std::runtime_error(FFile.errorString().toStdString());
    char head[3] = {};
    const qint64 got = FFile.read(head, sizeof head);
    if (got < 0)
        throw std::runtime_error(FFile.errorString().toStdString());
    const QByteArrayView start(head, got);
    qint64 skip = 0;
    FDecoder.reset();
    if (start.startsWith(Utf8Bom)) {
        skip = 3;
    } else if (start.startsWith("\xFF\xFE")) {
        skip = 2;
        FDecoder.emplace(QStringDecoder::Utf16LE);
    } else if (start.startsWith("\xFE\xFF")) {
        skip = 2;
        FDecoder.emplace(QStringDecoder::Utf16BE);
    }
    if (!FFile.seek(skip))
        throw std::runtime_error(FFile.errorString().toStdString());
    FBuffer.clear();
    FPos = 0;
    FScan = 0;
    FAtEnd = false;
    FSkipLf = false;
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
        FRaw.resize(ChunkSize);
        got = FFile.read(FRaw.data(), ChunkSize);
        if (got > 0)
            FBuffer.append(QString((*FDecoder)(QByteArrayView(FRaw.constData(), got))).toUtf8());
    } else {
        FBuffer.resize(keep + ChunkSize);
        got = FFile.read(FBuffer.data() + keep, ChunkSize);
        FBuffer.resize(keep + qMax<qint64>(got, 0));
    }
    if (got < 0)
        throw std::runtime_error(FFile.errorString().toStdString());
    return got > 0;
}

bool TScriptReader::NextLine(QByteArrayView &ALine)
{
    if (FAtEnd)
        return false;
    for (;;) {
        const char *data = FBuffer.constData();
        const qsizetype size = FBuffer.size();
        if (FSkipLf && FPos < size) {
            // The LF of a CR LF pair belongs to the break before it.
            if (data[FPos] == '\n')
                ++FPos;
            FSkipLf = false;
        }
        FScan = qMax(FScan, FPos);
        const qsizetype end = FindBreak(data, FScan, size);
        if (end < size) {
            ALine = QByteArrayView(data + FPos, end - FPos);
            if (data[end] == '\0') {
                // The text ends here; a NUL right after a break leaves no line behind it.
                FAtEnd = true;
                return end > FPos;
            }
            FSkipLf = data[end] == '\r';
            FPos = end + 1;
            FScan = FPos;
            return true;
        }
        FScan = size;
        if (!Fill()) {
            FAtEnd = true;
            ALine = QByteArrayView(FBuffer.constData() + FPos, FBuffer.size() - FPos);
            return !ALine.isEmpty();
        }
    }
}

qint64 TScriptReader::CountLines()
{
    Rewind();
    qint64 count = 0;
    QByteArrayView line;
    while (NextLine(line))
        ++count;
    return count;
}

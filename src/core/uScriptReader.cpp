#include "uScriptReader.h"

#include "uTextFile.h"

#include <cstring>
#include <stdexcept>

namespace {
// Large enough that reading costs nothing next to the server, small enough to keep memory flat.
constexpr qsizetype ChunkSize = 1 << 20;

// The first CR, LF or NUL at or after AFrom, or AEnd.
qsizetype FindBreak(const char *AData, qsizetype AFrom, qsizetype AEnd)
{
    for (qsizetype i = AFrom; i < AEnd; ++i) {
        const unsigned char c = static_cast<unsigned char>(AData[i]);
        if (c <= '\r' && (c == '\n' || c == '\r' || c == '\0'))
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

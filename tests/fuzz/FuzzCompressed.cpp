// The compressed-script reader: any bytes as a gzip or zstd file read to their end or to a clear
// error, and any text compressed by the backup's compressor (cut into two frames) read back as the
// lines of that text.

#include "FuzzCheck.h"
#include "ScriptLineRule.h"

#include "uScriptCompression.h"
#include "uScriptReader.h"

#include <stdexcept>

namespace {
// Enough text to pass several of the reader's pieces; a small damaged file may claim gigabytes.
constexpr qint64 TextLimit = 1 << 20;

void ReadDamaged(const QByteArray &ABytes)
{
    try {
        TScriptReader reader(ABytes);
        reader.SetChunkSize(4096);
        QByteArrayView line;
        for (qint64 read = 0; read < TextLimit && reader.NextLine(line);)
            read += line.size() + 1;
    } catch (const std::runtime_error &error) {
        FUZZ_CHECK(std::string_view(error.what()).find("compressed script") != std::string_view::npos);
    }
}

QByteArray Compressed(TScriptCompression AKind, const QByteArray &AText, qsizetype AFrameEnd)
{
    QByteArray file;
    const TCompressor::TSink sink = [&file](const char *AData, qsizetype ASize) { file.append(AData, ASize); };
    TCompressor compressor(AKind);
    compressor.Compress(AText.constData(), AFrameEnd, sink);
    compressor.EndFrame(sink);
    compressor.Compress(AText.constData() + AFrameEnd, AText.size() - AFrameEnd, sink);
    compressor.EndFrame(sink);
    return file;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes = FuzzBytes(AData, ASize);
    ReadDamaged(bytes);

    const QStringList expected = SplitScriptLines(bytes);
    for (const TScriptCompression kind : {TScriptCompression::Gzip, TScriptCompression::Zstd}) {
        TScriptReader reader(Compressed(kind, bytes, bytes.size() / 2));
        reader.SetChunkSize(1 + static_cast<qsizetype>(ASize % 61));
        FUZZ_CHECK(reader.CountLines() == expected.size());
        reader.Rewind();
        QByteArrayView line;
        for (qsizetype i = 0; reader.NextLine(line); ++i)
            FUZZ_CHECK(i < expected.size() && Utf8Text(line) == ThroughUtf8(expected[i]));
    }
    return 0;
}

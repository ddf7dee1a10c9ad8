/*
 * Reads text in the Unicode encoding that its byte-order mark names, and writes files so that a
 * failed write never replaces the old contents.
 */
#include "uTextFile.h"

#include <QSaveFile>
#include <QStringDecoder>

QString DecodeText(const QByteArray &ABytes, bool *AClean)
{
    QByteArrayView bytes(ABytes);
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    // Without a mark the bytes are taken as UTF-8; a mark is sliced off so it never appears in the
    // text.
    if (ABytes.startsWith(Utf8Bom)) {
        bytes = bytes.sliced(3);
    } else if (ABytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        bytes = bytes.sliced(2);
    } else if (ABytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        bytes = bytes.sliced(2);
    }
    QStringDecoder decoder(encoding);
    const QString text = decoder(bytes);
    // hasError reports any sequence invalid for the chosen encoding; the decoded text is returned
    // either way.
    if (AClean)
        *AClean = !decoder.hasError();
    return text;
}

void WriteFileAtomically(const QString &AFileName, const QByteArray &AData, QFileDevice::Permissions APermissions)
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    // Empty permissions leave QSaveFile's default mode.
    if (APermissions && !file.setPermissions(APermissions))
        throw std::runtime_error(file.errorString().toStdString());
    // commit moves the temporary file over AFileName only after every byte is written; a short
    // write throws before commit, so the old file stays.
    if (file.write(AData) != AData.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

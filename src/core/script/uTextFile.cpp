#include "uTextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <unistd.h>

QString DecodeText(const QByteArray &ABytes, bool *AClean)
{
    QByteArrayView bytes(ABytes);
    QStringDecoder::Encoding encoding = QStringDecoder::Utf8;
    if (ABytes.startsWith(Utf8Bom)) {
        bytes = bytes.sliced(3);
    } else if (ABytes.startsWith("\xFF\xFE")) {
        encoding = QStringDecoder::Utf16LE;
        bytes = bytes.sliced(2);
    } else if (ABytes.startsWith("\xFE\xFF")) {
        encoding = QStringDecoder::Utf16BE;
        bytes = bytes.sliced(2);
    }
    // The whole file is at hand: a sequence cut off by its end is damage, not a wait for more bytes.
    // Qt's UTF-16 decoder treats a lone last byte differently by the length of the text (and never
    // as an error), so that byte is left out here and replaced alike in every case.
    const bool loneByte = encoding != QStringDecoder::Utf8 && bytes.size() % 2 != 0;
    if (loneByte)
        bytes.chop(1);
    // The mark is skipped above; Qt would skip a second one too, which is text.
    QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = decoder(bytes);
    if (loneByte)
        text += QChar::ReplacementCharacter;
    if (AClean)
        *AClean = !decoder.hasError() && !loneByte;
    return text;
}

void WriteFileAtomically(const QString &AFileName, const QByteArray &AData, QFileDevice::Permissions APermissions)
{
    QSaveFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error(file.errorString().toStdString());
    if (APermissions && !file.setPermissions(APermissions))
        throw std::runtime_error(file.errorString().toStdString());
    if (file.write(AData) != AData.size() || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

bool WriteNewPrivateFile(const QString &AFileName, const QByteArray &AData)
{
    QFile file(AFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QFileInfo existing(AFileName);
        if (existing.exists() || existing.isSymLink())
            return false;
        throw std::runtime_error(file.errorString().toStdString());
    }
    if (file.write(AData) != AData.size() || !file.flush() || ::fsync(file.handle()) != 0) {
        const QString error = file.errorString();
        file.remove();
        throw std::runtime_error(error.toStdString());
    }
    return true;
}

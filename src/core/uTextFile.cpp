#include "uTextFile.h"

#include "uMySqlClient.h"

#include <QSaveFile>
#include <QStringDecoder>

QString ErrorMessage(const std::exception &AError)
{
    if (const auto *dbError = dynamic_cast<const EDatabaseError *>(&AError))
        return dbError->Message();
    return QString::fromUtf8(AError.what());
}

QString DecodeText(const QByteArray &ABytes)
{
    if (ABytes.startsWith(Utf8Bom))
        return QString::fromUtf8(ABytes.constData() + 3, ABytes.size() - 3);
    if (ABytes.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder(QByteArrayView(ABytes).sliced(2));
    }
    if (ABytes.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder(QByteArrayView(ABytes).sliced(2));
    }
    return QString::fromUtf8(ABytes);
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

#pragma once

#include "uTextFile.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>
#include <QStringList>

// The line rules of a restore script applied to the whole decoded text at once, the plain way: the
// reference that the streaming reader is held to, by the unit tests and the fuzz target alike.
inline QStringList SplitScriptLines(const QByteArray &ABytes)
{
    QString text = DecodeText(ABytes);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    QStringList lines;
    QString line;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n') {
            line += c;
            continue;
        }
        lines << line;
        line.clear();
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
    }
    if (!line.isEmpty())
        lines << line;
    return lines;
}

// A line's UTF-8 bytes as text. Unlike QString::fromUtf8 this keeps a U+FEFF at the start, which
// inside a file is a character like any other.
inline QString Utf8Text(QByteArrayView ABytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::ConvertInitialBom | QStringDecoder::Flag::Stateless);
    return decoder(ABytes);
}

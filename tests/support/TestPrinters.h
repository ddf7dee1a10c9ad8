/*
 * Gives GoogleTest PrintTo overloads for QString, QByteArray and QStringList, so failed assertions
 * show quoted text or a bracketed, comma-separated list.
 */
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>

// Lets GoogleTest print Qt text in failure messages.
inline void PrintTo(const QString &AText, std::ostream *AOut)
{
    *AOut << '"' << AText.toStdString() << '"';
}

inline void PrintTo(const QByteArray &ABytes, std::ostream *AOut)
{
    *AOut << '"' << ABytes.toStdString() << '"';
}

inline void PrintTo(const QStringList &AList, std::ostream *AOut)
{
    *AOut << '[' << AList.join(QStringLiteral(", ")).toStdString() << ']';
}

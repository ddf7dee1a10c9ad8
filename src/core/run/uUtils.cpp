/*
 * Small text helpers for a run: escaping text for a MySQL string literal and for one-line log
 * output, trimming and checking the edges of typed file names, grouping counts, and naming a
 * default backup file. EscapeSQLString and EscapeControlChars hand back the input itself when
 * nothing needs escaping. The backup clock lives in a function-local static that SetBackupClock
 * replaces and GetDefaultBackupFileName reads, with the system clock used while it is empty.
 */
#include "uUtils.h"

#include <QLocale>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace {
// Round half to even, as the growth rule of the escape buffer wants it.
qsizetype Grown(qsizetype ALength)
{
    // This is 1.3 times the length plus a half, rounded by nearbyint in the default mode: 10 gives
    // 13.5, which rounds to 14, and 3 gives 4.4, which rounds to 4.
    return static_cast<qsizetype>(std::nearbyint(1.3 * static_cast<double>(ALength) + 0.5));
}

bool NeedsEscape(char16_t AChar)
{
    return AChar == u'\\' || AChar < 0x20 || (AChar >= 0x7F && AChar <= 0x9F) || AChar == 0x2028 || AChar == 0x2029;
}

QString EdgeKind(QChar AChar)
{
    switch (AChar.unicode()) {
    case ' ': return QStringLiteral("a blank");
    case '\t': return QStringLiteral("a tab");
    case '\n':
    case '\r': return QStringLiteral("a line break");
    default: return QStringLiteral("a control character");
    }
}

TClock &BackupClock()
{
    static TClock clock;
    return clock;
}
} // namespace

QString EscapeSQLString(const QString &AText)
{
    const qsizetype n = AText.size();
    if (n == 0)
        return QString();
    QString result;
    result.reserve(Grown(n));
    const QChar *text = AText.constData();
    // pending is the start of the text not yet copied. Each escape first copies the run before it,
    // then writes the backslash and the letter. For example, "a'b" copies a, writes \' and ends by
    // copying b.
    qsizetype pending = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const char letter = SQLEscapeLetter(text[i].unicode());
        if (letter == 0)
            continue;
        // The result needs room for the run not yet copied plus the two escape characters. It
        // grows to that size or by the 1.3 rule, whichever is larger.
        if (result.capacity() < result.size() + (i - pending) + 2)
            result.reserve(std::max(result.size() + (i - pending) + 2, Grown(result.capacity())));
        result.append(text + pending, i - pending);
        result.append(QLatin1Char('\\'));
        result.append(QLatin1Char(letter));
        pending = i + 1;
    }
    // pending moves past every escaped character, so zero means none was found.
    if (pending == 0)
        return AText;
    result.append(text + pending, n - pending);
    result.squeeze();
    return result;
}

QString TrimSpaceAndControl(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    // Only codes 0 to 32 are trimmed: DEL and C1 characters at either end stay.
    while (first < last && AText.at(first).unicode() < 33)
        ++first;
    while (last > first && AText.at(last - 1).unicode() < 33)
        --last;
    return AText.mid(first, last - first);
}

QString EscapeControlChars(const QString &AText)
{
    if (std::none_of(AText.cbegin(), AText.cend(), [](QChar c) { return NeedsEscape(c.unicode()); }))
        return AText;
    QString result;
    result.reserve(AText.size() + 16);
    for (const QChar c : AText) {
        const char16_t code = c.unicode();
        if (!NeedsEscape(code)) {
            result += c;
            continue;
        }
        switch (code) {
        case '\\': result += QLatin1String("\\\\"); break;
        case '\t': result += QLatin1String("\\t"); break;
        case '\n': result += QLatin1String("\\n"); break;
        case '\r': result += QLatin1String("\\r"); break;
        default: {
            const bool wide = code > 0xFF;
            result += (wide ? QLatin1String("\\u") : QLatin1String("\\x")) +
                      QString::number(code, 16).toUpper().rightJustified(wide ? 4 : 2, QLatin1Char('0'));
        }
        }
    }
    return result;
}

QString FileNameEdgeFault(const QString &AFileName)
{
    const bool atStart = !AFileName.isEmpty() && AFileName.front().unicode() < 33;
    const bool atEnd = !AFileName.isEmpty() && AFileName.back().unicode() < 33;
    // For "x.sql " the message is: the file name [x.sql ] ends with a blank. A file name is taken
    // as written: remove it.
    if (!atStart && !atEnd)
        return QString();
    QString where = atStart ? QStringLiteral("begins with ") + EdgeKind(AFileName.front()) : QString();
    if (atEnd)
        where +=
            (atStart ? QStringLiteral(" and ends with ") : QStringLiteral("ends with ")) + EdgeKind(AFileName.back());
    return QStringLiteral("the file name [") + EscapeControlChars(AFileName) + QStringLiteral("] ") + where +
           QStringLiteral(". A file name is taken as written: remove ") +
           (atStart && atEnd ? QStringLiteral("them.") : QStringLiteral("it."));
}

void SetBackupClock(TClock AClock)
{
    BackupClock() = std::move(AClock);
}

QString GetDefaultBackupFileName()
{
    const QDateTime now = BackupClock() ? BackupClock()() : QDateTime::currentDateTime();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Quillmark Backups/backup-") + now.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")) +
           QStringLiteral(".sql");
}

QString GroupedNumber(qint64 AValue)
{
    QLocale numbers(QLocale::C);
    // The C locale leaves out group separators by default. Resetting the options puts them back,
    // so 1234567 reads 1,234,567.
    numbers.setNumberOptions(QLocale::DefaultNumberOptions);
    return numbers.toString(AValue);
}

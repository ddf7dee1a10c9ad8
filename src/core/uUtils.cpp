/*
 * Text helpers for backup scripts and names: escaping for MySQL string literals, trimming of typed
 * paths, comma-grouped counts, and the default backup file name, whose time stamp comes from a
 * replaceable clock kept in a function-local static.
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
    // Example: 10 gives 13.5, which rounds to the even 14; 5 gives exactly 7.
    return static_cast<qsizetype>(std::nearbyint(1.3 * static_cast<double>(ALength) + 0.5));
}

TClock &BackupClock()
{
    // Built on first use, so SetBackupClock works whether or not a name was made before.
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
    qsizetype pending = 0;
    // Example: for a'b the quote at index 1 appends "a", then a backslash and the quote, and sets
    // pending to 2; the tail "b" is added after the loop.
    for (qsizetype i = 0; i < n; ++i) {
        const char letter = SQLEscapeLetter(text[i].unicode());
        if (letter == 0)
            continue;
        if (result.capacity() < result.size() + (i - pending) + 2)
            result.reserve(std::max(result.size() + (i - pending) + 2, Grown(result.capacity())));
        result.append(text + pending, i - pending);
        result.append(QLatin1Char('\\'));
        result.append(QLatin1Char(letter));
        pending = i + 1;
    }
    // Nothing was escaped, so the input is returned and the reserved copy is dropped.
    if (pending == 0)
        return AText;
    result.append(text + pending, n - pending);
    // squeeze gives back capacity that was reserved ahead of need.
    result.squeeze();
    return result;
}

QString TrimSpaceAndControl(const QString &AText)
{
    qsizetype first = 0;
    qsizetype last = AText.size();
    // A text made only of such characters ends with first meeting last and gives an empty string.
    while (first < last && AText.at(first).unicode() < 33)
        ++first;
    while (last > first && AText.at(last - 1).unicode() < 33)
        --last;
    return AText.mid(first, last - first);
}

void SetBackupClock(TClock AClock)
{
    BackupClock() = std::move(AClock);
}

QString GetDefaultBackupFileName()
{
    // An empty clock function tests false, so the system time is used.
    const QDateTime now = BackupClock() ? BackupClock()() : QDateTime::currentDateTime();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("Quillmark Backups/backup-") + now.toString(QStringLiteral("yyyy-MM-dd-HH-mm-ss")) +
           QStringLiteral(".sql");
}

QString GroupedNumber(qint64 AValue)
{
    // The C locale omits group separators until its options are reset to the defaults; it then
    // groups with commas whatever the user's locale.
    QLocale numbers(QLocale::C);
    numbers.setNumberOptions(QLocale::DefaultNumberOptions);
    return numbers.toString(AValue);
}

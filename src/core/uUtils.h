#pragma once

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

// The text of any error caught at a boundary, as the user should read it; every error of the
// program carries its text in UTF-8.
inline QString ErrorMessage(const std::exception &AError)
{
    return QString::fromUtf8(AError.what());
}

// Makes a text fit to stand between single quotes in a MySQL statement: NUL, backspace, tab, LF,
// CR, the two quotes and the backslash become backslash escapes; everything else passes unchanged.
QString EscapeSQLString(const QString &AText);

// The backslash escape letter of a character, or 0 when the character passes unchanged. The eight
// escaped characters are ASCII, so the same table serves UTF-16 units and UTF-8 bytes.
constexpr char SQLEscapeLetter(char16_t AChar)
{
    switch (AChar) {
    case 0: return '0';
    case 8: return 'b';
    case 9: return 't';
    case 10: return 'n';
    case 13: return 'r';
    case '"':
    case '\'':
    case '\\': return static_cast<char>(AChar);
    default: return 0;
    }
}

// AText without the characters below code 33 (blanks and control characters) at either end, as paths
// typed by the user are taken.
QString TrimSpaceAndControl(const QString &AText);

// A count with its thousands grouped by commas, as every page and report shows counts: 1,234,567.
QString GroupedNumber(qint64 AValue);

using TClock = std::function<QDateTime()>;

// Replaces the clock that stamps new backup names (tests); an empty function restores the system clock.
void SetBackupClock(TClock AClock);

// "<data folder>/Quillmark Backups/backup-yyyy-mm-dd-hh-mm-ss.sql"; builds the name only.
QString GetDefaultBackupFileName();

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

// AText on one line: a backslash becomes \\, tab, line feed and carriage return \t, \n and \r, other
// control characters (C0, DEL, C1) \xNN and the Unicode line and paragraph separators \u2028 and
// \u2029. Text without them comes back as it is. The run log is read line by line, so a value from
// outside (a table name, a path) must not make a line of its own.
QString EscapeControlChars(const QString &AText);

// Why a file name the user gave is not taken, empty when it is: one that begins or ends with a blank
// or a control character. A file name is taken as written, and such a name is nearly always a slip
// that would make a file nobody finds (the restore page trims what is typed), so it is refused, in
// words that name what is wrong, rather than trimmed behind the user's back.
QString FileNameEdgeFault(const QString &AFileName);

// A count with its thousands grouped by commas, as every page and report shows counts: 1,234,567.
QString GroupedNumber(qint64 AValue);

using TClock = std::function<QDateTime()>;

// Replaces the clock that stamps new backup names (tests); an empty function restores the system clock.
void SetBackupClock(TClock AClock);

// "<data folder>/Quillmark Backups/backup-yyyy-mm-dd-hh-mm-ss.sql"; builds the name only.
QString GetDefaultBackupFileName();

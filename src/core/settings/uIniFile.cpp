/*
 * Reads an INI file into a list of lines once, in the constructor, and serves every read and write
 * from that list, so comments, blank lines and the order of keys stay as they were. A section is
 * found by scanning for its header line, and a key by scanning from that header to the next one.
 * Writes change only the list; UpdateFile must be called to put it on disk, each line ending in CR
 * LF. A file that exists but could not be read keeps its error and makes UpdateFile throw.
 */
#include "uIniFile.h"

#include "uTextFile.h"

#include <QFile>
#include <QFileInfo>

namespace {
// A header is any trimmed line that starts with '[' and holds a ']'; text after the ']' is
// ignored, so "[Main] ; note" is section "Main".
bool IsSectionHeader(const QString &ALine, QString *AName = nullptr)
{
    const QString trimmed = ALine.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype end = trimmed.indexOf(QLatin1Char(']'));
    if (end < 0)
        return false;
    if (AName)
        *AName = trimmed.mid(1, end - 1).trimmed();
    return true;
}
} // namespace

TIniFile::TIniFile(const QString &AFileName) : FFileName(AFileName)
{
    QFile file(AFileName);
    // A missing file gives no lines and no error: reads return their defaults and UpdateFile
    // creates the file.
    if (!file.exists())
        return;
    // A folder opens but reads nothing.
    if (QFileInfo(AFileName).isDir() || !file.open(QIODevice::ReadOnly)) {
        FReadError = QFileInfo(AFileName).isDir() ? QStringLiteral("it is a folder") : file.errorString();
        return;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        FReadError = file.errorString();
        return;
    }
    const QString text = DecodeText(bytes);
    // Splitting on LF and then chopping a trailing CR reads both LF and CR LF files.
    FLines = text.split(QLatin1Char('\n'));
    for (QString &line : FLines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    // A file that ends with a line break splits into one last empty element; dropping it keeps
    // each save from adding a blank line.
    if (!FLines.isEmpty() && FLines.last().isEmpty())
        FLines.removeLast();
}

qsizetype TIniFile::FindSection(const QString &ASection) const
{
    QString name;
    // The first matching header wins, so a repeated section's later copy is never read or written.
    for (qsizetype i = 0; i < FLines.size(); ++i)
        if (IsSectionHeader(FLines[i], &name) && name.compare(ASection, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

qsizetype TIniFile::FindKey(qsizetype ASectionLine, const QString &AKey) const
{
    // Lines with no '=' and lines whose trimmed text starts with ';' are skipped; the scan stops
    // at the next header.
    for (qsizetype i = ASectionLine + 1; i < FLines.size() && !IsSectionHeader(FLines[i]); ++i) {
        const QString &line = FLines[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0 || line.trimmed().startsWith(QLatin1Char(';')))
            continue;
        if (line.left(eq).trimmed().compare(AKey, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const
{
    const qsizetype section = FindSection(ASection);
    const qsizetype key = section < 0 ? -1 : FindKey(section, AKey);
    QString value = ADefault;
    if (key >= 0) {
        const QString &line = FLines[key];
        // The value is everything after the first '=', trimmed: "a = x=y" gives "x=y".
        value = line.mid(line.indexOf(QLatin1Char('=')) + 1).trimmed();
        // Like the system's reader, a value wholly in quotes loses them.
        if (value.size() >= 2 && ((value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) ||
                                  (value.startsWith(QLatin1Char('\'')) && value.endsWith(QLatin1Char('\'')))))
            value = value.mid(1, value.size() - 2);
    }
    // The cut applies to the default as well.
    return value.left(MaxValueLength);
}

int TIniFile::ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const
{
    const QString text = ReadString(ASection, AKey, QString());
    bool ok = false;
    int value = 0;
    // "0x1F" gives 31; a bare "0x" is not longer than 2, fails as decimal and gives the default.
    if (text.size() > 2 && (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)))
        value = text.mid(2).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 10);
    return ok ? value : ADefault;
}

bool TIniFile::ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const
{
    // Any nonzero integer is true; text such as "true" is no integer and gives the default.
    return ReadInteger(ASection, AKey, ADefault ? 1 : 0) != 0;
}

void TIniFile::WriteString(const QString &ASection, const QString &AKey, const QString &AValue)
{
    const QString entry = AKey + QLatin1Char('=') + AValue;
    qsizetype section = FindSection(ASection);
    // A new section goes at the end of the file, holding just this entry.
    if (section < 0) {
        FLines.append(QLatin1Char('[') + ASection + QLatin1Char(']'));
        FLines.append(entry);
        return;
    }
    const qsizetype key = FindKey(section, AKey);
    if (key >= 0) {
        // The key keeps its spelling and spacing before '=': "Key = old" set to "new" becomes "Key
        // =new".
        FLines[key] = FLines[key].left(FLines[key].indexOf(QLatin1Char('='))) + QLatin1Char('=') + AValue;
        return;
    }
    // New keys go after the section's last non-empty line.
    qsizetype insertAt = section + 1;
    for (qsizetype i = section + 1; i < FLines.size() && !IsSectionHeader(FLines[i]); ++i)
        if (!FLines[i].trimmed().isEmpty())
            insertAt = i + 1;
    FLines.insert(insertAt, entry);
}

void TIniFile::WriteInteger(const QString &ASection, const QString &AKey, int AValue)
{
    WriteString(ASection, AKey, QString::number(AValue));
}

void TIniFile::WriteBool(const QString &ASection, const QString &AKey, bool AValue)
{
    WriteString(ASection, AKey, AValue ? QStringLiteral("1") : QStringLiteral("0"));
}

void TIniFile::UpdateFile()
{
    // Throws before anything is written, so the unread file is untouched.
    if (!FReadError.isEmpty())
        throw std::runtime_error(QStringLiteral("%1 exists but could not be read (%2), so it was left as it was.")
                                     .arg(FFileName, FReadError)
                                     .toStdString());
    QString text;
    for (const QString &line : FLines)
        text += line + QLatin1String("\r\n");
    QByteArray bytes = text.toUtf8();
    // Text that begins with U+FEFF needs a mark in front, or reading it back would take it for the mark.
    if (text.startsWith(QChar(0xFEFF)))
        bytes.prepend(Utf8Bom);
    WriteFileAtomically(FFileName, bytes);
}

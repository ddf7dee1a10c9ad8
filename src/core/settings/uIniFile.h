#pragma once

#include <QString>
#include <QStringList>

// A Windows-style INI file: section and key names match without regard to case, everything else
// in the file is kept as it was, and values read are cut to 2047 characters.
class TIniFile
{
  public:
    explicit TIniFile(const QString &AFileName);

    QString ReadString(const QString &ASection, const QString &AKey, const QString &ADefault) const;
    // Decimal, or hexadecimal after "0x"; anything else gives the default.
    int ReadInteger(const QString &ASection, const QString &AKey, int ADefault) const;
    bool ReadBool(const QString &ASection, const QString &AKey, bool ADefault) const;

    void WriteString(const QString &ASection, const QString &AKey, const QString &AValue);
    void WriteInteger(const QString &ASection, const QString &AKey, int AValue);
    void WriteBool(const QString &ASection, const QString &AKey, bool AValue);

    // Writes the changed lines to disk atomically; throws with the system's message on failure,
    // and when the file exists but could not be read, so that its content is never lost.
    void UpdateFile();
    // Why an existing file could not be read; empty when it was read or does not exist.
    const QString &ReadError() const { return FReadError; }

    static constexpr int MaxValueLength = 2047;

  private:
    // Index of the section header line, or -1.
    qsizetype FindSection(const QString &ASection) const;
    // Index of the key's line within the section that starts at ASectionLine, or -1.
    qsizetype FindKey(qsizetype ASectionLine, const QString &AKey) const;

    QString FFileName;
    QString FReadError;
    QStringList FLines;
};

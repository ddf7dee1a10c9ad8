// The INI reader behind Settings.ini: every value the program reads, then a save of changed values
// that must read back while every other value stays as it was.

#include "FuzzCheck.h"

#include "uIniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <exception>

namespace {
struct TKey
{
    const char *Section;
    const char *Key;
};

// The keys the program reads, and near misses of their spelling.
const TKey Keys[] = {
    {"Logging", "EnableLog"},
    {"Logging", "LogFolder"},
    {"Logging", "DeleteOldLogFiles"},
    {"Logging", "DeleteOldLogFilesDays"},
    {"Restore", "LastRestoreFilename"},
    {"logging", "enablelog"},
    {"", ""},
    {"Logging", ""},
    {"Restore", "Last"},
};

QString Section(const TKey &AKey)
{
    return QString::fromLatin1(AKey.Section);
}

QString Key(const TKey &AKey)
{
    return QString::fromLatin1(AKey.Key);
}

const QString &FileName()
{
    static QTemporaryDir dir;
    static const QString name = dir.filePath(QStringLiteral("Settings.ini"));
    return name;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes = FuzzBytes(AData, ASize);
    {
        QFile file(FileName());
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size());
    }
    TIniFile ini(FileName());
    FUZZ_CHECK(ini.ReadError().isEmpty());
    QStringList before;
    for (const TKey &key : Keys) {
        const QString value = ini.ReadString(Section(key), Key(key), QStringLiteral("\x01none"));
        FUZZ_CHECK(value.size() <= TIniFile::MaxValueLength);
        before << ThroughUtf8(value); // the file is saved as UTF-8
        ini.ReadInteger(Section(key), Key(key), -1);
        ini.ReadBool(Section(key), Key(key), true);
    }

    // What the program writes on closing: two values changed, the file kept otherwise.
    const QString folder = QStringLiteral("/tmp/a folder/vaultrix logs");
    ini.WriteString(QStringLiteral("Logging"), QStringLiteral("LogFolder"), folder);
    ini.WriteInteger(QStringLiteral("Restore"), QStringLiteral("LastRestoreFilename"), -17);
    try {
        ini.UpdateFile();
    } catch (const std::exception &) {
        FUZZ_CHECK(false); // a file that was read is always writable here
    }
    const TIniFile reread(FileName());
    FUZZ_CHECK(reread.ReadString(QStringLiteral("logging"), QStringLiteral("logfolder"), QString()) == folder);
    FUZZ_CHECK(reread.ReadInteger(QStringLiteral("RESTORE"), QStringLiteral("LastRestoreFileName"), 0) == -17);
    for (qsizetype i = 0; i < before.size(); ++i) {
        const TKey &key = Keys[i];
        const bool written = (Section(key).compare(QStringLiteral("Logging"), Qt::CaseInsensitive) == 0 &&
                              Key(key).compare(QStringLiteral("LogFolder"), Qt::CaseInsensitive) == 0) ||
                             (Section(key).compare(QStringLiteral("Restore"), Qt::CaseInsensitive) == 0 &&
                              Key(key).compare(QStringLiteral("LastRestoreFilename"), Qt::CaseInsensitive) == 0);
        if (!written)
            FUZZ_CHECK(reread.ReadString(Section(key), Key(key), QStringLiteral("\x01none")) == before[i]);
    }
    return 0;
}

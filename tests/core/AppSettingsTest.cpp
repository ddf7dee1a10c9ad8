/*
 * Checks how TAppSettings loads and saves its two files in one folder. Settings.ini is read and
 * written through TIniFile, and settings.cnf is the JSON list of connection profiles. The tests
 * cover the first-run defaults, the value parsing rules, keeping foreign lines and spellings
 * through a save, and the order in which a save writes its files. They also cover how
 * DefaultFolder picks the folder: from an environment variable, from the program's folder, or from
 * the user's configuration folder.
 */
#include "TestPrinters.h"

#include "uAppSettings.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {
// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT_TRUE leaves only this helper on failure, not the calling test, which then goes on
// with whatever the file holds.
void WriteAll(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
}
} // namespace

TEST(TAppSettingsTest, FirstRunHasDefaultsAndSavingCreatesBothFiles)
{
    QTemporaryDir dir;
    // The folder is empty, so every value below is a default.
    TAppSettings settings(dir.path());
    EXPECT_FALSE(settings.EnableLog());
    EXPECT_EQ(settings.LogFolder(), dir.path() + QLatin1String("/Logs"));
    EXPECT_TRUE(settings.DeleteOldLogFiles());
    EXPECT_EQ(settings.DeleteOldLogFilesDays(), 7);
    EXPECT_TRUE(settings.LastRestoreFileName().isEmpty());
    EXPECT_TRUE(settings.LastBackupFolder().isEmpty());
    EXPECT_TRUE(settings.LastRestoreFolder().isEmpty());
    EXPECT_EQ(settings.ConnectionInfoList()->Count(), 0);
    EXPECT_EQ(settings.SettingsFileName(), dir.path() + QLatin1String("/Settings.ini"));
    EXPECT_EQ(settings.ConnectionsFileName(), dir.path() + QLatin1String("/settings.cnf"));

    settings.SaveSettingsToIniFile();
    // The saved file uses CRLF line endings and a fixed order of sections and keys. Empty strings
    // are still written as keys with no value.
    EXPECT_EQ(ReadAll(settings.SettingsFileName()),
              QByteArray("[Logging]\r\nEnableLog=0\r\nLogFolder=") + dir.path().toUtf8() +
                  "/Logs\r\nDeleteOldLogFiles=1\r\nDeleteOldLogFilesDays=7\r\n[Restore]\r\nLastRestoreFilename=\r\n"
                  "[Folders]\r\nLastBackupFolder=\r\nLastRestoreFolder=\r\n");
    // An empty profile list is still written, as an object with a byte order mark in front and a
    // CRLF at the end.
    EXPECT_EQ(ReadAll(settings.ConnectionsFileName()), QByteArray("\xEF\xBB\xBF{\"Connection Info List\":{}}\r\n"));
}

TEST(TAppSettingsTest, ValueRulesOfTheIniFile)
{
    struct TCase
    {
        const char *Ini;
        bool EnableLog;
        int Days;
        bool DeleteOld;
    };
    // Tracing the cases in order. "2" counts as true and "0x1E" is read as hex 30. "yes" is false
    // and "abc" falls back to 7; the section name and keys in capitals are still found, since
    // DeleteOldLogFiles=0 takes effect. Spaces around " 1 " are trimmed, and -3 is kept unchecked.
    // A bare "0X" falls back to 7.
    const TCase cases[] = {
        {"[Logging]\nEnableLog=2\nDeleteOldLogFilesDays=0x1E\n", true, 30, true},
        {"[LOGGING]\nenablelog=yes\ndeleteoldlogfilesdays=abc\nDeleteOldLogFiles=0\n", false, 7, false},
        {"[logging]\r\nEnableLog = 1 \r\nDeleteOldLogFilesDays=-3\r\n", true, -3, true},
        {"[Logging]\nDeleteOldLogFilesDays=0X\n", false, 7, true},
    };
    for (const TCase &c : cases) {
        QTemporaryDir dir;
        // Only the ini file is written, so the profile list loads from an absent settings.cnf.
        WriteAll(dir.filePath(QStringLiteral("Settings.ini")), c.Ini);
        TAppSettings settings(dir.path());
        EXPECT_EQ(settings.EnableLog(), c.EnableLog) << c.Ini;
        EXPECT_EQ(settings.DeleteOldLogFilesDays(), c.Days) << c.Ini;
        EXPECT_EQ(settings.DeleteOldLogFiles(), c.DeleteOld) << c.Ini;
    }
}

TEST(TAppSettingsTest, SavingKeepsOtherContentAndLongValuesAreCut)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Settings.ini"));
    // 3000 characters, more than the 2047 kept on reading.
    const QString longName = QString(3000, QLatin1Char('x'));
    // The file holds a comment, a foreign section, a lower-case section and key for the restore
    // file, and an extra key. All of these must survive the save.
    WriteAll(ini, "; a comment\r\n[Other]\r\nKeep=me\r\n[restore]\r\nlastrestorefilename=" + longName.toUtf8() +
                      "\r\nExtra=1\r\n[Logging]\r\nEnableLog=2\r\n");
    TAppSettings settings(dir.path());
    EXPECT_EQ(settings.LastRestoreFileName(), longName.left(2047));
    EXPECT_TRUE(settings.EnableLog());

    settings.SetLastRestoreFileName(QStringLiteral("/tmp/a b.sql"));
    settings.SaveSettingsToIniFile();
    const QString saved = QString::fromUtf8(ReadAll(ini));
    // The save rewrites the value in place under its existing lower-case spelling and keeps the
    // extra key. EnableLog=2 is written back as 1, and keys missing from [Logging] are added after
    // the existing ones.
    EXPECT_TRUE(saved.startsWith(QLatin1String("; a comment\r\n[Other]\r\nKeep=me\r\n[restore]\r\n"
                                               "lastrestorefilename=/tmp/a b.sql\r\nExtra=1\r\n[Logging]\r\n"
                                               "EnableLog=1\r\nLogFolder=")))
        << saved.toStdString();
    TIniFile reread(ini);
    // TIniFile finds sections and keys regardless of case.
    EXPECT_EQ(reread.ReadString(QStringLiteral("OTHER"), QStringLiteral("keep"), QString()), QStringLiteral("me"));
}

// The folders live in a section of their own: a file written before they existed reads as it did and
// gains the section at the end, every line before it kept.
TEST(TAppSettingsTest, FoldersSurviveARestartAndOldFilesReadAsBefore)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Settings.ini"));
    // Logging and Restore values only, with no Folders section.
    const QByteArray old = "[Logging]\r\nEnableLog=1\r\nLogFolder=/var/log/v\r\nDeleteOldLogFiles=0\r\n"
                           "DeleteOldLogFilesDays=3\r\n[Restore]\r\nLastRestoreFilename=/srv/b/x.sql\r\n";
    WriteAll(ini, old);
    {
        TAppSettings settings(dir.path());
        EXPECT_TRUE(settings.EnableLog());
        EXPECT_EQ(settings.LogFolder(), QStringLiteral("/var/log/v"));
        EXPECT_FALSE(settings.DeleteOldLogFiles());
        EXPECT_EQ(settings.DeleteOldLogFilesDays(), 3);
        EXPECT_EQ(settings.LastRestoreFileName(), QStringLiteral("/srv/b/x.sql"));
        EXPECT_TRUE(settings.LastBackupFolder().isEmpty());
        EXPECT_TRUE(settings.LastRestoreFolder().isEmpty());
        // A value may itself contain " = ". Only the first '=' of a line separates the key, as the
        // reread below shows.
        settings.SetLastBackupFolder(QStringLiteral("/home/ann/backups = daily"));
        settings.SetLastRestoreFolder(QStringLiteral("/mnt/usb/Sicherungen ü"));
        ASSERT_TRUE(settings.SaveSettingsToIniFile());
    }
    // The old bytes come back unchanged, followed by the new section. The non-ASCII folder name is
    // written as UTF-8.
    EXPECT_EQ(ReadAll(ini), old + "[Folders]\r\nLastBackupFolder=/home/ann/backups = daily\r\n"
                                  "LastRestoreFolder=/mnt/usb/Sicherungen \xC3\xBC\r\n");
    TAppSettings again(dir.path());
    EXPECT_EQ(again.LastBackupFolder(), QStringLiteral("/home/ann/backups = daily"));
    EXPECT_EQ(again.LastRestoreFolder(), QStringLiteral("/mnt/usb/Sicherungen ü"));
    EXPECT_EQ(again.LastRestoreFileName(), QStringLiteral("/srv/b/x.sql"));
    EXPECT_EQ(again.DeleteOldLogFilesDays(), 3);
}

// A U+FEFF that begins the text (after the file's own mark) is text: a save must not make it the mark.
TEST(TAppSettingsTest, ASecondByteOrderMarkStaysTextThroughASave)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Settings.ini"));
    WriteAll(ini, "\xEF\xBB\xBF\xEF\xBB\xBF[Logging]\nEnableLog=1\n");
    TIniFile file(ini);
    // Only the first mark is taken as the file's mark. The second one starts the first line, so
    // "[Logging]" is not read as a section header.
    EXPECT_FALSE(file.ReadBool(QStringLiteral("Logging"), QStringLiteral("EnableLog"), false)) << "no section";
    file.WriteString(QStringLiteral("Logging"), QStringLiteral("LogFolder"), QStringLiteral("/tmp"));
    file.UpdateFile();
    // Both marks are kept. Because the first Logging section was never recognised, the write adds
    // a new one at the end, and all line endings become CRLF.
    EXPECT_EQ(ReadAll(ini),
              QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Logging]\r\nEnableLog=1\r\n[Logging]\r\nLogFolder=/tmp\r\n"));
    const TIniFile reread(ini);
    // After the reread, EnableLog is still not found, while LogFolder is found in the appended
    // section.
    EXPECT_FALSE(reread.ReadBool(QStringLiteral("Logging"), QStringLiteral("EnableLog"), false));
    EXPECT_EQ(reread.ReadString(QStringLiteral("Logging"), QStringLiteral("LogFolder"), QString()),
              QStringLiteral("/tmp"));
}

TEST(TAppSettingsTest, DamagedConnectionsFileKeepsWhatLoadedAndSavesIt)
{
    QTemporaryDir dir;
    // The list has three items under the same key, and the middle one is a number instead of an
    // object.
    WriteAll(dir.filePath(QStringLiteral("settings.cnf")),
             "{\"Connection Info List\":{\"Connection Info Item\":{\"Connection Name\":\"a\"},"
             "\"Connection Info Item\":7,\"Connection Info Item\":{\"Connection Name\":\"c\"}}}");
    TAppSettings settings(dir.path());
    ASSERT_EQ(settings.ConnectionInfoList()->Count(), 1);
    // The save writes back what was loaded, so the reload sees the same single profile.
    settings.SaveSettingsToIniFile();
    TAppSettings again(dir.path());
    EXPECT_EQ(again.ConnectionInfoList()->Count(), 1);
}

TEST(TAppSettingsTest, FailedSaveLeavesTheOldFilesIntact)
{
    QTemporaryDir dir;
    {
        // The first save writes both files with one profile, to compare against later.
        TAppSettings settings(dir.path());
        settings.ConnectionInfoList()
            ->Add(std::make_unique<TConnectionInfoItem>())
            ->SetConnectionName(QStringLiteral("kept"));
        settings.SaveSettingsToIniFile();
    }
    const QByteArray before = ReadAll(dir.filePath(QStringLiteral("settings.cnf")));
    // A Settings.ini that cannot be written stops the save before the profiles are touched.
    QFile::remove(dir.filePath(QStringLiteral("Settings.ini")));
    // A folder under the ini file's name makes that file impossible to write.
    QDir(dir.path()).mkdir(QStringLiteral("Settings.ini"));
    TAppSettings settings(dir.path());
    ASSERT_EQ(settings.ConnectionInfoList()->Count(), 1);
    // Had the profile file been written, it would now hold no items and differ from the bytes
    // saved before.
    settings.ConnectionInfoList()->Delete(0);
    settings.SaveSettingsToIniFile();
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("settings.cnf"))), before);
}

TEST(TAppSettingsTest, ProgramFilesNeverComeFromTheCurrentDirectory)
{
    // The folder is computed first with the normal current directory.
    const QString before = TAppSettings::DefaultFolder();
    const QString cwd = QDir::currentPath();
    QTemporaryDir elsewhere;
    QDir::setCurrent(elsewhere.path());
    EXPECT_EQ(TAppSettings::DefaultFolder(), before);
    QDir::setCurrent(cwd);
    // Guards the check above: if the temporary folder were the default anyway, the test would
    // prove nothing.
    EXPECT_NE(before, elsewhere.path());
}

// The window and vaultrix-cli both take their folder from here: the one the environment names, else
// the user's configuration folder, never the program's own, which others may be able to write.
TEST(TAppSettingsTest, SettingsFolderIsTheNamedOneOrTheProgramsOwnOrTheUsersConfigFolder)
{
    // The test program runs from its build folder: the settings lie beside it when that folder is
    // the user's alone, as a build folder made with the usual umask is.
    const QString program = QCoreApplication::applicationDirPath();
    // The program folder counts as the user's own only when the effective user owns it and neither
    // group nor others may write it.
    const QFileInfo programFolder(program);
    const bool own = programFolder.ownerId() == ::geteuid() &&
                     !(programFolder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther));
    EXPECT_EQ(TAppSettings::DefaultFolder(),
              own ? program
                  : QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        QStringLiteral("/Vaultrix"));

    QTemporaryDir dir;
    const QString cwd = QDir::currentPath();
    // Relative values in the variable are resolved against this folder.
    QDir::setCurrent(dir.path());
    // An absolute value is taken as it is, even when the folder does not exist yet. A relative
    // value with a trailing slash becomes an absolute path without it.
    const QList<QPair<QByteArray, QString>> named = {
        {dir.filePath(QStringLiteral("new/settings")).toUtf8(), dir.filePath(QStringLiteral("new/settings"))},
        {"relative/", dir.filePath(QStringLiteral("relative"))},
    };
    for (const auto &[value, folder] : named) {
        qputenv("VAULTRIX_SETTINGS_DIR", value);
        // The named folder is created when it is missing, so its permissions can be checked right
        // after.
        EXPECT_EQ(TAppSettings::DefaultFolder(), folder);
        // Made for the profiles' passwords: the owner's alone.
        EXPECT_EQ(QFile::permissions(folder) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                  QFileDevice::Permissions());
        // A default-built TAppSettings takes its folder from DefaultFolder, so it follows the
        // variable.
        const TAppSettings settings;
        EXPECT_EQ(settings.ConnectionsFileName(), folder + QStringLiteral("/settings.cnf"));
        EXPECT_EQ(settings.SettingsFileName(), folder + QStringLiteral("/Settings.ini"));
    }
    // The variable and the current directory are restored so that later tests see the usual
    // default folder.
    qunsetenv("VAULTRIX_SETTINGS_DIR");
    QDir::setCurrent(cwd);
}

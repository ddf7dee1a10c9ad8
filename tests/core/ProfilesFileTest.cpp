/*
 * Tests how TAppSettings loads and saves the profiles file settings.cnf in a given folder. A file
 * that does not parse fully is kept byte for byte as a .damaged or .damaged-* copy, at most one
 * per content, and TakeConnectionsWarning reports it once. Saves reapply this program's profile
 * changes to what the file holds at that moment, and a save with no change writes nothing.
 * CheckName enforces the profile name rule, and an existing Settings.ini that cannot be read makes
 * the save fail without touching it.
 */
#include "TestPrinters.h"

#include "uAppSettings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// A missing file gives the marker "<no file>", so it never compares equal to expected content, not
// even to empty content.
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

// ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on.
void WriteAll(const QString &AFileName, const QByteArray &ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(ABytes);
}

QStringList Names(TAppSettings &ASettings)
{
    QStringList names;
    for (int i = 0; i < ASettings.ConnectionInfoList()->Count(); ++i)
        names << ASettings.ConnectionInfoList()->Items(i)->ConnectionName();
    return names;
}

void AddProfile(TAppSettings &ASettings, const QString &AName)
{
    // Add returns the item it added, which is then named.
    ASettings.ConnectionInfoList()->Add(std::make_unique<TConnectionInfoItem>())->SetConnectionName(AName);
}

// AName is inserted unescaped, so it must not contain quotes or backslashes.
QByteArray Profile(const char *AName)
{
    return QByteArray("{\"Connection Name\":\"") + AName + "\",\"FTP Passive Mode\":\"0\"}";
}
} // namespace

// A file that did not read cleanly is kept byte for byte beside the new one, and the user is told once.
TEST(TProfilesFileTest, DamagedFilesNeitherCrashNorLoseTheirBytes)
{
    QByteArray random(4096, '\0');
    // Seed 7 makes the random bytes the same on every run.
    QRandomGenerator generator(7);
    for (char &byte : random)
        byte = char(generator.bounded(256));
    // Deliberately left unclosed: each case appends its own ending or damage.
    const QByteArray good = "{\"Connection Info List\":{\"Connection Info Item\":" + Profile("a");
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        QStringList Kept; // the profiles before the damage
    };
    // Kept lists what is read up to the damage. With nested objects, for example, "a" survives
    // along with a second profile that has an empty name, while bytes starting FF FE keep nothing.
    const TCase cases[] = {
        {"missing comma", good + "\"Connection Info Item\":" + Profile("b") + "}}", {QStringLiteral("a")}},
        {"FF FE followed by UTF-8", "\xFF\xFE" + good + "}}", {}},
        {"deep nesting", good + ",\"Connection Info Item\":" + QByteArray(100000, '[') + "}}", {QStringLiteral("a")}},
        {"deep nesting of objects",
         good + ",\"Connection Info Item\":" + QByteArray("{\"a\":").repeated(100000),
         {QStringLiteral("a"), QString()}},
        {"deep nesting at the root", QByteArray(100000, '[') + QByteArray(100000, '{'), {}},
        {"random bytes", random, {}},
        // A writer would drop whatever follows the document, passwords included.
        {"text after the end", good + "}}garbage", {QStringLiteral("a")}},
        {"a second document after the first",
         good + "}}\r\n{\"Connection Info List\":{\"Connection Info Item\":" + Profile("b") + "}}\r\n",
         {QStringLiteral("a")}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("settings.cnf"));
        WriteAll(fileName, c.Bytes);
        TAppSettings settings(dir.path());
        EXPECT_EQ(Names(settings), c.Kept);
        // The warning must name both the file and its .damaged copy; a second call returns empty,
        // so the user is told only once.
        const QString warning = settings.TakeConnectionsWarning();
        EXPECT_TRUE(warning.contains(fileName + QStringLiteral(" could not be read completely")))
            << warning.toStdString();
        EXPECT_TRUE(warning.contains(fileName + QStringLiteral(".damaged"))) << warning.toStdString();
        EXPECT_EQ(settings.TakeConnectionsWarning(), QString()) << "told once";

        AddProfile(settings, QStringLiteral("new"));
        QString error;
        EXPECT_TRUE(settings.SaveSettingsToIniFile(&error)) << error.toStdString();
        // After saving, the copy still holds the original bytes, and a new load reads the kept
        // profiles plus "new" with no warning.
        EXPECT_EQ(ReadAll(fileName + QStringLiteral(".damaged")), c.Bytes);
        TAppSettings again(dir.path());
        EXPECT_EQ(Names(again), c.Kept + QStringList{QStringLiteral("new")});
        EXPECT_EQ(again.TakeConnectionsWarning(), QString());

        // A second damage keeps the first copy and gets a copy of its own.
        WriteAll(fileName, "{");
        TAppSettings damagedAgain(dir.path());
        EXPECT_EQ(ReadAll(fileName + QStringLiteral(".damaged")), c.Bytes);
        EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("settings.cnf.damaged-*")}).size(), 1);
    }
}

// Loading the same damaged file again, in this run or a later one, makes no second copy of it.
TEST(TProfilesFileTest, OneCopyIsKeptPerDamagedContent)
{
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("settings.cnf"));
    const QByteArray damaged = "{\"Connection Info List\":{\"Connection Info Item\":" + Profile("a") + "}}x";
    // The date-named copy holds the same bytes as the damaged file, while .damaged holds different
    // bytes. The warning must point to the date-named copy, so a copy is matched by content, not
    // by name.
    const QString earlier = fileName + QStringLiteral(".damaged-20200101-000000");
    WriteAll(fileName + QStringLiteral(".damaged"), "{ an older damage");
    WriteAll(earlier, damaged);
    WriteAll(fileName, damaged);
    const auto copies = [&dir] {
        return QDir(dir.path()).entryList({QStringLiteral("settings.cnf.damaged*")}, QDir::Files, QDir::Name);
    };
    const QStringList before = copies();
    // Each pass loads, saves and then writes the same damage back, and no pass may add a copy.
    for (int i = 0; i < 3; ++i) {
        TAppSettings settings(dir.path());
        EXPECT_TRUE(
            settings.TakeConnectionsWarning().contains(QStringLiteral("kept in ") + earlier + QLatin1Char('.')));
        AddProfile(settings, QStringLiteral("new"));
        ASSERT_TRUE(settings.SaveConnectionsToFile());
        WriteAll(fileName, damaged);
    }
    EXPECT_EQ(copies(), before);

    // Other damage gets one copy of its own, readable by the owner only.
    WriteAll(fileName, "{\"x");
    for (int i = 0; i < 3; ++i)
        TAppSettings settings(dir.path());
    const QStringList after = copies();
    ASSERT_EQ(after.size(), before.size() + 1) << after.join(QLatin1Char(' ')).toStdString();
    for (const QString &name : after) {
        if (before.contains(name))
            continue;
        EXPECT_EQ(ReadAll(dir.filePath(name)), QByteArray("{\"x"));
        // The new copy may be read and written only by its owner.
        EXPECT_EQ(QFile::permissions(dir.filePath(name)),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    }
}

// The window's editor and vaultrix-cli refuse names by this one rule.
TEST(TProfilesFileTest, ProfileNameRule)
{
    // "shop" differs from "Shop" only in case, and "old\nname" breaks the rule; both are allowed
    // in a file that was written earlier.
    TConnectionInfoList list;
    // As a file written before the rule may hold them.
    for (const QString &name : {QStringLiteral("Shop"), QStringLiteral("old\nname"), QStringLiteral("shop")})
        list.Add(std::make_unique<TConnectionInfoItem>())->SetConnectionName(name);
    struct TCase
    {
        QString Name;
        // GetItemByIndex(Self) picks the profile that is excluded from the collision check.
        int Self; // the profile that is to get the name; -1 for a new one
        TProfileNameFault Fault;
    };
    const TCase cases[] = {
        {QString(), -1, TProfileNameFault::Blank},
        {QStringLiteral(" \t\r\n"), 0, TProfileNameFault::Blank},
        {QStringLiteral("a\nb"), -1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("a\tb"), -1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("bell\a"), -1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("del\x7F"), -1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("next\u0085line"), -1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("line\u2028separator"), -1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("old\nname!"), 1, TProfileNameFault::ControlCharacter},
        {QStringLiteral("Shop"), -1, TProfileNameFault::Taken},
        {QStringLiteral("SHOP "), -1, TProfileNameFault::Taken},
        {QStringLiteral("  sHoP"), -1, TProfileNameFault::Taken},
        {QStringLiteral("shop"), 1, TProfileNameFault::Taken},
        // A profile never collides with itself, nor is the name it has refused.
        {QStringLiteral("Shop"), 0, TProfileNameFault::None},
        {QStringLiteral("shop"), 2, TProfileNameFault::None},
        {QStringLiteral("SHOP"), 0, TProfileNameFault::None},
        {QStringLiteral("old\nname"), 1, TProfileNameFault::None},
        {QStringLiteral("Shop 2"), -1, TProfileNameFault::None},
        {QStringLiteral("Kasse S\u00FCd \u00A0"), -1, TProfileNameFault::None},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name.toStdString() + " as profile " + std::to_string(c.Self));
        const TProfileNameCheck check = list.CheckName(c.Name, list.GetItemByIndex(c.Self));
        EXPECT_EQ(check.Fault, c.Fault);
        // The message is empty exactly when there is no fault.
        EXPECT_EQ(check.Message.isEmpty(), c.Fault == TProfileNameFault::None) << check.Message.toStdString();
        if (c.Fault == TProfileNameFault::Taken) {
            // Even for "shop" asked by profile 1, the message names "Shop", the first profile it
            // collides with.
            EXPECT_TRUE(check.Message.startsWith(QStringLiteral("A profile named \"Shop\" already exists")))
                << check.Message.toStdString();
        }
    }
}

// Each writer applies its own change to what the file holds at that moment.
TEST(TProfilesFileTest, AWindowsSaveKeepsWhatAnotherProgramAddedMeanwhile)
{
    QTemporaryDir dir;
    {
        // The block destroys first before the other instances read the file.
        TAppSettings first(dir.path());
        for (const char *name : {"edited", "deleted", "kept"})
            AddProfile(first, QString::fromLatin1(name));
        ASSERT_TRUE(first.SaveConnectionsToFile());
    }
    TAppSettings window(dir.path());
    EXPECT_FALSE(window.ConnectionsChanged());
    TAppSettings cli(dir.path());
    AddProfile(cli, QStringLiteral("from the command line"));
    ASSERT_TRUE(cli.SaveConnectionsToFile());

    // Nothing changed in the window: closing it writes nothing.
    const QByteArray afterCli = ReadAll(dir.filePath(QStringLiteral("settings.cnf")));
    // An unchanged window writes nothing, so the command-line addition stays in the file.
    EXPECT_TRUE(window.SaveSettingsToIniFile());
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("settings.cnf"))), afterCli);

    // Renames index 0, deletes "deleted" at index 1, and adds a new profile.
    window.ConnectionInfoList()->Items(0)->SetConnectionName(QStringLiteral("edited in the window"));
    window.ConnectionInfoList()->Delete(1);
    AddProfile(window, QStringLiteral("added in the window"));
    EXPECT_TRUE(window.ConnectionsChanged());
    QString error;
    ASSERT_TRUE(window.SaveSettingsToIniFile(&error)) << error.toStdString();
    EXPECT_FALSE(window.ConnectionsChanged());

    TAppSettings result(dir.path());
    // The window's changes were applied on top of the file's current content, so the command-line
    // profile survives and comes before the window's new one.
    EXPECT_EQ(Names(result),
              (QStringList{QStringLiteral("edited in the window"), QStringLiteral("kept"),
                           QStringLiteral("from the command line"), QStringLiteral("added in the window")}));
}

// An existing Settings.ini that cannot be read is never replaced by one made of defaults.
TEST(TProfilesFileTest, AnUnreadableSettingsIniIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Settings.ini"));
    // Making Settings.ini a folder means it exists but cannot be read as a file.
    ASSERT_TRUE(QDir().mkdir(ini));
    WriteAll(ini + QStringLiteral("/inside"), "kept");
    TAppSettings settings(dir.path());
    // Enabling the log gives the save something to write.
    settings.SetEnableLog(true);
    QString error;
    EXPECT_FALSE(settings.SaveSettingsToIniFile(&error));
    EXPECT_EQ(error, ini + QStringLiteral(" exists but could not be read (it is a folder), so it was left as it was."));
    // The folder's content is untouched.
    EXPECT_EQ(ReadAll(ini + QStringLiteral("/inside")), QByteArray("kept"));
}

#include "TestPrinters.h"

#include "uAppSettings.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
QByteArray ReadAll(const QString &AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<no file>");
}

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
    ASettings.ConnectionInfoList()->Add(std::make_unique<TConnectionInfoItem>())->SetConnectionName(AName);
}

QByteArray Profile(const char *AName)
{
    return QByteArray("{\"Connection Name\":\"") + AName + "\",\"FTP Passive Mode\":\"0\"}";
}
} // namespace

// A file that did not read cleanly is kept byte for byte beside the new one, and the user is told once.
TEST(TProfilesFileTest, DamagedFilesNeitherCrashNorLoseTheirBytes)
{
    QByteArray random(4096, '\0');
    QRandomGenerator generator(7);
    for (char &byte : random)
        byte = char(generator.bounded(256));
    const QByteArray good = "{\"Connection Info List\":{\"Connection Info Item\":" + Profile("a");
    struct TCase
    {
        const char *Name;
        QByteArray Bytes;
        QStringList Kept; // the profiles before the damage
    };
    const TCase cases[] = {
        {"missing comma", good + "\"Connection Info Item\":" + Profile("b") + "}}", {QStringLiteral("a")}},
        {"FF FE followed by UTF-8", "\xFF\xFE" + good + "}}", {}},
        {"deep nesting", good + ",\"Connection Info Item\":" + QByteArray(100000, '[') + "}}", {QStringLiteral("a")}},
        {"deep nesting of objects",
         good + ",\"Connection Info Item\":" + QByteArray("{\"a\":").repeated(100000),
         {QStringLiteral("a"), QString()}},
        {"deep nesting at the root", QByteArray(100000, '[') + QByteArray(100000, '{'), {}},
        {"random bytes", random, {}},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString fileName = dir.filePath(QStringLiteral("settings.cnf"));
        WriteAll(fileName, c.Bytes);
        TAppSettings settings(dir.path());
        EXPECT_EQ(Names(settings), c.Kept);
        const QString warning = settings.TakeConnectionsWarning();
        EXPECT_TRUE(warning.contains(fileName + QStringLiteral(" could not be read completely")))
            << warning.toStdString();
        EXPECT_TRUE(warning.contains(fileName + QStringLiteral(".damaged"))) << warning.toStdString();
        EXPECT_EQ(settings.TakeConnectionsWarning(), QString()) << "told once";

        AddProfile(settings, QStringLiteral("new"));
        QString error;
        EXPECT_TRUE(settings.SaveSettingsToIniFile(&error)) << error.toStdString();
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

// Each writer applies its own change to what the file holds at that moment.
TEST(TProfilesFileTest, AWindowsSaveKeepsWhatAnotherProgramAddedMeanwhile)
{
    QTemporaryDir dir;
    {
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
    EXPECT_TRUE(window.SaveSettingsToIniFile());
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("settings.cnf"))), afterCli);

    window.ConnectionInfoList()->Items(0)->SetConnectionName(QStringLiteral("edited in the window"));
    window.ConnectionInfoList()->Delete(1);
    AddProfile(window, QStringLiteral("added in the window"));
    EXPECT_TRUE(window.ConnectionsChanged());
    QString error;
    ASSERT_TRUE(window.SaveSettingsToIniFile(&error)) << error.toStdString();
    EXPECT_FALSE(window.ConnectionsChanged());

    TAppSettings result(dir.path());
    EXPECT_EQ(Names(result),
              (QStringList{QStringLiteral("edited in the window"), QStringLiteral("kept"),
                           QStringLiteral("from the command line"), QStringLiteral("added in the window")}));
}

// An existing Settings.ini that cannot be read is never replaced by one made of defaults.
TEST(TProfilesFileTest, AnUnreadableSettingsIniIsLeftAsItWas)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("Settings.ini"));
    ASSERT_TRUE(QDir().mkdir(ini));
    WriteAll(ini + QStringLiteral("/inside"), "kept");
    TAppSettings settings(dir.path());
    settings.SetEnableLog(true);
    QString error;
    EXPECT_FALSE(settings.SaveSettingsToIniFile(&error));
    EXPECT_EQ(error, ini + QStringLiteral(" exists but could not be read (it is a folder), so it was left as it was."));
    EXPECT_EQ(ReadAll(ini + QStringLiteral("/inside")), QByteArray("kept"));
}

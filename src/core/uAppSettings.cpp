/*
 * Holds the program-wide settings: an ini file with logging and restore options plus a separate
 * connections file, both kept in one folder. Constructing the object picks that folder and loads
 * both files at once. Load and save each catch any std::exception and only log it, so a damaged
 * file does not stop the program; values read before the failure stay. The single instance lives
 * behind Instance(): GetAppSettings creates it lazily with the default folder, InitAppSettings
 * replaces it, and FreeAppSettings destroys it.
 */
#include "uAppSettings.h"

#include "uIniFile.h"
#include "uTextFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <memory>

Q_LOGGING_CATEGORY(lcSettings, "vaultrix.settings")

namespace {
const QString SectionLogging = QStringLiteral("Logging");
const QString SectionRestore = QStringLiteral("Restore");

std::unique_ptr<TAppSettings> &Instance()
{
    static std::unique_ptr<TAppSettings> instance;
    return instance;
}

// Appends a slash only when one is missing, so the folder can be joined with a file name directly.
QString WithSeparator(const QString &AFolder)
{
    return AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
}

QString ExecutableFolder()
{
    // The program's own path, never the current directory.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}
} // namespace

TAppSettings::TAppSettings(const QString &AFolder)
    : FFolder(WithSeparator(AFolder.isEmpty() ? DefaultFolder() : AFolder))
{
    LoadSettingsFromIniFile();
}

QString TAppSettings::DefaultFolder()
{
    const QString exeFolder = ExecutableFolder();
    const QFileInfo info(exeFolder);
    // An installed copy keeps its settings in the user's config folder, while a copy in a writable
    // folder elsewhere keeps them beside the executable. Example: a writable /opt/x/bin that is
    // not the install bindir stays portable; /usr/bin never does.
    const bool installed = exeFolder.startsWith(QLatin1String("/usr/")) ||
                           QDir(exeFolder) == QDir(QStringLiteral(VAULTRIX_INSTALL_BINDIR));
    if (!installed && info.isDir() && info.isWritable())
        return exeFolder;
    const QString config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/Vaultrix");
    // The result of mkpath is not checked; a folder that could not be made shows up only when
    // saving fails.
    QDir().mkpath(config);
    return config;
}

void TAppSettings::LoadSettingsFromIniFile()
{
    try {
        const TIniFile ini(SettingsFileName());
        FEnableLog = ini.ReadBool(SectionLogging, QStringLiteral("EnableLog"), false);
        FLogFolder = ini.ReadString(SectionLogging, QStringLiteral("LogFolder"), DefaultLogFolder());
        FDeleteOldLogFiles = ini.ReadBool(SectionLogging, QStringLiteral("DeleteOldLogFiles"), true);
        FDeleteOldLogFilesDays = ini.ReadInteger(SectionLogging, QStringLiteral("DeleteOldLogFilesDays"), 7);
        FLastRestoreFileName = ini.ReadString(SectionRestore, QStringLiteral("LastRestoreFilename"), QString());
        // Read last inside the same try, so a failure in the ini file skips the connections too.
        LoadConnectionsFromFile();
    } catch (const std::exception &error) {
        qCWarning(lcSettings) << "Loading the settings stopped:" << ErrorMessage(error);
    }
}

void TAppSettings::SaveSettingsToIniFile()
{
    try {
        TIniFile ini(SettingsFileName());
        ini.WriteBool(SectionLogging, QStringLiteral("EnableLog"), FEnableLog);
        ini.WriteString(SectionLogging, QStringLiteral("LogFolder"), FLogFolder);
        ini.WriteBool(SectionLogging, QStringLiteral("DeleteOldLogFiles"), FDeleteOldLogFiles);
        ini.WriteInteger(SectionLogging, QStringLiteral("DeleteOldLogFilesDays"), FDeleteOldLogFilesDays);
        ini.WriteString(SectionRestore, QStringLiteral("LastRestoreFilename"), FLastRestoreFileName);
        // The ini file is written before the connections file; if it throws, the connections are
        // not saved.
        ini.UpdateFile();
        SaveConnectionsToFile();
    } catch (const std::exception &error) {
        qCWarning(lcSettings) << "Saving the settings failed:" << ErrorMessage(error);
    }
}

void TAppSettings::LoadConnectionsFromFile()
{
    QFile file(ConnectionsFileName());
    // A missing file simply means no saved profiles yet.
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    ConnectionsFromBytes(FConnectionInfoList, file.readAll());
}

void TAppSettings::SaveConnectionsToFile()
{
    // The text is complete before the file is touched; passwords stay private to the owner.
    const QByteArray bytes = QByteArray(Utf8Bom) + ConnectionsToText(FConnectionInfoList).toUtf8();
    WriteFileAtomically(ConnectionsFileName(), bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

TAppSettings *GetAppSettings()
{
    // Made on first use with the default folder, unless InitAppSettings ran first.
    if (!Instance())
        Instance() = std::make_unique<TAppSettings>();
    return Instance().get();
}

TAppSettings *InitAppSettings(const QString &AFolder)
{
    // Any earlier instance is destroyed here, so pointers taken from it must not be used
    // afterwards.
    Instance() = std::make_unique<TAppSettings>(AFolder);
    return Instance().get();
}

void FreeAppSettings()
{
    Instance().reset();
}

#pragma once

#include "uConnectionInfo.h"

#include <QString>

// Program-wide settings and the owned profile list, loaded at creation and saved on request.
class TAppSettings
{
  public:
    // AFolder holds Settings.ini and settings.cnf; empty means the program's own settings folder.
    explicit TAppSettings(const QString &AFolder = QString());
    TAppSettings(const TAppSettings &) = delete;
    TAppSettings &operator=(const TAppSettings &) = delete;

    void LoadSettingsFromIniFile();
    // Saves Settings.ini, then the profiles if they were changed here. False, with the reason in
    // AError, when something was not saved; an existing Settings.ini that could not be read is
    // left as it was.
    bool SaveSettingsToIniFile(QString *AError = nullptr);
    // Applies the profiles added, edited and deleted here to what the file holds now, under a lock
    // beside it, so another program's changes survive. Writes nothing when nothing was changed and
    // the file exists.
    bool SaveConnectionsToFile(QString *AError = nullptr);
    bool ConnectionsChanged() const;
    // What to tell the user about a profiles file that did not read cleanly, once: empty afterwards.
    QString TakeConnectionsWarning();

    TConnectionInfoList *ConnectionInfoList() { return &FConnectionInfoList; }
    bool EnableLog() const { return FEnableLog; }
    void SetEnableLog(bool AValue) { FEnableLog = AValue; }
    const QString &LogFolder() const { return FLogFolder; }
    void SetLogFolder(const QString &AValue) { FLogFolder = AValue; }
    bool DeleteOldLogFiles() const { return FDeleteOldLogFiles; }
    void SetDeleteOldLogFiles(bool AValue) { FDeleteOldLogFiles = AValue; }
    int DeleteOldLogFilesDays() const { return FDeleteOldLogFilesDays; }
    void SetDeleteOldLogFilesDays(int AValue) { FDeleteOldLogFilesDays = AValue; }
    const QString &LastRestoreFileName() const { return FLastRestoreFileName; }
    void SetLastRestoreFileName(const QString &AValue) { FLastRestoreFileName = AValue; }
    // The folders of the last backup written and of the last script chosen to restore; empty until
    // there is one.
    const QString &LastBackupFolder() const { return FLastBackupFolder; }
    void SetLastBackupFolder(const QString &AValue) { FLastBackupFolder = AValue; }
    const QString &LastRestoreFolder() const { return FLastRestoreFolder; }
    void SetLastRestoreFolder(const QString &AValue) { FLastRestoreFolder = AValue; }
    QString SettingsFileName() const { return FFolder + QLatin1String("Settings.ini"); }
    QString ConnectionsFileName() const { return FFolder + QLatin1String("settings.cnf"); }

    // VAULTRIX_SETTINGS_DIR when it is set; else beside the program when it runs from a folder of
    // the user's own that nobody else may write (a build folder, not an installed program); else
    // the user's configuration folder (~/.config/Vaultrix). The same for the window and
    // vaultrix-cli, never the current directory. Made, private to the owner, when it is missing.
    static QString DefaultFolder();

  private:
    QString DefaultLogFolder() const { return FFolder + QLatin1String("Logs"); }
    void LoadConnectionsFromFile();
    void MergeConnectionsInto(TConnectionInfoList &AOnDisk) const;
    // The profiles as loaded or last saved, to tell this program's changes from another's.
    void RememberConnections();

    struct TKnownProfile
    {
        const TConnectionInfoItem *Item;
        quint64 Serial;
        QString Text;
    };

    QString FFolder; // ends with a separator
    TConnectionInfoList FConnectionInfoList;
    std::vector<TKnownProfile> FKnownProfiles;
    QString FConnectionsWarning;
    QString FIniReadError;
    bool FEnableLog = false;
    QString FLogFolder;
    bool FDeleteOldLogFiles = false;
    int FDeleteOldLogFilesDays = 0;
    QString FLastRestoreFileName;
    QString FLastBackupFolder;
    QString FLastRestoreFolder;
};

// The one settings object, created (and loaded) on the first call.
TAppSettings *GetAppSettings();
// Creates the one settings object on AFolder instead of the default; for tests and tools.
TAppSettings *InitAppSettings(const QString &AFolder);
// Frees the one settings object without saving.
void FreeAppSettings();

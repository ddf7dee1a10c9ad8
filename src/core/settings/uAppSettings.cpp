#include "uAppSettings.h"

#include "uIniFile.h"
#include "uTextFile.h"
#include "uUtils.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

Q_LOGGING_CATEGORY(lcSettings, "vaultrix.settings")

namespace {
const QString SectionLogging = QStringLiteral("Logging");
const QString SectionRestore = QStringLiteral("Restore");
// Where the file dialogs and the proposed backup name start; a section of its own, so that the
// sections older versions wrote stay as they were.
const QString SectionFolders = QStringLiteral("Folders");

std::unique_ptr<TAppSettings> &Instance()
{
    static std::unique_ptr<TAppSettings> instance;
    return instance;
}

QString WithSeparator(const QString &AFolder)
{
    return AFolder.endsWith(QLatin1Char('/')) ? AFolder : AFolder + QLatin1Char('/');
}

// Long enough for another writer's read, merge and rename; short enough that a stuck lock is reported.
constexpr int LockWaitMs = 10000;
// QLockFile's own wait doubles its pauses up to seconds, so a writer among several could miss every
// free moment; a short fixed pause takes the lock soon after the holder lets go.
constexpr int LockPollMs = 20;

bool LockWithin(QLockFile &ALock, int AMilliseconds)
{
    const QDeadlineTimer deadline(AMilliseconds);
    while (!ALock.tryLock(0)) {
        if (ALock.error() != QLockFile::LockFailedError || deadline.hasExpired())
            return false;
        QThread::msleep(LockPollMs);
    }
    return true;
}
// Names tried for a new copy of a damaged profiles file within one second.
constexpr int MaxDamagedNames = 1000;

// The copies kept so far, plain files only: "settings.cnf.damaged", then "settings.cnf.damaged-<time>[-n]".
QStringList DamagedCopies(const QString &AFileName)
{
    const QFileInfo file(AFileName);
    const QString first = file.fileName() + QStringLiteral(".damaged");
    QStringList copies;
    const QFileInfoList entries =
        QDir(file.absolutePath()).entryInfoList({first + QLatin1Char('*')}, QDir::Files | QDir::NoSymLinks);
    for (const QFileInfo &entry : entries)
        if (entry.fileName() == first || entry.fileName().startsWith(first + QLatin1Char('-')))
            copies.append(entry.filePath());
    return copies;
}

// Keeps a profiles file that did not read cleanly beside it before anything replaces it, once per
// content: a copy of the same bytes, made by any earlier run, is reused. Returns the copy's name.
QString KeepDamagedCopy(const QString &AFileName, const QByteArray &ABytes)
{
    for (const QString &copy : DamagedCopies(AFileName)) {
        QFile existing(copy);
        if (existing.size() == ABytes.size() && existing.open(QIODevice::ReadOnly) && existing.readAll() == ABytes)
            return copy;
    }
    const QString stamped = AFileName + QStringLiteral(".damaged-") +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 0; n < MaxDamagedNames; ++n) {
        QString copy = n == 0   ? AFileName + QStringLiteral(".damaged")
                       : n == 1 ? stamped
                                : stamped + QStringLiteral("-%1").arg(n);
        if (WriteNewPrivateFile(copy, ABytes))
            return copy;
    }
    throw std::runtime_error(
        QStringLiteral("there are too many files named %1.damaged-…").arg(AFileName).toStdString());
}

QString ProfileText(const TConnectionInfoItem &AItem)
{
    try {
        return JsonToString(AItem.ToJSONValue());
    } catch (const std::exception &) {
        // A picture that cannot be encoded: a text no other profile has.
        return QStringLiteral("<unencodable %1>").arg(quintptr(&AItem));
    }
}

int IndexOfText(const TConnectionInfoList &AList, const QString &AText)
{
    for (int i = 0; i < AList.Count(); ++i)
        if (ProfileText(*AList.Items(i)) == AText)
            return i;
    return -1;
}

// The program's own folder (never the current directory) when the settings may lie beside it, as
// for a program run from its build folder: not an install location, the user's own, and writable
// by nobody else, since the profiles hold passwords. Empty otherwise.
QString OwnProgramFolder()
{
    const QFileInfo folder(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
    const QString path = folder.absoluteFilePath();
    const bool installed =
        path.startsWith(QLatin1String("/usr/")) || QDir(path) == QDir(QStringLiteral(VAULTRIX_INSTALL_BINDIR));
    struct stat info
    {
    };
    if (installed || !folder.isDir() || !folder.isWritable() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return QString();
    const bool others = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return info.st_uid == ::geteuid() && !others ? path : QString();
}

// The profiles hold passwords: a folder made here is the owner's alone.
void MakePrivateFolder(const QString &AFolder)
{
    const QDir folder(AFolder);
    if (folder.exists())
        return;
    QDir().mkpath(QFileInfo(AFolder).absolutePath());
    QDir().mkdir(AFolder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}
} // namespace

TAppSettings::TAppSettings(const QString &AFolder)
    : FFolder(WithSeparator(AFolder.isEmpty() ? DefaultFolder() : AFolder))
{
    LoadSettingsFromIniFile();
}

QString TAppSettings::DefaultFolder()
{
    QString folder = qEnvironmentVariable("VAULTRIX_SETTINGS_DIR");
    if (folder.isEmpty())
        folder = OwnProgramFolder();
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1String("/Vaultrix");
    folder = QDir::cleanPath(QDir(folder).absolutePath());
    MakePrivateFolder(folder);
    return folder;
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
        FLastBackupFolder = ini.ReadString(SectionFolders, QStringLiteral("LastBackupFolder"), QString());
        FLastRestoreFolder = ini.ReadString(SectionFolders, QStringLiteral("LastRestoreFolder"), QString());
        LoadConnectionsFromFile();
    } catch (const std::exception &error) {
        qCWarning(lcSettings) << "Loading the settings stopped:" << ErrorMessage(error);
    }
}

bool TAppSettings::SaveSettingsToIniFile(QString *AError)
{
    try {
        TIniFile ini(SettingsFileName());
        ini.WriteBool(SectionLogging, QStringLiteral("EnableLog"), FEnableLog);
        ini.WriteString(SectionLogging, QStringLiteral("LogFolder"), FLogFolder);
        ini.WriteBool(SectionLogging, QStringLiteral("DeleteOldLogFiles"), FDeleteOldLogFiles);
        ini.WriteInteger(SectionLogging, QStringLiteral("DeleteOldLogFilesDays"), FDeleteOldLogFilesDays);
        ini.WriteString(SectionRestore, QStringLiteral("LastRestoreFilename"), FLastRestoreFileName);
        ini.WriteString(SectionFolders, QStringLiteral("LastBackupFolder"), FLastBackupFolder);
        ini.WriteString(SectionFolders, QStringLiteral("LastRestoreFolder"), FLastRestoreFolder);
        ini.UpdateFile();
    } catch (const std::exception &error) {
        qCWarning(lcSettings) << "Saving the settings failed:" << ErrorMessage(error);
        if (AError)
            *AError = ErrorMessage(error);
        return false;
    }
    return SaveConnectionsToFile(AError);
}

void TAppSettings::LoadConnectionsFromFile()
{
    QFile file(ConnectionsFileName());
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    const QByteArray bytes = file.readAll();
    QString problem;
    if (!ConnectionsFromBytes(FConnectionInfoList, bytes, &problem)) {
        QString kept;
        try {
            kept = QStringLiteral("Its original content is kept in ") + KeepDamagedCopy(ConnectionsFileName(), bytes) +
                   QLatin1Char('.');
        } catch (const std::exception &error) {
            kept = QStringLiteral("Its original content could not be copied (") + ErrorMessage(error) +
                   QStringLiteral("), so saving profiles will not replace it.");
        }
        FConnectionsWarning = QStringLiteral("The profiles file ") + ConnectionsFileName() +
                              QStringLiteral(" could not be read completely (") + problem +
                              QStringLiteral("); only the profiles before the damage are shown. ") + kept;
    }
    RememberConnections();
}

QString TAppSettings::TakeConnectionsWarning()
{
    return std::exchange(FConnectionsWarning, QString());
}

void TAppSettings::RememberConnections()
{
    FKnownProfiles.clear();
    for (int i = 0; i < FConnectionInfoList.Count(); ++i)
        FKnownProfiles.push_back({FConnectionInfoList.Items(i), FConnectionInfoList.Items(i)->Serial(),
                                  ProfileText(*FConnectionInfoList.Items(i))});
}

bool TAppSettings::ConnectionsChanged() const
{
    if (static_cast<int>(FKnownProfiles.size()) != FConnectionInfoList.Count())
        return true;
    for (int i = 0; i < FConnectionInfoList.Count(); ++i) {
        const TKnownProfile &known = FKnownProfiles[static_cast<size_t>(i)];
        const TConnectionInfoItem *item = FConnectionInfoList.Items(i);
        if (known.Item != item || known.Serial != item->Serial() || known.Text != ProfileText(*item))
            return true;
    }
    return false;
}

// Deleted profiles leave the file, edited ones replace what they were there, new ones are appended.
void TAppSettings::MergeConnectionsInto(TConnectionInfoList &AOnDisk) const
{
    for (const TKnownProfile &known : FKnownProfiles) {
        const TConnectionInfoItem *item = FConnectionInfoList.GetItemByIndex(FConnectionInfoList.IndexOf(known.Item));
        if (item && item->Serial() == known.Serial)
            continue;
        const int index = IndexOfText(AOnDisk, known.Text);
        if (index >= 0)
            AOnDisk.Delete(index);
    }
    for (int i = 0; i < FConnectionInfoList.Count(); ++i) {
        const TConnectionInfoItem *item = FConnectionInfoList.Items(i);
        const auto known =
            std::find_if(FKnownProfiles.begin(), FKnownProfiles.end(), [item](const TKnownProfile &AKnown) {
                return AKnown.Item == item && AKnown.Serial == item->Serial();
            });
        if (known != FKnownProfiles.end() && known->Text == ProfileText(*item))
            continue;
        const int index = known == FKnownProfiles.end() ? -1 : IndexOfText(AOnDisk, known->Text);
        if (index >= 0)
            *AOnDisk.Items(index) = *item;
        else
            AOnDisk.Add(std::make_unique<TConnectionInfoItem>(*item));
    }
}

bool TAppSettings::SaveConnectionsToFile(QString *AError)
{
    // A first run still creates the file; the merge keeps whatever another program put there meanwhile.
    const QString fileName = ConnectionsFileName();
    if (!ConnectionsChanged() && QFile::exists(fileName))
        return true;
    try {
        QLockFile lock(fileName + QStringLiteral(".lock"));
        if (!LockWithin(lock, LockWaitMs))
            throw std::runtime_error(QStringLiteral("The profiles file %1 is being changed by another program (lock "
                                                    "file %1.lock); try again in a moment.")
                                         .arg(fileName)
                                         .toStdString());
        TConnectionInfoList onDisk;
        QFile file(fileName);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                throw std::runtime_error(file.errorString().toStdString());
            const QByteArray old = file.readAll();
            if (!ConnectionsFromBytes(onDisk, old))
                KeepDamagedCopy(fileName, old);
        }
        MergeConnectionsInto(onDisk);
        // The text is complete before the file is touched; passwords stay private to the owner.
        const QByteArray bytes = QByteArray(Utf8Bom) + ConnectionsToText(onDisk).toUtf8();
        WriteFileAtomically(fileName, bytes, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } catch (const std::exception &error) {
        qCWarning(lcSettings) << "Saving the profiles failed:" << ErrorMessage(error);
        if (AError)
            *AError = ErrorMessage(error);
        return false;
    }
    RememberConnections();
    return true;
}

TAppSettings *GetAppSettings()
{
    if (!Instance())
        Instance() = std::make_unique<TAppSettings>();
    return Instance().get();
}

TAppSettings *InitAppSettings(const QString &AFolder)
{
    Instance() = std::make_unique<TAppSettings>(AFolder);
    return Instance().get();
}

void FreeAppSettings()
{
    Instance().reset();
}

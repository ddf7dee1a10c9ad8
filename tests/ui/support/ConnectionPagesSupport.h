#pragma once

#include "uAppSettings.h"
#include "uBackupWhole.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uMain.h"

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// What the connection list, the profile editor and the connecting panel are tested with.

inline const QString EmptyListWarning = QStringLiteral("Connection list is empty.\r\nPlease add connection.");
inline const QString NoSelectionWarning = QStringLiteral("Connection is not selected.\r\nPlease select connection.");
inline const QString ConnectFailed = QStringLiteral("Failed to establish connection.\r\n\r\nError: ");
inline const QString EmptyNameWarning = QStringLiteral("Connection name is empty.\r\nPlease specify connection name.");

// The warning for a profile name another profile has.
QString TakenWarning(const QString &AName);
TConnectionInfoItem *AddProfile(const QString &AName, const QString &ADescription = QString());
QStringList ProfileNames();
QStringList RowNames(const TConfigListView *AList);
QImage DefaultPicture();

// A port on 127.0.0.1 that takes connections into its backlog and never answers, as a server behind
// a firewall that drops packets looks to a client: a connect there waits for its time-out. Closed (and
// so the waiting connect ended) when the object goes.
class TSilentPort
{
  public:
    explicit TSilentPort(bool AListen = true)
    {
        FSocket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof(address);
        if (::bind(FSocket, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
            ::getsockname(FSocket, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            FPort = ntohs(address.sin_port);
        if (AListen)
            ::listen(FSocket, 0);
    }
    ~TSilentPort() { ::close(FSocket); }
    TSilentPort(const TSilentPort &) = delete;
    TSilentPort &operator=(const TSilentPort &) = delete;
    QString Port() const { return QString::number(FPort); }

  private:
    int FSocket = -1;
    int FPort = 0;
};

// Page events a page raised, in order.
struct TRaised
{
    QList<QObject *> Senders;
    QStringList Events;
    TOnBackEvent Recorder()
    {
        return [this](QObject *Sender, const QString &ANextEvent) {
            Senders.append(Sender);
            Events.append(ANextEvent);
        };
    }
};

// Each test with settings of its own in a fresh folder, and the window it opens closed after it.
class TConnectionPagesTest : public QObject
{
    Q_OBJECT

  protected:
    std::unique_ptr<QTemporaryDir> FSettingsDir;
    std::unique_ptr<TfmMain> FWindow;

    // The connection list as the Backup (or Restore) button shows it.
    TfrBackupWhole *OpenList(bool ARestore = false)
    {
        FWindow = std::make_unique<TfmMain>();
        FWindow->show();
        QTest::mouseClick(ARestore ? FWindow->btnHome_RestoreWhole : FWindow->btnHome_BackupWhole, Qt::LeftButton);
        return FWindow->BackupWhole();
    }

  private slots:
    void init()
    {
        FSettingsDir = std::make_unique<QTemporaryDir>();
        InitAppSettings(FSettingsDir->path());
    }

    void cleanup()
    {
        FWindow.reset();
        GetConnectionWorker()->SetConnectionInfoItem(nullptr);
        FreeAppSettings();
    }
};

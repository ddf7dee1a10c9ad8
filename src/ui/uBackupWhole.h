#pragma once

#include "uPageParts.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QShowEvent;
class TAppSettings;
class TConfigListView;
class TConnectAttempt;
class TConnectingPanel;
class TConnectionWorker;
class TfrmConfigEdit;

// First page of both wizards: the stored connections, with add, edit and delete, and Next that
// connects with the chosen one in the background (Cancel or Escape drops the attempt). Every change
// to the profiles is written to the profiles file at once. While a profile is edited the page steps aside: it raises
// "CONFIGEDIT" and the window shows ConfigEdit in its place, then "CONFIGDONE" when the editor is done.
class TfrBackupWhole : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrBackupWhole(QWidget *AOwner = nullptr);

    // The settings whose profiles the page lists and edits, and the worker that Next connects;
    // neither is owned. Fills the list.
    void SetSources(TAppSettings *ASettings, TConnectionWorker *AWorker);
    // Rebuilds the rows from the profile list and selects the first.
    void SynchroConfigList();
    // Which wizard runs: it chooses the heading and the event that Next raises.
    bool RestoreMode() const { return FRestoreMode; }
    void SetRestoreMode(bool AValue);
    // Opens the connection editor on profile AConfigNumber, -1 for a new one.
    void ConfigChange(int AConfigNumber);
    void OnBackConfigEdit(QObject *Sender, const QString &ANextEvent);

    void btnWhole_AddConfigClick(QObject *Sender);
    void btnWhole_EditConfigClick(QObject *Sender);
    void btnWhole_DeleteConfigClick(QObject *Sender);
    void acBackExecute(QObject *Sender);
    void acNextExecute(QObject *Sender);

    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }
    TConfigListView *ConfigListView() const { return FConfigListView; }
    // Next is connecting; the page raises its event once connected.
    bool Connecting() const;
    TfrmConfigEdit *ConfigEdit() const { return FConfigEdit; }

    QLabel *lblWhole_SelectConfig;
    QWidget *pnlWhole_Confg;
    QPushButton *btnWhole_AddConfig;
    QPushButton *btnWhole_EditConfig;
    QPushButton *btnWhole_DeleteConfig;
    QPushButton *btnBack;
    QPushButton *btnNext;
    TConnectingPanel *pnlConnecting;

  protected:
    // A profiles file that did not read cleanly is reported once, when the list is first shown.
    void showEvent(QShowEvent *AEvent) override;

  private:
    // Add, Edit and Delete under the list.
    QHBoxLayout *BuildToolRow();
    // Edit and Delete act on a row, so they are offered only when there is one.
    void acEditConfigUpdate();
    void acDeleteConfigUpdate();
    void OnConnectingChanged(bool AConnecting);
    void ConnectDone(TConnectAttempt &AAttempt);
    void SaveProfiles();

    TAppSettings *FSettings = nullptr;
    TConnectionWorker *FWorker = nullptr;
    TfrmConfigEdit *FConfigEdit = nullptr;
    TConfigListView *FConfigListView;
    TOnBackEvent FOnBack;
    bool FRestoreMode = false;
};

/*
 * Builds the first page of the wizard, which lists the stored connection profiles and connects
 * with the chosen one. SynchroConfigList rebuilds the list from the settings' profile list after
 * SetSources and after every add, edit or delete. Add and Edit hand off to a TfrmConfigEdit that
 * is made when first needed, through the CONFIGEDIT and CONFIGDONE events raised by FOnBack. Next
 * loads the chosen profile into the worker, the connecting panel runs the attempt, and ConnectDone
 * moves the connection into the worker before raising TABLELIST or RESTOREOPTION. Until SetSources
 * is called, Add, Edit, Delete and Next do nothing, because each returns early without settings.
 */
#include "uBackupWhole.h"

#include "uAppSettings.h"
#include "uConfigEdit.h"
#include "uConfigListView.h"
#include "uConnectingPanel.h"
#include "uConnectionWorker.h"
#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uPasswordStore.h"
#include "uRunLog.h"
#include "uStyle.h"
#include "uUtils.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

TfrBackupWhole::TfrBackupWhole(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("frBackupWhole"));
    QBoxLayout *layout = MakePageLayout(this);

    lblWhole_SelectConfig = MakeLabel(this, QStringLiteral("lblWhole_SelectConfig"), QString());
    lblWhole_SelectConfig->setFixedHeight(ButtonHeight);
    layout->addWidget(lblWhole_SelectConfig);

    pnlWhole_Confg = MakeStyledPanel(this, QStringLiteral("pnlWhole_Confg"), QStringLiteral("pnlWhole_ConfgStyle1"));
    auto *panelLayout = new QVBoxLayout(pnlWhole_Confg);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    FConfigListView = new TConfigListView(pnlWhole_Confg);
    FConfigListView->setObjectName(QStringLiteral("FConfigListView"));
    panelLayout->addWidget(FConfigListView);
    layout->addWidget(pnlWhole_Confg, 1);
    layout->addSpacing(5);

    layout->addLayout(BuildToolRow());
    layout->addSpacing(5);

    // The panel reports its busy state to OnConnectingChanged, which turns Next and the tool
    // buttons off while an attempt runs.
    pnlConnecting = new TConnectingPanel(this);
    pnlConnecting->SetOnBusyChanged([this](bool AConnecting) { OnConnectingChanged(AConnecting); });
    layout->addWidget(pnlConnecting);

    btnBack = MakeBackButton(this);
    btnNext = MakeNextButton(this);
    // The same bottom row as the later pages, so Back and Next stay in place through the wizard.
    layout->addWidget(MakeButtonRow(this, {btnBack, btnNext}));

    connect(btnBack, &QPushButton::clicked, this, [this]() { acBackExecute(btnBack); });
    connect(btnNext, &QPushButton::clicked, this, [this]() { acNextExecute(btnNext); });

    // Starts in backup mode, so the heading has text before SetRestoreMode is called again.
    SetRestoreMode(false);
    // Escape while connecting drops the attempt and stays; otherwise it is Back.
    new TPageKeys(
        this, btnNext, [this]() -> QWidget * { return FConfigListView; },
        [this] {
            if (pnlConnecting->Busy())
                pnlConnecting->Cancel();
            else
                acBackExecute(btnBack);
        });
    // FSettings is still null here, so this only empties the list and turns Edit and Delete off
    // until SetSources fills it.
    SynchroConfigList();
}

// The three buttons are square, ButtonHeight on each side, with no text and their look taken from
// the named styles. The stretch packs them to the left.
QHBoxLayout *TfrBackupWhole::BuildToolRow()
{
    auto *toolRow = new QHBoxLayout;
    toolRow->setSpacing(5);
    btnWhole_AddConfig = MakeButton(this, QStringLiteral("btnWhole_AddConfig"), QString(),
                                    QStringLiteral("btnWhole_AddConfigStyle1"), ButtonHeight, ButtonHeight);
    btnWhole_AddConfig->setToolTip(QStringLiteral("Add connection"));
    btnWhole_EditConfig = MakeButton(this, QStringLiteral("btnWhole_EditConfig"), QString(),
                                     QStringLiteral("btnWhole_EditConfigStyle1"), ButtonHeight, ButtonHeight);
    btnWhole_EditConfig->setToolTip(QStringLiteral("Edit connection"));
    btnWhole_DeleteConfig = MakeButton(this, QStringLiteral("btnWhole_DeleteConfig"), QString(),
                                       QStringLiteral("btnWhole_DeletConfigStyle1"), ButtonHeight, ButtonHeight);
    btnWhole_DeleteConfig->setToolTip(QStringLiteral("Delete connection"));
    toolRow->addWidget(btnWhole_AddConfig);
    toolRow->addWidget(btnWhole_EditConfig);
    toolRow->addWidget(btnWhole_DeleteConfig);
    toolRow->addStretch(1);
    connect(btnWhole_AddConfig, &QPushButton::clicked, this, [this]() { btnWhole_AddConfigClick(btnWhole_AddConfig); });
    connect(btnWhole_EditConfig, &QPushButton::clicked, this,
            [this]() { btnWhole_EditConfigClick(btnWhole_EditConfig); });
    connect(btnWhole_DeleteConfig, &QPushButton::clicked, this,
            [this]() { btnWhole_DeleteConfigClick(btnWhole_DeleteConfig); });
    return toolRow;
}

void TfrBackupWhole::SetSources(TAppSettings *ASettings, TConnectionWorker *AWorker)
{
    FSettings = ASettings;
    FWorker = AWorker;
    SynchroConfigList();
}

void TfrBackupWhole::SetRestoreMode(bool AValue)
{
    FRestoreMode = AValue;
    lblWhole_SelectConfig->setText(AValue ? QStringLiteral("Please select connection for RESTORE.")
                                          : QStringLiteral("Please select connection for BACKUP."));
}

void TfrBackupWhole::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    // Asked on every show. Nothing is shown when there are no settings yet or the text is empty.
    const QString warning = FSettings ? FSettings->TakeConnectionsWarning() : QString();
    if (!warning.isEmpty())
        ShowWarning(warning);
}

void TfrBackupWhole::SynchroConfigList()
{
    // Clearing first keeps rows from piling up on repeated calls. Rows are added in list order, so
    // row i carries profile i, and SelectedIndex can be used directly as a profile index.
    FConfigListView->clear();
    const TConnectionInfoList *profiles = FSettings ? FSettings->ConnectionInfoList() : nullptr;
    for (int i = 0; profiles && i < profiles->Count(); ++i)
        FConfigListView->AddItem(profiles->Items(i)->ConnectionName())->SetConnectionInfoItem(profiles->Items(i));
    // Selecting row 0 keeps the rule that a non-empty list has a selected row, which Edit relies
    // on.
    if (FConfigListView->count() > 0)
        FConfigListView->setCurrentRow(0);
    // Edit and Delete are checked again because the row count may have changed, for example to
    // zero after the last delete.
    acEditConfigUpdate();
    acDeleteConfigUpdate();
}

void TfrBackupWhole::ConfigChange(int AConfigNumber)
{
    if (!FSettings)
        return;
    // The editor is made once, on first use, and stays hidden. The window shows it in this page's
    // place when it gets CONFIGEDIT.
    if (!FConfigEdit) {
        FConfigEdit = new TfrmConfigEdit(FSettings->ConnectionInfoList(), this);
        FConfigEdit->hide();
        FConfigEdit->SetOnBack(
            [this](QObject *Sender, const QString &ANextEvent) { OnBackConfigEdit(Sender, ANextEvent); });
    }
    // The fields are loaded before CONFIGEDIT is raised, so the editor already holds the profile
    // when it appears.
    FConfigEdit->SetConfigItemIndex(AConfigNumber);
    if (FOnBack)
        FOnBack(this, QStringLiteral("CONFIGEDIT"));
}

void TfrBackupWhole::OnBackConfigEdit(QObject *, const QString &ANextEvent)
{
    // CONFIGDONE goes first to bring this page back. The list is then rebuilt whether the editor
    // saved or cancelled, and only "Save config" writes the file.
    if (FOnBack)
        FOnBack(this, QStringLiteral("CONFIGDONE"));
    SynchroConfigList();
    if (ANextEvent == QLatin1String("Save config"))
        SaveProfiles();
}

// Written when changed, not only when the program closes: a program killed later loses nothing.
void TfrBackupWhole::SaveProfiles()
{
    QString error;
    if (FSettings && !FSettings->SaveConnectionsToFile(&error))
        ShowError(QStringLiteral("The connections could not be saved to [%1]: %2\r\n\r\nThey are kept while the "
                                 "program runs, and saved again when it closes. Check that the settings folder can "
                                 "be written.")
                      .arg(FSettings->ConnectionsFileName(), error));
}

void TfrBackupWhole::btnWhole_AddConfigClick(QObject *)
{
    // -1 names no profile, so the editor opens blank and a save appends a new profile.
    ConfigChange(-1);
}

void TfrBackupWhole::btnWhole_EditConfigClick(QObject *)
{
    // A list with rows always has one selected; without a selection there is nothing to edit.
    const int index = FConfigListView->SelectedIndex();
    if (index >= 0)
        ConfigChange(index);
}

void TfrBackupWhole::btnWhole_DeleteConfigClick(QObject *)
{
    // The confirmation defaults to No. When nothing is selected or there are no settings, no
    // question is asked.
    const int index = FConfigListView->SelectedIndex();
    if (index >= 0 && FSettings &&
        AskConfirmation(QStringLiteral("Delete the connection [") +
                            FSettings->ConnectionInfoList()->Items(index)->ConnectionName() + QStringLiteral("]?"),
                        QMessageBox::No)) {
        const TConnectionInfoItem *profile = FSettings->ConnectionInfoList()->Items(index);
        // The keyring flag and key are read before Delete, so nothing reads the profile once it
        // has left the list.
        const bool inKeyring = profile->SQL_PasswordInKeyring();
        const QString key = KeyringKey(*profile);
        FSettings->ConnectionInfoList()->Delete(index);
        SynchroConfigList();
        // The file is saved before the keyring entry is removed. Any text RemoveKeyringEntry
        // returns is shown as a warning.
        SaveProfiles();
        if (const QString left = inKeyring ? RemoveKeyringEntry(key) : QString(); !left.isEmpty())
            ShowWarning(left);
        return;
    }
    // The list is rebuilt even when nothing was deleted, which moves the selection back to the
    // first row.
    SynchroConfigList();
}

void TfrBackupWhole::acEditConfigUpdate()
{
    btnWhole_EditConfig->setEnabled(FConfigListView->count() > 0 && !Connecting());
}

void TfrBackupWhole::acDeleteConfigUpdate()
{
    btnWhole_DeleteConfig->setEnabled(FConfigListView->count() > 0 && !Connecting());
}

bool TfrBackupWhole::Connecting() const
{
    return pnlConnecting->Busy();
}

// While Next connects, only Cancel, Back and the list stay: a second Next would start a second connect.
void TfrBackupWhole::OnConnectingChanged(bool AConnecting)
{
    btnNext->setEnabled(!AConnecting);
    btnWhole_AddConfig->setEnabled(!AConnecting);
    acEditConfigUpdate();
    acDeleteConfigUpdate();
    // Focus returns to the list only while the page is on screen.
    if (!AConnecting && isVisible())
        FConfigListView->setFocus();
}

void TfrBackupWhole::acBackExecute(QObject *)
{
    // An attempt that is still running is dropped before HOME is raised.
    pnlConnecting->Cancel();
    if (FOnBack)
        FOnBack(this, QStringLiteral("HOME"));
}

void TfrBackupWhole::acNextExecute(QObject *)
{
    // Checks run in order: empty list, then no selection, each with its own warning. Missing
    // sources or a running attempt return without a message.
    if (FConfigListView->count() == 0) {
        ShowWarning(QStringLiteral("Connection list is empty.\r\nPlease add connection."));
        return;
    }
    const int index = FConfigListView->SelectedIndex();
    if (index < 0) {
        ShowWarning(QStringLiteral("Connection is not selected.\r\nPlease select connection."));
        return;
    }
    if (!FSettings || !FWorker || Connecting())
        return;
    TMySqlConnectOptions options;
    // A throw while loading the profile into the worker or reading its parameters is shown, and no
    // attempt starts.
    try {
        const TConnectionInfoItem *chosen = FSettings->ConnectionInfoList()->GetItemByIndex(index);
        // Read here, on the window's thread, before the attempt's thread starts.
        const QString password = ProfilePassword(*chosen);
        FWorker->SetConnectionInfoItem(chosen, &password);
        options = FWorker->ConnectParameters();
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Failed to establish connection.\r\n\r\nError: ") + ErrorMessage(error));
        return;
    }
    // The attempt runs in the panel, which calls ConnectDone when it finishes.
    pnlConnecting->Start(options, [this](TConnectAttempt &AAttempt) { ConnectDone(AAttempt); });
}

// The connection made in the background becomes the worker's, where the later pages and the runs
// look for it.
void TfrBackupWhole::ConnectDone(TConnectAttempt &AAttempt)
{
    const QString failed = QStringLiteral("Failed to establish connection.\r\n\r\nError: ");
    // A throw from TakeConnection counts as a failed start. It is logged under the current mode's
    // name, and any note LogFailedStart returns is added to the error.
    try {
        FWorker->TakeConnection(AAttempt);
    } catch (const std::exception &error) {
        // A backup or restore whose server cannot be reached is in the run log, as vaultrix-cli's is.
        const QString note = LogFailedStart(*FSettings, QStringLiteral("vaultrix"),
                                            FRestoreMode ? QStringLiteral("restore") : QStringLiteral("backup"),
                                            FWorker->Profile(), QString(), ErrorMessage(error));
        ShowError(failed + ErrorMessage(error) + (note.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + note));
        return;
    }
    // The next page's event is guarded on its own, so an error raised while it is handled is shown
    // but not logged as a failed start.
    try {
        if (FOnBack)
            FOnBack(this, FRestoreMode ? QStringLiteral("RESTOREOPTION") : QStringLiteral("TABLELIST"));
    } catch (const std::exception &error) {
        ShowError(failed + ErrorMessage(error));
    }
}

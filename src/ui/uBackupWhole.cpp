#include "uBackupWhole.h"

#include "uAppSettings.h"
#include "uConfigEdit.h"
#include "uConfigListView.h"
#include "uConnectionWorker.h"
#include "uMain.h"
#include "uMesssageUtils.h"
#include "uPageKeys.h"
#include "uPageParts.h"
#include "uStyle.h"
#include "uTextFile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>

QString SelectConfigHeading()
{
    return RestoreMode ? QStringLiteral("Please select connection for RESTORE.")
                       : QStringLiteral("Please select connection for BACKUP.");
}

TfrBackupWhole::TfrBackupWhole(QWidget *AOwner) : QWidget(AOwner)
{
    setObjectName(QStringLiteral("frBackupWhole"));
    QBoxLayout *layout = MakePageLayout(this);

    lblWhole_SelectConfig = new QLabel(SelectConfigHeading(), this);
    lblWhole_SelectConfig->setObjectName(QStringLiteral("lblWhole_SelectConfig"));
    lblWhole_SelectConfig->setFixedHeight(30);
    layout->addWidget(lblWhole_SelectConfig);

    pnlWhole_Confg = MakeStyledPanel(this, QStringLiteral("pnlWhole_Confg"), QStringLiteral("pnlWhole_ConfgStyle1"));
    auto *panelLayout = new QVBoxLayout(pnlWhole_Confg);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    FConfigListView = new TConfigListView(pnlWhole_Confg);
    FConfigListView->setObjectName(QStringLiteral("FConfigListView"));
    panelLayout->addWidget(FConfigListView);
    layout->addWidget(pnlWhole_Confg, 1);
    layout->addSpacing(5);

    auto *toolRow = new QHBoxLayout;
    toolRow->setSpacing(5);
    btnWhole_AddConfig =
        MakePageButton(this, QStringLiteral("btnWhole_AddConfig"), QString(), "btnWhole_AddConfigStyle1", 30, 30);
    btnWhole_AddConfig->setToolTip(QStringLiteral("Add connection"));
    btnWhole_EditConfig =
        MakePageButton(this, QStringLiteral("btnWhole_EditConfig"), QString(), "btnWhole_EditConfigStyle1", 30, 30);
    btnWhole_EditConfig->setToolTip(QStringLiteral("Edit connection"));
    btnWhole_DeleteConfig =
        MakePageButton(this, QStringLiteral("btnWhole_DeleteConfig"), QString(), "btnWhole_DeletConfigStyle1", 30, 30);
    btnWhole_DeleteConfig->setToolTip(QStringLiteral("Delete connection"));
    toolRow->addWidget(btnWhole_AddConfig);
    toolRow->addWidget(btnWhole_EditConfig);
    toolRow->addWidget(btnWhole_DeleteConfig);
    toolRow->addStretch(1);
    layout->addLayout(toolRow);
    layout->addSpacing(5);

    btnBack = MakePageButton(this, QStringLiteral("btnBack"), QStringLiteral("< Back"), "btnBackStyle1", 80, 30);
    btnNext = MakePageButton(this, QStringLiteral("btnNext"), QStringLiteral("Next >"), "blue_button_style", 80, 30);
    // The same bottom row as the later pages, so Back and Next stay in place through the wizard.
    layout->addWidget(MakeButtonRow(this, {btnBack, btnNext}));

    connect(btnWhole_AddConfig, &QPushButton::clicked, this, [this]() { btnWhole_AddConfigClick(btnWhole_AddConfig); });
    connect(btnWhole_EditConfig, &QPushButton::clicked, this,
            [this]() { btnWhole_EditConfigClick(btnWhole_EditConfig); });
    connect(btnWhole_DeleteConfig, &QPushButton::clicked, this,
            [this]() { btnWhole_DeleteConfigClick(btnWhole_DeleteConfig); });
    connect(btnBack, &QPushButton::clicked, this, [this]() { acBackExecute(btnBack); });
    connect(btnNext, &QPushButton::clicked, this, [this]() { acNextExecute(btnNext); });

    new TPageKeys(
        this, btnNext, [this]() -> QWidget * { return FConfigListView; }, [this] { acBackExecute(btnBack); });
    SynchroConfigList();
}

void TfrBackupWhole::showEvent(QShowEvent *AEvent)
{
    QWidget::showEvent(AEvent);
    const QString warning = GetAppSettings()->TakeConnectionsWarning();
    if (!warning.isEmpty())
        ShowWarning(warning);
}

void TfrBackupWhole::SynchroConfigList()
{
    FConfigListView->clear();
    TConnectionInfoList *profiles = GetAppSettings()->ConnectionInfoList();
    for (int i = 0; i < profiles->Count(); ++i)
        FConfigListView->AddItem(profiles->Items(i)->ConnectionName())->SetConnectionInfoItem(profiles->Items(i));
    if (FConfigListView->count() > 0)
        FConfigListView->setCurrentRow(0);
    acEditConfigUpdate();
    acDeleteConfigUpdate();
}

void TfrBackupWhole::ConfigChange(int AConfigNumber)
{
    if (!FConfigEdit) {
        FConfigEdit = new TfrmConfigEdit(fmMain->ltMain_Menu);
        fmMain->ltMain_MenuLayout->addWidget(FConfigEdit, 1);
        FConfigEdit->SetOnBack(
            [this](QObject *Sender, const QString &ANextEvent) { OnBackConfigEdit(Sender, ANextEvent); });
    }
    fmMain->ltMain->hide();
    fmMain->ltMenu->hide();
    FConfigEdit->SetConfigItemIndex(AConfigNumber);
    FConfigEdit->show();
}

void TfrBackupWhole::OnBackConfigEdit(QObject *Sender, const QString &)
{
    if (auto *page = qobject_cast<QWidget *>(Sender))
        page->hide();
    fmMain->ltMain->show();
    fmMain->ltMenu->show();
    SynchroConfigList();
}

void TfrBackupWhole::btnWhole_AddConfigClick(QObject *)
{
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
    const int index = FConfigListView->SelectedIndex();
    if (index >= 0 && AskConfirmation(QStringLiteral("Delete the connection [") +
                                          GetAppSettings()->ConnectionInfoList()->Items(index)->ConnectionName() +
                                          QStringLiteral("]?"),
                                      QMessageBox::No))
        GetAppSettings()->ConnectionInfoList()->Delete(index);
    SynchroConfigList();
}

void TfrBackupWhole::acEditConfigUpdate()
{
    btnWhole_EditConfig->setEnabled(FConfigListView->count() > 0);
}

void TfrBackupWhole::acDeleteConfigUpdate()
{
    btnWhole_DeleteConfig->setEnabled(FConfigListView->count() > 0);
}

void TfrBackupWhole::acBackExecute(QObject *Sender)
{
    fmMain->acHomeExecute(Sender);
}

void TfrBackupWhole::acNextExecute(QObject *)
{
    if (FConfigListView->count() == 0) {
        ShowWarning(QStringLiteral("Connection list is empty.\r\nPlease add connection."));
        return;
    }
    const int index = FConfigListView->SelectedIndex();
    if (index < 0) {
        ShowWarning(QStringLiteral("Connection is not selected.\r\nPlease select connection."));
        return;
    }
    try {
        TConnectionWorker *worker = GetConnectionWorker();
        worker->SetConnectionInfoItem(GetAppSettings()->ConnectionInfoList()->GetItemByIndex(index));
        worker->GetConnectionParameters();
        if (FOnBack)
            FOnBack(this, RestoreMode ? QStringLiteral("RESTOREOPTION") : QStringLiteral("TABLELIST"));
    } catch (const std::exception &error) {
        ShowError(QStringLiteral("Failed to establish connection.\r\n\r\nError: ") + ErrorMessage(error));
    }
}

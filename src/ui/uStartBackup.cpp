#include "uStartBackup.h"

#include "uMesssageUtils.h"
#include "uPageParts.h"
#include "uShellUtils.h"
#include "uUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmStartBackup::TfrmStartBackup(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmStartBackup"));
    QBoxLayout *page = MakePageLayout(this);

    const TFileRow fileRow = MakeFileRow(this, QStringLiteral("ceFileBackupPath"), QStringLiteral("btnOpenBackupFile"));
    lblSelectFile = fileRow.Label;
    FceFileBackupPath = fileRow.Edit;
    btnOpenBackupFile = fileRow.Browse;
    page->addWidget(fileRow.Row);
    FcbIncludeRoutines = new QCheckBox(QStringLiteral("Include stored routines and events"), this);
    FcbIncludeRoutines->setObjectName(QStringLiteral("cbIncludeRoutines"));
    FcbIncludeRoutines->setChecked(true);
    // Under the path box: past the label's 20 margin and 64 width.
    auto *routinesRow = new QHBoxLayout;
    routinesRow->setContentsMargins(87, 4, 0, 0);
    routinesRow->addWidget(FcbIncludeRoutines);
    page->addLayout(routinesRow);
    page->addStretch(1);

    btnBack = MakePageButton(this, QStringLiteral("btnBack"), QStringLiteral("< Back"), "btnBackStyle1", 80, 30);
    btnStartBackup = MakePageButton(this, QStringLiteral("btnStartBackup"), QStringLiteral("Start backup"),
                                    "btnBackStyle1", 120, 30);
    page->addWidget(MakeButtonRow(this, {btnBack, btnStartBackup}));

    FceFileBackupPath->setText(GetDefaultBackupFileName());

    connect(btnOpenBackupFile, &QPushButton::clicked, this, [this] { acOpenFileExecute(this); });
    connect(btnStartBackup, &QPushButton::clicked, this, [this] { acStartBackupExecute(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { acBackExecute(this); });
}

void TfrmStartBackup::acOpenFileExecute(QObject *)
{
    QString fileName = FceFileBackupPath->text();
    if (SelectSaveFileName(fileName))
        FceFileBackupPath->setText(fileName);
}

void TfrmStartBackup::acStartBackupExecute(QObject *)
{
    if (TrimSpaceAndControl(FceFileBackupPath->text()).isEmpty()) {
        ShowWarning(QStringLiteral("Please specify file name"));
        return;
    }
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPPROGRESS"));
}

void TfrmStartBackup::acBackExecute(QObject *)
{
    if (FOnBack)
        FOnBack(this, QStringLiteral("TABLELIST"));
}

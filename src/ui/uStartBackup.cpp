#include "uStartBackup.h"

#include "uMesssageUtils.h"
#include "uPageParts.h"
#include "uShellUtils.h"
#include "uUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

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

    ProposeFileName();

    connect(btnOpenBackupFile, &QPushButton::clicked, this, [this] { acOpenFileExecute(this); });
    connect(btnStartBackup, &QPushButton::clicked, this, [this] { acStartBackupExecute(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { acBackExecute(this); });
}

void TfrmStartBackup::showEvent(QShowEvent *AEvent)
{
    // A window coming back from being minimised keeps the text.
    if (!AEvent->spontaneous())
        ProposeFileName();
    QWidget::showEvent(AEvent);
}

// In the folder of the last backup made in this run of the program, else in the default folder.
void TfrmStartBackup::ProposeFileName()
{
    QString name = GetDefaultBackupFileName();
    if (!FLastBackupFileName.isEmpty())
        name = QFileInfo(FLastBackupFileName).dir().filePath(QFileInfo(name).fileName());
    FceFileBackupPath->setText(name);
}

void TfrmStartBackup::acOpenFileExecute(QObject *)
{
    QString fileName = FceFileBackupPath->text();
    if (SelectSaveFileName(fileName))
        FceFileBackupPath->setText(fileName);
}

void TfrmStartBackup::acStartBackupExecute(QObject *)
{
    const QString fileName = TrimSpaceAndControl(FceFileBackupPath->text());
    if (fileName.isEmpty()) {
        ShowWarning(QStringLiteral("Please specify file name"));
        return;
    }
    if (QFileInfo(fileName).isFile() &&
        !AskConfirmation(QStringLiteral("The file [") + fileName +
                         QStringLiteral("] already exists. Do you want to replace it?")))
        return;
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPPROGRESS"));
}

void TfrmStartBackup::acBackExecute(QObject *)
{
    if (FOnBack)
        FOnBack(this, QStringLiteral("TABLELIST"));
}

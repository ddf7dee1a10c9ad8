#include "uStartBackup.h"

#include "uMesssageUtils.h"
#include "uPageKeys.h"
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
    routinesRow->addStretch(1); // the box as wide as its text, so its focus outline is too
    page->addLayout(routinesRow);
    FcbVerifyBackup = new QCheckBox(QStringLiteral("Verify the backup when it is written"), this);
    FcbVerifyBackup->setObjectName(QStringLiteral("cbVerifyBackup"));
    FcbVerifyBackup->setChecked(true);
    auto *verifyRow = new QHBoxLayout;
    verifyRow->setContentsMargins(87, 0, 0, 0);
    verifyRow->addWidget(FcbVerifyBackup);
    verifyRow->addStretch(1);
    page->addLayout(verifyRow);
    page->addStretch(1);

    btnBack = MakeBackButton(this);
    btnStartBackup = MakeButton(this, QStringLiteral("btnStartBackup"), QStringLiteral("Start backup"),
                                QStringLiteral("btnBackStyle1"), WideButtonWidth, ButtonHeight);
    page->addWidget(MakeButtonRow(this, {btnBack, btnStartBackup}));

    ProposeFileName();

    connect(btnOpenBackupFile, &QPushButton::clicked, this, [this] { acOpenFileExecute(this); });
    connect(btnStartBackup, &QPushButton::clicked, this, [this] { acStartBackupExecute(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { acBackExecute(this); });
    new TPageKeys(
        this, btnStartBackup, [this]() -> QWidget * { return FceFileBackupPath; }, [this] { acBackExecute(this); });
}

void TfrmStartBackup::showEvent(QShowEvent *AEvent)
{
    // A window coming back from being minimised keeps the text.
    if (!AEvent->spontaneous())
        ProposeFileName();
    QWidget::showEvent(AEvent);
}

// In the folder of the last backup made in this run of the program, else in the remembered one,
// else in the default folder.
void TfrmStartBackup::ProposeFileName()
{
    QString name = GetDefaultBackupFileName();
    if (!FLastBackupFileName.isEmpty())
        name = QFileInfo(FLastBackupFileName).dir().filePath(QFileInfo(name).fileName());
    else if (!FBackupFolder.isEmpty() && QFileInfo(FBackupFolder).isDir())
        name = QDir(FBackupFolder).filePath(QFileInfo(name).fileName());
    FceFileBackupPath->setText(name);
}

void TfrmStartBackup::acOpenFileExecute(QObject *)
{
    QString fileName = FceFileBackupPath->text();
    // The default folder is made by the first backup; the dialog should open in it even before.
    const QFileInfo proposed(TrimSpaceAndControl(fileName));
    if (proposed.absolutePath() == QFileInfo(GetDefaultBackupFileName()).absolutePath())
        QDir().mkpath(proposed.absolutePath());
    if (SelectSaveFileName(fileName, QString(), ScriptFileFilter()))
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
                             QStringLiteral("] already exists. Do you want to replace it?"),
                         QMessageBox::No))
        return;
    FRequest = {fileName, {}, FcbIncludeRoutines->isChecked(), FcbVerifyBackup->isChecked()};
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPPROGRESS"));
}

void TfrmStartBackup::acBackExecute(QObject *)
{
    if (FOnBack)
        FOnBack(this, QStringLiteral("TABLELIST"));
}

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

namespace {
// A ticked option under the path box: past the label's 20 margin and 64 width, as wide as its text
// so that its focus outline is too.
QCheckBox *AddOptionBox(QWidget *AParent, QBoxLayout *APage, const QString &AName, const QString &AText, int ATop)
{
    auto *box = new QCheckBox(AText, AParent);
    box->setObjectName(AName);
    box->setChecked(true);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(87, ATop, 0, 0);
    row->addWidget(box);
    row->addStretch(1);
    APage->addLayout(row);
    return box;
}
} // namespace

TfrmStartBackup::TfrmStartBackup(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmStartBackup"));
    QBoxLayout *page = MakePageLayout(this);

    const TFileRow fileRow = MakeFileRow(this, QStringLiteral("ceFileBackupPath"), QStringLiteral("btnOpenBackupFile"));
    lblSelectFile = fileRow.Label;
    FceFileBackupPath = fileRow.Edit;
    btnOpenBackupFile = fileRow.Browse;
    page->addWidget(fileRow.Row);
    FcbIncludeRoutines = AddOptionBox(this, page, QStringLiteral("cbIncludeRoutines"),
                                      QStringLiteral("Include stored routines and events"), 4);
    FcbVerifyBackup = AddOptionBox(this, page, QStringLiteral("cbVerifyBackup"),
                                   QStringLiteral("Verify the backup when it is written"), 0);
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
    const QString fileName = FceFileBackupPath->text();
    if (TrimSpaceAndControl(fileName).isEmpty()) {
        ShowWarning(QStringLiteral("Please specify file name"));
        return;
    }
    // Taken as written, as vaultrix-cli takes --output: blanks around the name are a slip to undo.
    if (const QString fault = FileNameEdgeFault(fileName); !fault.isEmpty()) {
        ShowWarning(fault.left(1).toUpper() + fault.mid(1));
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

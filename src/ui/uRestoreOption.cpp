#include "uRestoreOption.h"

#include "uAppSettings.h"
#include "uMesssageUtils.h"
#include "uPageParts.h"
#include "uShellUtils.h"
#include "uUtils.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TfrmRestoreOption::TfrmRestoreOption(QWidget *AParent) : QWidget(AParent)
{
    setObjectName(QStringLiteral("frmRestoreOption"));
    QBoxLayout *page = MakePageLayout(this);

    const TFileRow fileRow = MakeFileRow(this, QStringLiteral("ceFileRestoreName"), QStringLiteral("btnBrowse"));
    lblSelectFile = fileRow.Label;
    FceFileRestoreName = fileRow.Edit;
    btnBrowse = fileRow.Browse;
    page->addWidget(fileRow.Row);

    // Offered but read by nothing: a restore never clears the database first.
    cbForseClearDB = new QCheckBox(QStringLiteral("Force clear database before executing"), this);
    cbForseClearDB->setObjectName(QStringLiteral("cbForseClearDB"));
    cbForseClearDB->setFixedSize(280, 30);
    auto *optionRow = new QHBoxLayout;
    optionRow->setContentsMargins(20, 0, 0, 0);
    optionRow->addWidget(cbForseClearDB);
    optionRow->addStretch(1);
    page->addLayout(optionRow);
    page->addStretch(1);

    btnBack = MakePageButton(this, QStringLiteral("btnBack"), QStringLiteral("< Back"), "btnBackStyle1", 80, 30);
    btnRestore =
        MakePageButton(this, QStringLiteral("btnRestore"), QStringLiteral("Start restore"), "btnBackStyle1", 100, 30);
    page->addWidget(MakeButtonRow(this, {btnBack, btnRestore}));

    connect(btnBrowse, &QPushButton::clicked, this, [this] { btnBrowseClick(this); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { btnRestoreClick(this); });
    connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(this); });
}

void TfrmRestoreOption::btnBrowseClick(QObject *)
{
    QString fileName; // the dialog does not start from the typed path
    if (!SelectOpenFileName(fileName, QStringLiteral("SQL|*.sql|All files|*.*")))
        return;
    FceFileRestoreName->setText(fileName);
    GetAppSettings()->SetLastRestoreFileName(fileName);
}

void TfrmRestoreOption::btnRestoreClick(QObject *)
{
    const QString fileName = TrimSpaceAndControl(FceFileRestoreName->text());
    if (fileName.isEmpty()) {
        ShowWarning(QStringLiteral("Please specify file name."));
        return;
    }
    if (!QFileInfo(fileName).isFile()) {
        ShowError(QStringLiteral("File [") + fileName + QStringLiteral("] not exists."));
        return;
    }
    if (FOnBack)
        FOnBack(this, QStringLiteral("RESTOREPROGRESS"));
}

void TfrmRestoreOption::btnBackClick(QObject *)
{
    if (FOnBack)
        FOnBack(this, QStringLiteral("BACKUPWHOLE"));
}

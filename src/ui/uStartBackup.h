#pragma once

#include "uPageParts.h"
#include "uRunner.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;

// Backup wizard, third page: the path of the script to write and the backup's options. Start hands
// up what the user confirmed (ConfirmedRequest, without the tables) with its "BACKUPPROGRESS".
class TfrmStartBackup : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmStartBackup(QWidget *AParent = nullptr);

    QLineEdit *ceFileBackupPath() const { return FceFileBackupPath; }
    // Ticked: the backup takes the database's stored routines and events too.
    QCheckBox *cbIncludeRoutines() const { return FcbIncludeRoutines; }
    // Ticked: the written file is read back and checked against its manifest before the run ends.
    QCheckBox *cbVerifyBackup() const { return FcbVerifyBackup; }
    // The file of the last backup saved in this run of the program; the next proposal goes beside it.
    void SetLastBackupFileName(const QString &AValue) { FLastBackupFileName = AValue; }
    // The folder of the last backup, kept across runs of the program; used when it still exists.
    void SetBackupFolder(const QString &AValue) { FBackupFolder = AValue; }
    // The file and options confirmed by the last Start; the tables are the table page's.
    const TBackupRequest &ConfirmedRequest() const { return FRequest; }
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }

    void acOpenFileExecute(QObject *Sender);
    void acStartBackupExecute(QObject *Sender);
    void acBackExecute(QObject *Sender);

  protected:
    // Every visit proposes a fresh default name, so a later backup never lands on an earlier one unasked.
    void showEvent(QShowEvent *AEvent) override;

  private:
    void ProposeFileName();

    QLabel *lblSelectFile;
    QLineEdit *FceFileBackupPath;
    QPushButton *btnOpenBackupFile;
    QCheckBox *FcbIncludeRoutines;
    QCheckBox *FcbVerifyBackup;
    QPushButton *btnBack;
    QPushButton *btnStartBackup;

    TOnBackEvent FOnBack;
    TBackupRequest FRequest;
    QString FLastBackupFileName;
    QString FBackupFolder;
};

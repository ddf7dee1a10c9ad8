#pragma once

#include <QWidget>

class QPlainTextEdit;
class QPushButton;
struct TRunReport;

// The last page of both wizards: a read-only report of the run that has just ended, read from the
// engine, and after a successful backup the file's Open and Show in folder buttons.
class TfrmBackupResult : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmBackupResult(QWidget *AParent = nullptr);

    // Fill the report from the backup engine or the restore engine.
    void SetResultTypeBackup();
    void SetResultTypeRestore();

    // Both read the backup engine's file name at the click, not at the report.
    void btnOpenFileClick(QObject *Sender);
    void btnShowInFolderClick(QObject *Sender);

  private:
    void ShowReport(const TRunReport &AReport);

    QWidget *Panel1;
    QPlainTextEdit *Memo1;
    QPushButton *btnOpenFile;
    QPushButton *btnShowInFolder;
};

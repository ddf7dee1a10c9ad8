#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct TRunReport;
class TRestorer;
class TVaultrix;

// The last page of both wizards: a read-only report of the run that has just ended, read from the
// engine, and after a successful backup the file's Open and Show in folder buttons.
class TfrmBackupResult : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmBackupResult(QWidget *AParent = nullptr);

    // The engines whose runs the page reports; not owned.
    void SetEngines(const TVaultrix *ABackup, const TRestorer *ARestore);
    // Fill the report from the backup engine or the restore engine.
    void SetResultTypeBackup();
    void SetResultTypeRestore();

    // Lines shown under the report for the run that has just ended (duration, rows, megabytes, a note
    // about the run log); the runner sets them before the report is filled. Empty hides them.
    void SetRunSummary(const QStringList &ALines);
    // The report and the summary, as one text.
    QString ReportText() const;
    // Puts ReportText on the clipboard.
    void btnCopyReportClick(QObject *Sender);

    // Both read the backup engine's file name at the click, not at the report.
    void btnOpenFileClick(QObject *Sender);
    void btnShowInFolderClick(QObject *Sender);

  private:
    void ShowReport(const TRunReport &AReport);

    QWidget *Panel1;
    QPlainTextEdit *Memo1;
    QLabel *lblRunSummary;
    QPushButton *btnCopyReport;
    QPushButton *btnOpenFile;
    QPushButton *btnShowInFolder;
    const TVaultrix *FBackup = nullptr;
    const TRestorer *FRestore = nullptr;
};

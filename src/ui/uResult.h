#pragma once

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct TRunReport;
class TConnectionWorker;
class TRestorer;
class TVaultrix;

// The last page of both wizards: a read-only report of the run that has just ended, read from the
// engine, and after a successful backup the file's Open and Show in folder buttons.
class TfrmBackupResult : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmBackupResult(QWidget *AParent = nullptr);

    // The engines whose runs the page reports, and the worker that tells whether a cancel had to cut
    // the connection; not owned.
    void SetEngines(const TVaultrix *ABackup, const TRestorer *ARestore, const TConnectionWorker *AWorker = nullptr);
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
    void ShowReport(TRunReport AReport);

    QWidget *Panel1;
    QPlainTextEdit *Memo1;
    QLabel *lblRunSummary;
    QPushButton *btnCopyReport;
    QPushButton *btnOpenFile;
    QPushButton *btnShowInFolder;
    const TVaultrix *FBackup = nullptr;
    const TRestorer *FRestore = nullptr;
    const TConnectionWorker *FWorker = nullptr;
};

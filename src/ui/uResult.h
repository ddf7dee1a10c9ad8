#pragma once

#include "uPageParts.h"

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct TRunReport;
class TConnectionWorker;
class TRestorer;
class TVaultrix;

// The last page of both wizards: a headline with the ending, the report of the run that has just
// ended, the file's Open and Show in folder buttons when a backup left one on disk, and Done (Enter,
// Escape), which goes back to the start page.
class TfrmBackupResult : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmBackupResult(QWidget *AParent = nullptr);

    // The engines whose runs the page reports, and the worker that tells whether a cancel had to cut
    // the connection; not owned.
    void SetEngines(const TVaultrix *ABackup, const TRestorer *ARestore, const TConnectionWorker *AWorker = nullptr);
    // The run's report as the runner made it; AFileName is the file the backup left, empty when none.
    void ShowResult(const TRunReport &AReport, const QString &AFileName, bool ARestore);
    // Fill the report from the backup engine or the restore engine.
    void SetResultTypeBackup();
    void SetResultTypeRestore();
    QLabel *lblHeadline() const { return FlblHeadline; }
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }

    // Lines shown under the report for the run that has just ended (duration, rows, megabytes, a note
    // about the run log); the runner sets them before the report is filled. Empty hides them.
    void SetRunSummary(const QStringList &ALines);
    // The report and the summary, as one text.
    QString ReportText() const;
    // Puts ReportText on the clipboard.
    void btnCopyReportClick(QObject *Sender);

    void btnOpenFileClick(QObject *Sender);
    void btnShowInFolderClick(QObject *Sender);
    void btnDoneClick(QObject *Sender);

  private:
    QLabel *FlblHeadline;

    QWidget *Panel1;
    QPlainTextEdit *Memo1;
    QLabel *lblRunSummary;
    QPushButton *btnCopyReport;
    QPushButton *btnOpenFile;
    QPushButton *btnShowInFolder;
    QPushButton *btnDone;
    QString FFileName;
    TOnBackEvent FOnBack;
    const TVaultrix *FBackup = nullptr;
    const TRestorer *FRestore = nullptr;
    const TConnectionWorker *FWorker = nullptr;
};

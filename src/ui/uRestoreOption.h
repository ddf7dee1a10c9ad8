#pragma once

#include "uMySqlClient.h"
#include "uPageParts.h"
#include "uRunner.h"

#include <QWidget>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QShowEvent;
class QTimer;
class TAppSettings;
class TFileCheck;
class TConnectionInfoItem;
class TConnectionWorker;
struct TDatabaseObjects;

// Restore wizard, second page: the script to execute and the database it goes into. The path stays
// in the edit box; the runner reads it from there as typed when the restore starts, and the target
// (database, whether to create or clear it) from the page once the user has confirmed it.
class TfrmRestoreOption : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmRestoreOption(QWidget *AParent = nullptr);

    QLineEdit *ceFileRestoreName() const { return FceFileRestoreName; }
    QLineEdit *edDatabase() const { return FedDatabase; }
    // The settings that remember the file chosen through Browse, and the worker whose connection
    // counts what a restore would drop and reads ahead what it would change; neither is owned, both
    // may be null.
    void SetSources(TAppSettings *ASettings, TConnectionWorker *AWorker);
    // Shows the server of the connected profile and proposes its database; a database typed for
    // the same profile stays.
    void ShowTarget(const TConnectionInfoItem *AProfile);
    // What the user confirmed with Start restore.
    QString Database() const;
    bool CreateDatabase() const { return FCreateDatabase; }
    bool ForceClear() const;
    // What becomes of the DEFINER of the objects the script creates; keep unless chosen otherwise.
    TDefinerPolicy Definer() const;
    QComboBox *cbDefiner() const { return FcbDefiner; }
    // What the last Restore confirmed, handed up with its "RESTOREPROGRESS": the file and database as
    // the question named them.
    const TRestoreRequest &ConfirmedRequest() const { return FRequest; }
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }

    // Only Browse remembers the path (LastRestoreFileName); a typed path is not kept.
    void btnBrowseClick(QObject *Sender);
    void btnRestoreClick(QObject *Sender);
    void btnBackClick(QObject *Sender);

    // The check of the file in the path box, run in the background whenever the path changes.
    TFileCheck *FileCheck() const { return FFileCheck; }
    QLabel *lblFileState() const { return FlblFileState; }

  protected:
    void showEvent(QShowEvent *AEvent) override;

  private:
    // The path box with Browse, and the line under it that says what the file holds.
    void BuildFileRows(QBoxLayout *APage);
    // The server, the database box, the clear option and the DEFINER choice.
    void BuildTargetRows(QBoxLayout *APage);
    // Checks the file now named in the box, unless it is the one checked or being checked.
    void CheckFile();
    void ShowFileState();
    // The question a file that is not whole asks before a restore; empty when there is none.
    QString FileStateQuestion(const QString &AFileName) const;
    // What the restore would do otherwise than the script says, for the question; false when the
    // script could not be read ahead (said to the user).
    bool PreviewParagraph(const QString &AFileName, const QString &ADatabase, QString &AParagraph);
    // The question Start restore asks last: what is run where, what is dropped first, and what the
    // script or its check found.
    QString RestoreQuestion(const QString &AFileName, const QString &ADatabase, const TDatabaseObjects &AObjects,
                            const QString &AFindings) const;

    QLabel *lblSelectFile;
    QLineEdit *FceFileRestoreName;
    QPushButton *btnBrowse;
    QLabel *FlblFileState;
    TFileCheck *FFileCheck;
    QTimer *FCheckDelay;
    QLabel *lblServer;
    QLineEdit *FedDatabase;
    QCheckBox *cbForseClearDB;
    QComboBox *FcbDefiner;
    QPushButton *btnBack;
    QPushButton *btnRestore;

    TOnBackEvent FOnBack;
    TRestoreRequest FRequest;
    TAppSettings *FSettings = nullptr;
    TConnectionWorker *FWorker = nullptr;
    // The target last shown: the database box keeps what was typed while it stays the same.
    TMySqlConnectOptions FTarget;
    QString FServer;
    bool FCreateDatabase = false;
};

#pragma once

#include "uEvents.h"

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Restore wizard, second page: the script to execute. The path stays in the edit box; the runner
// reads it from there as typed when the restore starts.
class TfrmRestoreOption : public QWidget
{
    Q_OBJECT

  public:
    explicit TfrmRestoreOption(QWidget *AParent = nullptr);

    QLineEdit *ceFileRestoreName() const { return FceFileRestoreName; }
    const TOnBackEvent &OnBack() const { return FOnBack; }
    void SetOnBack(TOnBackEvent AValue) { FOnBack = std::move(AValue); }

    // Only Browse remembers the path (LastRestoreFileName); a typed path is not kept.
    void btnBrowseClick(QObject *Sender);
    void btnRestoreClick(QObject *Sender);
    void btnBackClick(QObject *Sender);

  private:
    QLabel *lblSelectFile;
    QLineEdit *FceFileRestoreName;
    QPushButton *btnBrowse;
    QCheckBox *cbForseClearDB;
    QPushButton *btnBack;
    QPushButton *btnRestore;

    TOnBackEvent FOnBack;
};

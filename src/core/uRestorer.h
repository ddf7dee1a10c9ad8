#pragma once

#include "uEvents.h"

#include <QString>
#include <QStringList>

#include <atomic>

class QObject;
class TScriptReader;

// Executes a SQL script file against the database of the connection worker's current profile,
// statement by statement: lines are gathered, joined by a line feed, until a line ends in ";".
// A failed statement is recorded and the run goes on; nothing is thrown to the caller.
class TRestorer
{
  public:
    TRestorer() = default;
    TRestorer(const TRestorer &) = delete;
    TRestorer &operator=(const TRestorer &) = delete;

    // One whole restore of the named script; true when it ran to its end without any error.
    bool CreateRestore(const QString &AFilename);
    void AddErrorMsg(const QString &AMessage);
    void OnCancelRestore(QObject *Sender);

    int RowCounter() const { return FRowCounter; }
    bool WasError() const { return FWasError; }
    bool WasCanceled() const { return FWasCanceled; }
    const QStringList &ErrorList() const { return FErrorList; }

    const TProgressEvent &OnStartProgress() const { return FOnStartProgress; }
    void SetOnStartProgress(TProgressEvent AEvent) { FOnStartProgress = std::move(AEvent); }
    const TProgressEvent &OnProgress() const { return FOnProgress; }
    void SetOnProgress(TProgressEvent AEvent) { FOnProgress = std::move(AEvent); }
    const TProgressEvent &OnFinishProgress() const { return FOnFinishProgress; }
    void SetOnFinishProgress(TProgressEvent AEvent) { FOnFinishProgress = std::move(AEvent); }
    // Called after each statement is sent: the share of the script read and the table it names.
    void SetOnDetail(TDetailEvent AEvent) { FOnDetail = std::move(AEvent); }

  private:
    // The execution loop over the lines of the opened script.
    bool ExecuteSQL(TScriptReader &AScript);

    bool FWasError = false;
    QStringList FErrorList;
    int FRowCounter = 0;
    QString FRestoreFileName;
    TProgressEvent FOnFinishProgress;
    TProgressEvent FOnStartProgress;
    TProgressEvent FOnProgress;
    TDetailEvent FOnDetail;
    // Raised from whichever thread the user's cancel arrives on.
    std::atomic<bool> FWasCanceled = false;
};

TRestorer *GetRestorer();

#pragma once

#include "uScriptCheck.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <memory>
#include <thread>

// Checks one script file at a time on a thread of its own, so a large file never holds the window.
// A new Start stops the check before it; the results come back on the window's thread as signals,
// and only for the latest file.
class TFileCheck : public QObject
{
    Q_OBJECT

  public:
    explicit TFileCheck(QObject *AParent = nullptr);
    ~TFileCheck() override;

    void Start(const QString &AFileName);
    // Stops the check in progress, if any; no signal comes for it.
    void Stop();
    // A check still running on a file of at most AMaxBytes is done here and now instead, so that a
    // small file's state is known when the user acts at once. No signal comes for it either.
    void FinishIfSmall(qint64 AMaxBytes);
    bool Running() const { return FRunning; }
    const QString &FileName() const { return FFileName; }
    // The last finished check of FileName(); State Cancelled before one.
    const TScriptCheck &Result() const { return FResult; }
    // The share of the file read so far by the check in progress.
    double Fraction() const { return FFraction; }

  signals:
    void Progressed(double AFraction);
    void Finished();

  private:
    struct TJob;

    std::shared_ptr<TJob> FJob;
    std::thread FThread;
    QString FFileName;
    TScriptCheck FResult;
    bool FRunning = false;
    double FFraction = 0;
};

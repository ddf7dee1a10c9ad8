#pragma once

#include <QElapsedTimer>
#include <QString>

// Ctrl-C: the first one only raises a flag that the progress callbacks pass on to the engine's
// cancel operation; a second one, SIGTERM or SIGHUP end the program at once, removing the staging
// file of a backup in progress.
void InstallCancelSignal();
bool CancelRequested();

// A progress bar with a count on standard error when it is a terminal; draws nothing otherwise.
class TCliProgress
{
  public:
    explicit TCliProgress(const QString &AUnit);
    ~TCliProgress() { Clear(); }
    TCliProgress(const TCliProgress &) = delete;
    TCliProgress &operator=(const TCliProgress &) = delete;

    void Start(int AMax);
    void Step(int AValue);
    // Removes the bar, so that the report starts on a clean line.
    void Clear();

  private:
    bool FEnabled;
    bool FDrawn = false;
    QString FUnit;
    int FMax = 0;
    int FCells = -1;
    QElapsedTimer FLastDraw;
};

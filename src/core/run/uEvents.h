#pragma once

#include <QString>

#include <functional>

// Progress callback of the engines: the number of steps, or the 1-based step about to run.
using TProgressEvent = std::function<void(int AValue)>;

// Where a run stands inside its current step; reported more often than the steps themselves.
struct TRunDetail
{
    // What the run does before its steps begin ("Checking the script…"); empty during the steps.
    QString Phase;
    // The table being written (backup) or the one the last statement named (restore); may be empty.
    QString Table;
    // Rows of Table so far (backup) or statements sent so far (restore).
    qint64 Rows = 0;
    // The server's estimate of Table's rows, -1 when unknown.
    qint64 EstimatedRows = -1;
    // Bytes of script written (backup) or read (restore) so far.
    qint64 Bytes = 0;
    // Rows of every table so far (backup) or statements (restore).
    qint64 TotalRows = 0;
    // The share of the whole run done, 0 to 1, weighed by size rather than by step.
    double Fraction = 0;
};
using TDetailEvent = std::function<void(const TRunDetail &ADetail)>;

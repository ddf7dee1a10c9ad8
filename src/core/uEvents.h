#pragma once

#include <QString>

#include <functional>

class QObject;

// Progress callback of the engines: the number of steps, or the 1-based step about to run.
using TProgressEvent = std::function<void(int AValue)>;

// Page navigation: the page raising it and the name of the next page event.
using TOnBackEvent = std::function<void(QObject *Sender, const QString &ANextEvent)>;

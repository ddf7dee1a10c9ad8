#pragma once

#include <QString>
#include <QStringList>

class QTreeView;

// Driving the backup's table list as a user does, for the page and the window tests.

// What the list shows in AColumn, top to bottom.
QStringList ShownTables(const QTreeView *AView, int AColumn = 0);
// One mark per table in the order given, shown or not: 'x' ticked, '.' not.
QString TableTicks(const QTreeView *AView);
// A mouse click on the tick mark of the row shown at AShownRow.
void ClickTableTick(QTreeView *AView, int AShownRow);
// The same on the row named ATable; false when no shown row has that name.
bool ClickTableTick(QTreeView *AView, const QString &ATable);

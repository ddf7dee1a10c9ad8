#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The ways the differential tests restore one script.
enum class TRestoreWay
{
    Stock,         // the stock client, `mariadb --force db < script`
    OneConnection, // Vaultrix on one connection
    TwoConnections // Vaultrix allowed two
};

const char *WayName(TRestoreWay AWay);

// Restores AScriptFile one way into a fresh database that ASetup prepared first, and tells what the
// run left, one line per fact: each table with its engine, its AUTO_INCREMENT and its rows in the
// order a plain SELECT gives them (the physical order), each sequence's position, the triggers,
// the message of each failed statement in the order of the script, and whether the run failed.
// Two ways that leave the same give the same lines; the first line that differs names its table.
QStringList RestoreOutcome(TRestoreWay AWay, const QString &AScriptFile, const QByteArray &ASetup = {});

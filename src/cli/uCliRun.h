#pragma once

#include <QStringList>

// vaultrix-cli backup and restore; each returns the exit status.
int RunBackup(const QStringList &AArguments);
int RunRestore(const QStringList &AArguments);

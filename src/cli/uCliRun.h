#pragma once

#include <QStringList>

// vaultrix-cli backup, restore and verify; each returns the exit status.
int RunBackup(const QStringList &AArguments);
int RunRestore(const QStringList &AArguments);
int RunVerify(const QStringList &AArguments);

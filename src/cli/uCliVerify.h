#pragma once

#include <QStringList>

// vaultrix-cli verify: the check of a script file alone, or with a server a restore into a scratch
// database and every table read back; returns the exit status.
int RunVerify(const QStringList &AArguments);

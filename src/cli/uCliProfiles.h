#pragma once

#include <QStringList>

// vaultrix-cli profiles [add ... | remove NAME]; returns the exit status.
int RunProfiles(const QStringList &AArguments);

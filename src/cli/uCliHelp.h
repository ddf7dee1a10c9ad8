#pragma once

#include <QString>

// The help of one command ("", "profiles", "backup" or "restore"); empty for an unknown one.
QString HelpText(const QString &ACommand);

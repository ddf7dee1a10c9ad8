#pragma once

#include <QByteArray>
#include <QByteArrayList>

// The collations of a MariaDB server that may stand in for MySQL 8's utf8mb4_..._0900_... collation
// AName, best first (the server takes the first it has); empty for a name that is not one of them.
QByteArrayList CollationCandidates(const QByteArray &AName);

#pragma once

#include <QString>
#include <QStringList>

class TScratchDatabase;

// Fills ADatabase with fidelity.sql: every column kind with the values that break naive dumps
// (all byte values, 4-byte UTF-8, quotes, backslashes, CR, LF, NUL, Ctrl-Z, zero dates, negative
// and long TIME, fractions, FLOAT extremes, spatial values, invisible and generated columns,
// awkward names, foreign keys, more rows than one INSERT holds), TIMESTAMP instants around daylight-
// saving changes, views of views, triggers, routines, an event and a sequence.
void LoadFidelityFixture(TScratchDatabase &ADatabase);

// The path of a file kept beside fidelity.sql, such as "dumps/mysqldump-8.0.sql".
QString SupportFile(const QString &ARelative);

// Every table and view of the database with its rows in a fixed order, each value in a form that
// tells any two stored values apart (HEX for text and bytes, the exact double for FLOAT), and the
// CHECKSUM TABLE of each base table. Two databases holding the same data give the same text.
QString DatabaseFingerprint(TScratchDatabase &ADatabase);

// SHOW CREATE of every view, sequence, trigger, routine and event, and the order of the triggers,
// with the database's name replaced by `DB`: two databases with the same objects give the same text.
QString SchemaObjects(TScratchDatabase &ADatabase);

// Runs AScriptFile into ADatabase with the stock client, as a user would; returns its error output
// and exit status, empty on success. Without ACharacterSet the client keeps its default, which
// under a UTF-8 locale is utf8mb3. AOptions go to the client before the database.
QString RunMariaDbClient(const QString &ADatabase, const QString &AScriptFile, bool ACharacterSet = true,
                         const QStringList &AOptions = {});
// The same with --force, as `mariadb --force db < script`: the client goes on after a failed statement
// and prints one "ERROR" line for each into AErrorOutput; empty when the client ran, whatever it printed.
QString RunMariaDbClientForced(const QString &ADatabase, const QString &AScriptFile, QString &AErrorOutput);
// Dumps ADatabase with mariadb-dump, its default options and AOptions, into AFile; empty on success.
QString RunMariaDbDump(const QString &ADatabase, const QString &AFile, const QStringList &AOptions = {});

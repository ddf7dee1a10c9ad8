/*
 * Counts and drops the objects of one database on a connection. Every query names the database
 * through NameLiteral, so no quoting depends on the connection's character set.
 * CountDatabaseObjects reads one row of seven counts from information_schema. ClearDatabaseObjects
 * first gathers DROP statements with one reused query and closes it, then runs them, putting
 * SQL_MODE or FOREIGN_KEY_CHECKS back even when a drop throws.
 */
#include "uDatabaseObjects.h"

#include "uMySqlClient.h"

QString NameLiteral(const QString &AName)
{
    // The name's UTF-8 bytes become hex digits, which need no escaping: "ab" gives CONVERT(X'6162'
    // USING utf8mb4).
    return QStringLiteral("CONVERT(X'") + QString::fromLatin1(AName.toUtf8().toHex()) +
           QStringLiteral("' USING utf8mb4)");
}

TDatabaseObjects CountDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = NameLiteral(ADatabase);
    TMySqlQuery query(&AConnection);
    // The one row holds whether the schema exists in column 0, then the six counts in the order of
    // the counts array below. Sequences also fall under TABLE_TYPE <> 'VIEW', so Tables includes
    // them.
    query.Open(QStringLiteral("SELECT (SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE <> 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'VIEW'), "
                              "(SELECT COUNT(*) FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = %1), "
                              "(SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = %1 AND "
                              "TABLE_TYPE = 'SEQUENCE')")
                   .arg(db));
    TDatabaseObjects objects;
    objects.Exists = QString::fromLatin1(query.Data(0)).toInt() > 0;
    // The order here must match the query's columns 1 to 6; reordering either one puts counts in
    // the wrong fields.
    int *counts[] = {&objects.Tables, &objects.Views,    &objects.Routines,
                     &objects.Events, &objects.Triggers, &objects.Sequences};
    for (int i = 0; i < 6; ++i)
        *counts[i] = QString::fromLatin1(query.Data(i + 1)).toInt();
    return objects;
}

void ClearDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase)
{
    const QString db = NameLiteral(ADatabase);
    const QString prefix = QuoteIdentifier(ADatabase) + QLatin1Char('.');
    QStringList drops;
    TMySqlQuery query(&AConnection);
    // The first column is 1 for a view, so views get DROP VIEW and every other table type gets
    // DROP TABLE.
    query.Open(QStringLiteral("SELECT TABLE_TYPE = 'VIEW', TABLE_NAME FROM information_schema.TABLES "
                              "WHERE TABLE_SCHEMA = %1")
                   .arg(db));
    for (; !query.Eof(); query.Next())
        drops << (query.AsString(0) == QLatin1String("1") ? QStringLiteral("DROP VIEW IF EXISTS ")
                                                          : QStringLiteral("DROP TABLE IF EXISTS ")) +
                     prefix + QuoteIdentifier(query.AsString(1));
    // Packages (Oracle mode) go first, each body before its package, and are dropped in that mode,
    // the only one that knows the words.
    QStringList packageDrops;
    // Sorting on the comparison DESC puts PACKAGE BODY rows first. ROUTINE_TYPE goes straight into
    // the verb, so PROCEDURE gives DROP PROCEDURE IF EXISTS.
    query.Open(QStringLiteral("SELECT ROUTINE_TYPE, ROUTINE_NAME FROM information_schema.ROUTINES "
                              "WHERE ROUTINE_SCHEMA = %1 ORDER BY ROUTINE_TYPE = 'PACKAGE BODY' DESC")
                   .arg(db));
    for (; !query.Eof(); query.Next()) {
        const QString type = query.AsString(0);
        (type.startsWith(QLatin1String("PACKAGE")) ? packageDrops : drops)
            << QStringLiteral("DROP %1 IF EXISTS ").arg(type) + prefix + QuoteIdentifier(query.AsString(1));
    }
    query.Open(QStringLiteral("SELECT EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = %1").arg(db));
    for (; !query.Eof(); query.Next())
        drops << QStringLiteral("DROP EVENT IF EXISTS ") + prefix + QuoteIdentifier(query.AsString(0));
    // The last result is closed before any drop runs on the same connection.
    query.Close();
    if (!packageDrops.isEmpty()) {
        // The session's mode is kept in a user variable so both the catch and the normal path can
        // restore it.
        AConnection.Execute(QStringLiteral("SET @vaultrix_mode = @@SQL_MODE, SQL_MODE = 'ORACLE'"));
        try {
            for (const QString &drop : std::as_const(packageDrops))
                AConnection.Execute(drop);
        } catch (...) {
            AConnection.Execute(QStringLiteral("SET SQL_MODE = @vaultrix_mode"));
            throw;
        }
        AConnection.Execute(QStringLiteral("SET SQL_MODE = @vaultrix_mode"));
    }
    // The same save-and-restore as for SQL_MODE, here for foreign key checks around the drops.
    AConnection.Execute(QStringLiteral("SET @vaultrix_fk = @@FOREIGN_KEY_CHECKS, FOREIGN_KEY_CHECKS = 0"));
    try {
        for (const QString &drop : drops)
            AConnection.Execute(drop);
    } catch (...) {
        AConnection.Execute(QStringLiteral("SET FOREIGN_KEY_CHECKS = @vaultrix_fk"));
        throw;
    }
    AConnection.Execute(QStringLiteral("SET FOREIGN_KEY_CHECKS = @vaultrix_fk"));
}

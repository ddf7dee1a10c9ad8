#pragma once

#include <QByteArray>
#include <QtGlobal>

// A random restore script made of what decides the order of rows: tables with and without keys,
// AUTO_INCREMENT, UNIQUE keys and sequence defaults, on InnoDB and MyISAM; plain INSERTs, rows that
// leave the id out, duplicates, INSERT IGNORE, REPLACE and ON DUPLICATE KEY UPDATE, user
// variables, LAST_INSERT_ID, NEXTVAL, SET STATEMENT ... FOR, INSERT ... SELECT, UPDATE, DELETE,
// triggers, CREATE TABLE IF NOT EXISTS over a table, foreign key checks and statements that fail.
// Nothing in it depends on the clock or chance on the server, so one seed always gives one script
// and one outcome. A hand-written script (AHandWritten) also has what people write by hand beside
// all that: INSERT ... SET, views written through, foreign keys with ON DELETE CASCADE, ALTER TABLE,
// TRUNCATE, temporary tables, multi-table UPDATE, transactions of its own, LOCK TABLES and SET
// insert_id. A seed gives the same plain script as before hand-written ones existed.
struct TRandomScript
{
    // Run in the database before the script: a table the script then meets with CREATE TABLE IF NOT EXISTS.
    QByteArray Setup;
    QByteArray Script;
};

TRandomScript MakeRandomScript(quint64 ASeed, bool AHandWritten = false);

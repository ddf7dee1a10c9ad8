#pragma once

#include <QString>

class TMySqlConnection;

// What a clear of a database drops, counted before asking the user; the verify compares the counts
// with a manifest's.
struct TDatabaseObjects
{
    bool Exists = false;
    // Base tables and sequences.
    int Tables = 0;
    int Views = 0;
    int Routines = 0;
    int Events = 0;
    int Triggers = 0;
    int Sequences = 0;
};

TDatabaseObjects CountDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase);
// Drops every table, view, stored procedure and function and event of the database, with foreign
// key checks off so that the order does not matter.
void ClearDatabaseObjects(TMySqlConnection &AConnection, const QString &ADatabase);

// A name as a string literal that needs no escaping, whatever the connection's character set.
QString NameLiteral(const QString &AName);

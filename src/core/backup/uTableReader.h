#pragma once

#include "uManifest.h"
#include "uSqlText.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

class TMySqlConnection;
class TMySqlQuery;
class TMySqlStatement;
class TContentHash;

// sql_mode '' keeps CHAR values unpadded and the definitions in backticks whatever the server's
// default; TIMESTAMP values are read in UTC, as the script's time zone says. Every connection that
// reads for a backup runs it before its snapshot starts.
extern const QString BackupSessionSetup;
// One consistent picture of all InnoDB tables, for the rest of the connection's transaction.
extern const QString BackupSnapshotStart;

// The script's own modes, set again after each object that brings its own.
inline constexpr char ScriptSqlMode[] = "SET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\r\n";
inline constexpr char ScriptTimeZone[] = "SET time_zone = '+00:00';\r\n";

// A routine, trigger or event as the script holds it: its own sql_mode (and time zone) before it,
// between DELIMITER lines, and the script's own put back after it.
QString DelimitedText(const QString &ASqlMode, const QString &ATimeZone, const QString &ADefinition);
// The server's definition of one table or view, as SHOW CREATE gives it; empty when it gives none.
QString CreateStatementOf(TMySqlQuery &AQuery, const QString &ATableName);

// What a backup reads of the catalogue for all tables at once, before their rows.
struct TBackupCatalogue
{
    // Trigger names by table, in the order they are created in.
    QHash<QString, QStringList> Triggers;
    // The columns written of each table (InsertableColumnNames); a table missing here is asked alone.
    QHash<QString, QStringList> Columns;
};

// What reading one table gave beside its text.
struct TTableRead
{
    qint64 Rows = 0;
    // The rows' hash for the manifest.
    QString Hash;
    int Triggers = 0;
    // Failures among the rows: the table stays out of the script, the run goes on.
    QStringList Errors;
    // A failure that ends the run: the definition could not be read, or the script not written.
    std::exception_ptr Fatal;
};

// Reads whole tables of the connected database as the backup script holds them (DROP, definition,
// rows as INSERT statements, triggers) on one connection, inside whatever snapshot it has.
class TTableReader
{
  public:
    // Takes the text in order and leaves AText empty, by a copy or by swapping in another buffer.
    // ARows is how many rows it completes (at the end of a statement), 0 for a definition or a piece
    // of a huge value that goes ahead of its statement's end.
    using TSink = std::function<void(TSqlTextBuffer &AText, qint64 ARows)>;

    // Reads through AConnection, which it does not own. AStopped is asked after every statement of
    // rows: when true, the rest of the table is not read and the connection is closed, since
    // reading out a big result would delay the stop by as long.
    TTableReader(TMySqlConnection *AConnection, QString ADatabase, std::function<bool()> AStopped, TSink ASink);
    ~TTableReader();
    TTableReader(const TTableReader &) = delete;
    TTableReader &operator=(const TTableReader &) = delete;

    TTableRead Read(const QString &ATableName, const TBackupCatalogue &ACatalogue);

  private:
    void ReadRows(const QString &ATableName, const TBackupCatalogue &ACatalogue, TTableRead &ARead);
    void WriteRows(TMySqlStatement &ARows, const QByteArray &AColumnLine, TContentHash &AHash, TTableRead &ARead);
    void ReadComputedRows(const QString &ATableName, TTableRead &ARead, TContentHash &AHash);
    void ReadTriggers(const QStringList &ATriggers, TTableRead &ARead);
    void CloseStatement(qint64 ARows);
    void Entry(const QString &AText);

    TMySqlConnection *FConnection;
    std::unique_ptr<TMySqlQuery> FQuery;
    // The source database, whose name the definitions must not carry.
    QString FDatabase;
    std::function<bool()> FStopped;
    TSink FSink;
    // The text of the INSERT statement being built: its rows reach the sink once it is closed, or a
    // row's huge value goes ahead in pieces.
    TSqlTextBuffer FInsertText;
    TSqlTextBuffer FEntryText;
};

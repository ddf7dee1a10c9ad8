#pragma once

#include "uManifest.h"
#include "uSqlText.h"

#include <QHash>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TMySqlQuery;
class TMySqlStatement;

// The columns a backup writes of a table, in the table's order: all but the generated ones, which
// the server computes and refuses values for. Invisible columns are kept.
QStringList InsertableColumnNames(TMySqlQuery &AQuery, const QString &ATableName);
// The same for every table of the connected database, by table, in one query rather than one a table.
QHash<QString, QStringList> InsertableColumnsOfDatabase(TMySqlQuery &AQuery);

// A table's rows as a backup writes them, each as it stands between the parentheses of its INSERT
// tuple ("1, 'a', NULL"), and each row's hash for the manifest. The backup writes and hashes rows
// through it and the check with a server only hashes them, so the two agree by construction.
class TRowText
{
  public:
    // Takes the text ahead of the row's end when a value is too long to hold at once: the whole
    // buffer, after each piece of the value; the buffer is emptied then. None: pieces are only hashed.
    using TSpill = std::function<void(const char *AData, qsizetype ASize)>;

    // The rows of ARows, an open statement, go into AText behind whatever it holds.
    TRowText(const TMySqlStatement &ARows, TSqlTextBuffer &AText, TSpill ASpill = {});
    TRowText(const TRowText &) = delete;
    TRowText &operator=(const TRowText &) = delete;

    // The current row's values, ", " between them.
    void AppendRow();
    // Adds the row appended last to AHash.
    void HashRow(TContentHash &AHash);
    // Whether part of the row appended last went to the spill.
    bool Spilled() const { return FSpilled; }
    // Every value is written in ASCII (numbers, times, hexadecimal bytes): no column holds text.
    bool AsciiOnly() const;

  private:
    // A value longer than the statement's own buffer for it, read from the row in pieces.
    void AppendLongValue(int AField);

    const TMySqlStatement &FRows;
    TSqlTextBuffer &FText;
    TSpill FSpill;
    std::vector<TBinaryColumn> FKinds;
    // Where the row appended last starts in FText; 0 once its start went to the spill.
    qsizetype FRowStart = 0;
    bool FSpilled = false;
    TStreamHash FRowHash;
    std::unique_ptr<char[]> FPiece;
};

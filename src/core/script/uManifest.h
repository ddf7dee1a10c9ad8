#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// A backup proves itself with a manifest: SQL comments at the end of the script, so that any client
// runs the script as before. Its lines, each ending in CR LF:
//
//   -- Vaultrix manifest 1
//   -- table: {"name":"t1","rows":2,"hash":"<32 hex digits>"}        one per table with rows read
//   -- objects: {"views":1,"triggers":0,"routines":2,"events":0,"sequences":1}
//   -- body: {"bytes":123456,"xxh3":"<32 hex digits>"}
//   -- Vaultrix backup complete
//
// The body is every byte of the text before the body line (byte-order mark and the manifest's own
// first lines included), so a change anywhere shows. A table's hash is the 128-bit sum of the
// XXH3-128 hashes of its rows, order-independent so a table without a key compares too. A row's
// text is exactly what stands between the parentheses of its tuple in the INSERT statement
// ("1, 'a', NULL"), so the same hash comes from the values read from a server and formatted as a
// backup formats them, and from the script's text alone.

inline constexpr char ManifestFirstLine[] = "-- Vaultrix manifest 1";
inline constexpr char ManifestLastLine[] = "-- Vaultrix backup complete";
// An incomplete backup keeps the steps that finished, then, in place of a manifest:
//
//   -- INCOMPLETE: this script holds only the tables that were finished; it stopped because of: <reason>
//   -- missing: {"tables":["t3","v1"],"routines":true}
//
// "tables" names the tables, views and sequences asked for that the script lacks; "routines" says
// whether the routines and events asked for are missing.
inline constexpr char IncompleteLinePrefix[] = "-- INCOMPLETE:";

struct TMissingParts
{
    QStringList Tables;
    bool Routines = false;
};

// An order-independent sum of row hashes.
class TContentHash
{
  public:
    void AddRow(const char *AText, qsizetype ASize);
    void AddRowHash(quint64 ALow, quint64 AHigh);
    // 32 lower-case hex digits, high half first.
    QString ToHex() const;
    bool operator==(const TContentHash &AOther) const = default;

  private:
    quint64 FLow = 0;
    quint64 FHigh = 0;
};

// XXH3-128 of a text that arrives in pieces: a row with a value too long to hold at once, or the body.
// A state may be saved and given back, so a script cut back to a mark hashes what stays in it.
class TStreamHash
{
  public:
    TStreamHash();
    ~TStreamHash();
    TStreamHash(const TStreamHash &AOther);
    TStreamHash &operator=(const TStreamHash &AOther);

    void Reset();
    void Update(const char *AData, qsizetype ASize);
    void Digest(quint64 &ALow, quint64 &AHigh) const;
    QString DigestHex() const;

  private:
    struct TState;
    std::unique_ptr<TState> FState;
};

QString HashHex(quint64 ALow, quint64 AHigh);

struct TManifestTable
{
    QString Name;
    qint64 Rows = 0;
    QString Hash; // 32 hex digits
};

struct TManifestObjects
{
    int Views = 0;
    int Triggers = 0;
    int Routines = 0; // functions and procedures
    int Events = 0;
    int Sequences = 0;
    bool operator==(const TManifestObjects &AOther) const = default;
};

struct TManifest
{
    QList<TManifestTable> Tables;
    TManifestObjects Objects;
    qint64 BodyBytes = 0;
    QString BodyHash;
};

// The manifest's lines up to its objects line: part of the body.
QByteArray ManifestHead(const TManifest &AManifest);
// The body line and the last line, given the body's length and hash.
QByteArray ManifestSeal(qint64 ABodyBytes, const QString &ABodyHash);

// The two lines of an incomplete backup, each ending in CR LF.
QByteArray IncompleteTail(const QString &AReason, const TMissingParts &AMissing);

// Each reads one line without its CR LF; false when the line is not of that kind or is damaged.
// A line is read only when writing it back gives the same bytes, so no change passes unseen.
bool ParseManifestTable(const QByteArray &ALine, TManifestTable &ATable);
bool ParseManifestObjects(const QByteArray &ALine, TManifestObjects &AObjects);
bool ParseManifestBody(const QByteArray &ALine, qint64 &ABytes, QString &AHash);
// The reason after IncompleteLinePrefix.
bool ParseIncompleteLine(const QByteArray &ALine, QString &AReason);
bool ParseMissingLine(const QByteArray &ALine, TMissingParts &AMissing);

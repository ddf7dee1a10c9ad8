/*
 * Writes and reads the manifest lines of a backup script and hashes its content. Each line is a
 * comment prefix followed by a one-line JSON object. The head lists each table with its row count
 * and hash, then the counts of other objects. The seal gives the body's size and XXH3 hash, and an
 * unfinished backup gets a reason line and a line of its missing parts. The table, objects and
 * body readers accept a line only when writing back the values they read gives the very same
 * bytes. TContentHash sums per-row hashes, and TStreamHash hashes a stream fed in pieces.
 */
#include "uManifest.h"

#include "uJson.h"

#include <limits>

// The library's XXH3 picks the widest vector unit of the machine (AVX2, AVX-512) when it runs: a
// backup hashes its text twice, each row and the whole body, and the default SSE2 code would be
// about twice as slow.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
#include <xxh_x86dispatch.h>
#endif

namespace {
// Every line that ManifestHead, ManifestSeal and IncompleteTail write ends in CR LF.
constexpr char LineEnd[] = "\r\n";
// Plain arrays, not QByteArray: a manifest may be made while other globals are being built.
constexpr char TablePrefix[] = "-- table: ";
constexpr char ObjectsPrefix[] = "-- objects: ";
constexpr char BodyPrefix[] = "-- body: ";
constexpr char MissingPrefix[] = "-- missing: ";
constexpr char IncompleteText[] =
    " this script holds only the tables that were finished; it stopped because of: ";

// Builds a JSON number from its decimal text, so a count is written exactly as QString::number
// gives it.
TJsonValue Number(qint64 AValue)
{
    TJsonValue value;
    value.Kind = TJsonValue::TKind::Number;
    value.Text = QString::number(AValue);
    return value;
}

// A line that is read back must have this same member order, because ParseManifestTable writes the
// line anew and compares the two.
QByteArray TableLine(const TManifestTable &ATable)
{
    TJsonValue line = TJsonValue::Object();
    line.Add(QStringLiteral("name"), TJsonValue::String(ATable.Name));
    line.Add(QStringLiteral("rows"), Number(ATable.Rows));
    line.Add(QStringLiteral("hash"), TJsonValue::String(ATable.Hash));
    return QByteArray(TablePrefix) + JsonToString(line).toUtf8();
}

QByteArray ObjectsLine(const TManifestObjects &AObjects)
{
    TJsonValue line = TJsonValue::Object();
    line.Add(QStringLiteral("views"), Number(AObjects.Views));
    line.Add(QStringLiteral("triggers"), Number(AObjects.Triggers));
    line.Add(QStringLiteral("routines"), Number(AObjects.Routines));
    line.Add(QStringLiteral("events"), Number(AObjects.Events));
    line.Add(QStringLiteral("sequences"), Number(AObjects.Sequences));
    return QByteArray(ObjectsPrefix) + JsonToString(line).toUtf8();
}

QByteArray BodyLine(qint64 ABytes, const QString &AHash)
{
    TJsonValue line = TJsonValue::Object();
    line.Add(QStringLiteral("bytes"), Number(ABytes));
    line.Add(QStringLiteral("xxh3"), TJsonValue::String(AHash));
    return QByteArray(BodyPrefix) + JsonToString(line).toUtf8();
}

QByteArray MissingLine(const TMissingParts &AMissing)
{
    TJsonValue tables;
    tables.Kind = TJsonValue::TKind::Array;
    for (const QString &name : AMissing.Tables)
        tables.Items.push_back(TJsonValue::String(name));
    TJsonValue routines;
    routines.Kind = AMissing.Routines ? TJsonValue::TKind::True : TJsonValue::TKind::False;
    TJsonValue line = TJsonValue::Object();
    line.Add(QStringLiteral("tables"), tables);
    line.Add(QStringLiteral("routines"), routines);
    return QByteArray(MissingPrefix) + JsonToString(line).toUtf8();
}

// The members of the object after APrefix, by name; empty when the line is not such an object.
bool ReadObject(const QByteArray &ALine, const char *APrefix, TJsonValue &AObject)
{
    if (!ALine.startsWith(APrefix))
        return false;
    // The JSON starts right after the prefix. The line fails unless the parse is complete and
    // yields an object.
    const TJsonParseResult parsed = ParseJsonObject(QString::fromUtf8(ALine.mid(static_cast<qsizetype>(qstrlen(APrefix)))));
    if (!parsed.Complete || !parsed.Root.IsObject())
        return false;
    AObject = parsed.Root;
    return true;
}

const TJsonValue *Member(const TJsonValue &AObject, const char *AName)
{
    // The search is linear, so when a name appears twice the first one wins. The pointer points
    // into AObject and is valid only as long as AObject lives.
    for (const auto &[name, value] : AObject.Members)
        if (name == QLatin1String(AName))
            return &value;
    return nullptr;
}

bool ReadCount(const TJsonValue &AObject, const char *AName, qint64 &AValue)
{
    const TJsonValue *value = Member(AObject, AName);
    if (!value || value->Kind != TJsonValue::TKind::Number)
        return false;
    bool ok = false;
    AValue = value->Text.toLongLong(&ok);
    // toLongLong fails on text that is not a whole qint64, such as 1.5 or a number past its range.
    // Negative counts are refused as well.
    return ok && AValue >= 0;
}

bool ReadText(const TJsonValue &AObject, const char *AName, QString &AValue)
{
    const TJsonValue *value = Member(AObject, AName);
    if (!value || value->Kind != TJsonValue::TKind::String)
        return false;
    AValue = value->Text;
    return true;
}
} // namespace

void TContentHash::AddRow(const char *AText, qsizetype ASize)
{
    const XXH128_hash_t hash = XXH3_128bits(AText, static_cast<size_t>(ASize));
    AddRowHash(hash.low64, hash.high64);
}

void TContentHash::AddRowHash(quint64 ALow, quint64 AHigh)
{
    // This is 128-bit addition: the sum of the low halves is below FLow only when it wrapped, and
    // then one carries into the high half. For example, FLow of all ones plus 2 gives low 1 and
    // adds 1 to FHigh. Because addition does not depend on order, rows can be added in any order
    // and still give the same hash.
    const quint64 low = FLow + ALow;
    FHigh += AHigh + (low < FLow ? 1 : 0);
    FLow = low;
}

QString TContentHash::ToHex() const
{
    return HashHex(FLow, FHigh);
}

QString HashHex(quint64 ALow, quint64 AHigh)
{
    // The high half comes first, and each half is padded to 16 lowercase hex digits, 32 in all.
    return QStringLiteral("%1%2").arg(AHigh, 16, 16, QLatin1Char('0')).arg(ALow, 16, 16, QLatin1Char('0'));
}

struct TStreamHash::TState
{
    XXH3_state_t State;
};

TStreamHash::TStreamHash() : FState(std::make_unique<TState>())
{
    Reset();
}

TStreamHash::~TStreamHash() = default;

TStreamHash::TStreamHash(const TStreamHash &AOther) : FState(std::make_unique<TState>())
{
    // A copy gets its own state holding everything hashed so far, so the two hashes can then go on
    // separately.
    XXH3_copyState(&FState->State, &AOther.FState->State);
}

TStreamHash &TStreamHash::operator=(const TStreamHash &AOther)
{
    if (this != &AOther)
        XXH3_copyState(&FState->State, &AOther.FState->State);
    return *this;
}

void TStreamHash::Reset()
{
    XXH3_128bits_reset(&FState->State);
}

void TStreamHash::Update(const char *AData, qsizetype ASize)
{
    XXH3_128bits_update(&FState->State, AData, static_cast<size_t>(ASize));
}

void TStreamHash::Digest(quint64 &ALow, quint64 &AHigh) const
{
    // XXH3's digest reads the state without closing it, so Update can still be called afterwards.
    const XXH128_hash_t hash = XXH3_128bits_digest(&FState->State);
    ALow = hash.low64;
    AHigh = hash.high64;
}

QString TStreamHash::DigestHex() const
{
    quint64 low = 0;
    quint64 high = 0;
    Digest(low, high);
    return HashHex(low, high);
}

QByteArray ManifestHead(const TManifest &AManifest)
{
    QByteArray text = QByteArray(ManifestFirstLine) + LineEnd;
    for (const TManifestTable &table : AManifest.Tables)
        text += TableLine(table) + LineEnd;
    text += ObjectsLine(AManifest.Objects) + LineEnd;
    return text;
}

QByteArray ManifestSeal(qint64 ABodyBytes, const QString &ABodyHash)
{
    return BodyLine(ABodyBytes, ABodyHash) + LineEnd + ManifestLastLine + LineEnd;
}

bool ParseManifestTable(const QByteArray &ALine, TManifestTable &ATable)
{
    TJsonValue object;
    TManifestTable table;
    if (!ReadObject(ALine, TablePrefix, object) || !ReadText(object, "name", table.Name) ||
        !ReadCount(object, "rows", table.Rows) || !ReadText(object, "hash", table.Hash))
        return false;
    // Different spacing, a different member order or extra members make the rewritten line differ
    // from the read one, and the line is refused.
    if (TableLine(table) != ALine)
        return false;
    ATable = table;
    return true;
}

bool ParseManifestObjects(const QByteArray &ALine, TManifestObjects &AObjects)
{
    TJsonValue object;
    qint64 counts[5] = {};
    const char *names[5] = {"views", "triggers", "routines", "events", "sequences"};
    if (!ReadObject(ALine, ObjectsPrefix, object))
        return false;
    // Each count must be present, non-negative and no larger than an int before the cast.
    for (int i = 0; i < 5; ++i)
        if (!ReadCount(object, names[i], counts[i]) || counts[i] > std::numeric_limits<int>::max())
            return false;
    const TManifestObjects objects{int(counts[0]), int(counts[1]), int(counts[2]), int(counts[3]), int(counts[4])};
    if (ObjectsLine(objects) != ALine)
        return false;
    AObjects = objects;
    return true;
}

bool ParseManifestBody(const QByteArray &ALine, qint64 &ABytes, QString &AHash)
{
    TJsonValue object;
    qint64 bytes = 0;
    QString hash;
    // As with a table line, the body line must write back byte for byte.
    if (!ReadObject(ALine, BodyPrefix, object) || !ReadCount(object, "bytes", bytes) ||
        !ReadText(object, "xxh3", hash) || BodyLine(bytes, hash) != ALine)
        return false;
    ABytes = bytes;
    AHash = hash;
    return true;
}

QByteArray IncompleteTail(const QString &AReason, const TMissingParts &AMissing)
{
    // The reason is one line, whatever the server's message held.
    QString reason = AReason.simplified();
    // The fixed explanation stands between the prefix and the reason, and the missing-parts line
    // follows right after.
    return QByteArray(IncompleteLinePrefix) + IncompleteText + reason.toUtf8() + LineEnd + MissingLine(AMissing) +
           LineEnd;
}

bool ParseIncompleteLine(const QByteArray &ALine, QString &AReason)
{
    if (!ALine.startsWith(IncompleteLinePrefix))
        return false;
    // The reason is whatever follows the prefix, with the fixed explanation dropped when present.
    // A bare prefix gives an empty reason and still returns true.
    QByteArray rest = ALine.mid(qsizetype(sizeof IncompleteLinePrefix) - 1);
    if (rest.startsWith(IncompleteText))
        rest = rest.mid(qsizetype(sizeof IncompleteText) - 1);
    AReason = QString::fromUtf8(rest).trimmed();
    return true;
}

bool ParseMissingLine(const QByteArray &ALine, TMissingParts &AMissing)
{
    TJsonValue object;
    if (!ReadObject(ALine, MissingPrefix, object))
        return false;
    const TJsonValue *tables = Member(object, "tables");
    const TJsonValue *routines = Member(object, "routines");
    // Only these two members are required and any others are ignored. This line is not compared
    // with a rewritten copy.
    if (!tables || tables->Kind != TJsonValue::TKind::Array || !routines)
        return false;
    TMissingParts missing;
    for (const TJsonValue &item : tables->Items) {
        // A single item that is not a string refuses the whole line.
        if (item.Kind != TJsonValue::TKind::String)
            return false;
        missing.Tables.append(item.Text);
    }
    // Any kind other than true, a string or number included, reads as no routines missing.
    missing.Routines = routines->Kind == TJsonValue::TKind::True;
    AMissing = missing;
    return true;
}

/*
 * Checks a script file without a server. TSource opens the file and reads it either plainly or
 * through a decompressor, chosen by its first four bytes. CheckScriptFile reads it in chunks and
 * feeds every byte to TBodyHash. The text after any UTF-8 byte-order mark goes to a
 * TScriptScanner; a statement the scanner leaves unfinished at a chunk's end is carried to the
 * front of the next chunk. Once the end is read, Decide finds the manifest's first line, last line
 * and any incomplete line among the scanner's notes. A sealed manifest is then checked line by
 * line, table by table and against the body hash; otherwise DecideUnsealed decides, and the first
 * fault found is stored in Fault.
 */
#include "uScriptCheck.h"

#include "uScriptCompression.h"
#include "uScriptScanner.h"
#include "uTextFile.h"
#include "uUtils.h"

#include <QFile>
#include <QSet>

#include <cstring>
#include <stdexcept>

namespace {
// Large enough that a read costs nothing next to the scan, small enough to keep memory flat.
constexpr qsizetype ChunkSize = qsizetype(4) << 20;
// The body hash stays this far behind the text read, since the body ends where the body line
// starts, which is known only at the end; the body and last lines are far shorter.
constexpr qsizetype TailKeep = 4096;

// XXH3-128 of every byte but the last TailKeep, and those last bytes.
class TBodyHash
{
  public:
    // Keeps the last TailKeep bytes unhashed in FTail and sends older bytes to FHash in file
    // order. With TailKeep 4096, a 10000-byte chunk hashes the whole old tail, then the chunk's
    // first 5904 bytes, and keeps its last 4096.
    void Add(const char *AData, qsizetype ASize)
    {
        FTotal += ASize;
        if (ASize >= TailKeep) {
            FHash.Update(FTail.constData(), FTail.size());
            FHash.Update(AData, ASize - TailKeep);
            FTail = QByteArray(AData + ASize - TailKeep, TailKeep);
            return;
        }
        // A short chunk joins the tail and only the overflow at its front is hashed. With a full
        // 4096-byte tail, adding 100 bytes hashes the tail's first 100 and keeps 4096.
        FTail.append(AData, ASize);
        if (FTail.size() > TailKeep) {
            const qsizetype extra = FTail.size() - TailKeep;
            FHash.Update(FTail.constData(), extra);
            FTail.remove(0, extra);
        }
    }
    qint64 Total() const { return FTotal; }
    // The hash of the first ABytes, which must be within the bytes kept back; empty when not.
    QString HashOf(qint64 ABytes) const
    {
        // tailStart counts the bytes already merged into FHash; a body length before it cannot be
        // hashed any more, and one past FTotal does not exist.
        const qint64 tailStart = FTotal - FTail.size();
        if (ABytes < tailStart || ABytes > FTotal)
            return QString();
        // Works on a copy, so the running state is left as it is and HashOf can be called again.
        TStreamHash hash = FHash;
        hash.Update(FTail.constData(), qsizetype(ABytes - tailStart));
        return hash.DigestHex();
    }

  private:
    TStreamHash FHash;
    QByteArray FTail;
    qint64 FTotal = 0;
};

QString Changed()
{
    return QStringLiteral("changed: the content does not match its manifest");
}

QString CutShort(qint64 ALines)
{
    return QStringLiteral("cut short after line %1").arg(ALines);
}

QString Unfinished(const TScriptScanner &AScanner)
{
    return QStringLiteral("unfinished statement: the statement that starts at line %1 does not end (an open quote "
                          "or comment, or no delimiter after it)")
        .arg(AScanner.UnfinishedLine());
}

// The manifest whose lines stand from AFirst to the last line at AEnd, each right after the one
// before; false when any is missing or damaged.
bool ReadManifest(const QList<TScriptScanner::TNoteLine> &ANotes, qsizetype AFirst, qsizetype ALast,
                  TManifest &AManifest)
{
    // The manifest's first line is at AFirst, and table lines follow until a line does not start
    // with "-- table: ". Exactly two lines, objects and body, must then stand before ALast: with
    // AFirst 5, tables at 6 and 7, objects at 8, body at 9 and ALast 10, ALast - i is 10 - 8 = 2.
    qsizetype i = AFirst + 1;
    for (; i < ALast && ANotes[i].Text.startsWith("-- table: "); ++i) {
        TManifestTable table;
        if (!ParseManifestTable(ANotes[i].Text, table))
            return false;
        AManifest.Tables.append(table);
    }
    if (ALast - i != 2 || !ParseManifestObjects(ANotes[i].Text, AManifest.Objects) ||
        !ParseManifestBody(ANotes[i + 1].Text, AManifest.BodyBytes, AManifest.BodyHash))
        return false;
    // Each line from the first to the body line must be followed by the next line number with no
    // bytes between (End equals the next Start) and must end in CR LF; Decide checks the last
    // line's CR LF.
    for (qsizetype k = AFirst; k < ALast; ++k)
        if (ANotes[k + 1].Line != ANotes[k].Line + 1 || ANotes[k].End != ANotes[k + 1].Start || !ANotes[k].CrLf)
            return false;
    return true;
}

// Each table's rows against its manifest line, in the manifest's order; empty when all agree.
QString CompareTables(const TManifest &AManifest, const QHash<QByteArray, TScriptScanner::TTableSum> &ATables)
{
    // named collects the manifest's table names for the second loop. ATables.value gives a
    // default-constructed sum for a name the scan never met.
    QSet<QByteArray> named;
    for (const TManifestTable &table : AManifest.Tables) {
        const QByteArray name = table.Name.toUtf8();
        named.insert(name);
        const TScriptScanner::TTableSum sum = ATables.value(name);
        if (sum.Rows != table.Rows)
            return QStringLiteral("changed: table `%1` has %2 rows, its manifest says %3")
                .arg(table.Name)
                .arg(sum.Rows)
                .arg(table.Rows);
        if (sum.Hash.ToHex() != table.Hash)
            return QStringLiteral("changed: the rows of table `%1` do not match its manifest").arg(table.Name);
    }
    // A scanned table with zero rows may go unnamed, since the manifest lists tables with rows
    // read; one with rows must be named.
    for (auto it = ATables.cbegin(); it != ATables.cend(); ++it)
        if (!named.contains(it.key()) && it.value().Rows > 0)
            return QStringLiteral("changed: rows for table `%1`, which its manifest does not name")
                .arg(QString::fromUtf8(it.key()));
    return QString();
}

// The decision for a text that does not end in a whole manifest: cut short (AManifestSeen: a part of
// one is there), unfinished, an incomplete backup's own end, or no backup of ours at all.
void DecideUnsealed(TScriptCheck &ACheck, const TScriptScanner &AScanner, qint64 ASize, bool AManifestSeen,
                    qsizetype AIncomplete)
{
    const QList<TScriptScanner::TNoteLine> &notes = AScanner.Notes();
    // A manifest line without a whole sealed manifest means the text stopped after the manifest
    // began; this outranks an unfinished statement.
    if (AManifestSeen) {
        ACheck.Fault = CutShort(ACheck.Lines);
    } else if (AScanner.Unfinished()) {
        ACheck.Fault = Unfinished(AScanner);
    } else if (AIncomplete >= 0 &&
               (notes[AIncomplete].End == ASize || (AIncomplete + 1 == notes.size() - 1 && notes.last().End == ASize &&
                                                    notes.last().Line == notes[AIncomplete].Line + 1 &&
                                                    ParseMissingLine(notes.last().Text, ACheck.Missing)))) {
        // The incomplete line counts only when it ends the text, or when it is followed on the
        // very next line by a missing line that parses and ends the text. ParseMissingLine fills
        // ACheck.Missing as part of that test.
        ACheck.State = TScriptState::Incomplete;
        ParseIncompleteLine(notes[AIncomplete].Text, ACheck.IncompleteReason);
        ACheck.Fault = QStringLiteral("incomplete: stopped because of: ") + ACheck.IncompleteReason;
    } else if (AIncomplete >= 0) {
        ACheck.Fault = QStringLiteral("text after the last line: the script says it is incomplete at line %1, "
                                      "and more follows")
                           .arg(notes[AIncomplete].Line);
    } else {
        ACheck.State = TScriptState::NoManifest;
        ACheck.Fault = QStringLiteral("no manifest: not a complete Vaultrix backup");
    }
}

// The decision once the whole text is read.
void Decide(TScriptCheck &ACheck, const TScriptScanner &AScanner, const TBodyHash &ABody)
{
    const QList<TScriptScanner::TNoteLine> &notes = AScanner.Notes();
    const qint64 size = ABody.Total();
    // -1 means not found. A later line of the same kind replaces an earlier one, so the last
    // occurrence counts.
    qsizetype first = -1;
    qsizetype last = -1;
    qsizetype incomplete = -1;
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (notes[i].Text == ManifestFirstLine)
            first = i;
        else if (notes[i].Text == ManifestLastLine)
            last = i;
        else if (notes[i].Text.startsWith(IncompleteLinePrefix))
            incomplete = i;
    }
    ACheck.State = TScriptState::Damaged;
    // Any byte after the last line, even one blank line, is damage, and this is checked before
    // anything else.
    if (last >= 0 && notes[last].End < size) {
        ACheck.Fault = QStringLiteral("text after the last line: the manifest ends at line %1, and more follows")
                           .arg(notes[last].Line);
        return;
    }
    // Both end lines must be present and in order, and the last must end in CR LF and be the final
    // note.
    const bool sealed = last >= 0 && first >= 0 && first < last && notes[last].CrLf && last == notes.size() - 1;
    if (!sealed) {
        DecideUnsealed(ACheck, AScanner, size, first >= 0 || last >= 0, incomplete);
        return;
    }
    TManifest manifest;
    // When the scanner reports too many notes, the script is treated as changed, whatever the
    // notes hold.
    if (AScanner.TooManyNotes() || !ReadManifest(notes, first, last, manifest)) {
        ACheck.Fault = Changed();
        return;
    }
    // Checked after the manifest is read, so a damaged manifest is reported as changed first.
    if (AScanner.Unfinished()) {
        ACheck.Fault = Unfinished(AScanner);
        return;
    }
    ACheck.Fault = CompareTables(manifest, AScanner.Tables());
    if (!ACheck.Fault.isEmpty())
        return;
    // notes[last - 1] is the body line, as ReadManifest required. The body must end exactly where
    // it starts, and its hash must come from bytes still in the tail; the empty result HashOf
    // gives otherwise fails the comparison against a manifest hash.
    if (manifest.BodyBytes != notes[last - 1].Start || ABody.HashOf(manifest.BodyBytes) != manifest.BodyHash) {
        ACheck.Fault = Changed();
        return;
    }
    ACheck.State = TScriptState::Complete;
    ACheck.Manifest = manifest;
}

// Reads the stored file, through its decompressor when it has one.
class TSource
{
  public:
    explicit TSource(const QString &AFileName) : FFile(AFileName)
    {
        if (!FFile.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            throw std::runtime_error(FFile.errorString().toStdString());
        // Reads up to four bytes to tell the compression, then rewinds, so both the decompressor
        // and plain reads start at byte 0. A shorter file passes only what it has.
        char magic[4] = {};
        const qint64 got = FFile.read(magic, sizeof magic);
        if (got < 0 || !FFile.seek(0))
            throw std::runtime_error(FFile.errorString().toStdString());
        const TScriptCompression kind = CompressionOfHead(QByteArrayView(magic, got));
        if (kind != TScriptCompression::None)
            FDecompressor = std::make_unique<TDecompressor>(kind, &FFile);
    }
    qint64 Read(char *AData, qint64 ASize)
    {
        if (FDecompressor)
            return FDecompressor->Read(AData, ASize);
        const qint64 got = FFile.read(AData, ASize);
        if (got < 0)
            throw std::runtime_error(FFile.errorString().toStdString());
        return got;
    }
    double Fraction() const
    {
        // The position in the stored file, compressed or not, over its size, capped at 1; an empty
        // file reports 1.
        const qint64 size = FFile.size();
        return size > 0 ? qMin(1.0, double(FFile.pos()) / double(size)) : 1.0;
    }

  private:
    QFile FFile;
    std::unique_ptr<TDecompressor> FDecompressor;
};
} // namespace

TScriptCheck CheckScriptFile(const QString &AFileName, const std::atomic<bool> *ACancel,
                             const TCheckProgress &AProgress)
{
    TScriptCheck check;
    std::unique_ptr<TSource> source;
    try {
        source = std::make_unique<TSource>(AFileName);
    } catch (const std::exception &error) {
        check.Fault = QStringLiteral("cannot be read: ") + QString::fromUtf8(error.what());
        return check;
    }
    std::unique_ptr<TScriptScanner> scanner;
    TBodyHash body;
    // The buffer holds the carry left by the last scan plus a new chunk, and grows when the carry
    // exceeds TailKeep.
    QByteArray buffer(ChunkSize + TailKeep, Qt::Uninitialized);
    qsizetype carry = 0;
    try {
        for (bool first = true;; first = false) {
            if (ACancel && *ACancel) {
                check.State = TScriptState::Cancelled;
                check.Fault = QStringLiteral("the check was cancelled");
                return check;
            }
            if (buffer.size() < carry + ChunkSize)
                buffer.resize(carry + ChunkSize);
            const qint64 got = source->Read(buffer.data() + carry, ChunkSize);
            // Every byte goes to the body hash, the byte-order mark included, as the body is
            // defined.
            body.Add(buffer.constData() + carry, got);
            qsizetype skip = 0;
            if (first) {
                const QByteArrayView head(buffer.constData(), got);
                // Byte-order marks are looked for only at the start of the first chunk.
                if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) {
                    check.State = TScriptState::NoManifest;
                    check.Fault = QStringLiteral("no manifest: UTF-16 text, not a Vaultrix backup");
                    return check;
                }
                // The scanner never sees the UTF-8 mark; later chunks have skip 0.
                skip = head.startsWith(Utf8Bom) ? 3 : 0;
                scanner = std::make_unique<TScriptScanner>(skip);
            }
            const qsizetype size = carry + got;
            // Scan returns how many bytes it consumed. The rest is moved to the buffer's front and
            // scanned again with the next chunk: if size is 4 MiB + 100 and Scan leaves 300 bytes,
            // carry becomes 300. got == 0 tells the scanner that the text has ended.
            const qsizetype taken = skip + scanner->Scan(buffer.constData() + skip, size - skip, got == 0);
            carry = size - taken;
            std::memmove(buffer.data(), buffer.constData() + taken, size_t(carry));
            if (AProgress)
                AProgress(source->Fraction());
            // The loop stops after a zero-byte read, once the scanner has been told of the end.
            if (got == 0)
                break;
        }
    } catch (const ECompressedCut &) {
        // The line count includes the carried bytes not yet scanned; it is 0 when no chunk reached
        // the scanner.
        check.Lines = scanner ? scanner->LinesWith(buffer.constData(), carry) : 0;
        check.Fault = CutShort(check.Lines) + QStringLiteral(": the compressed data ends early");
        return check;
    } catch (const std::exception &error) {
        check.Lines = scanner ? scanner->LinesWith(buffer.constData(), carry) : 0;
        check.Fault = QStringLiteral("compressed data damaged after line %1: ").arg(check.Lines) +
                      QString::fromUtf8(error.what());
        return check;
    }
    check.Lines = scanner->Lines();
    check.Rows = scanner->Rows();
    Decide(check, *scanner, body);
    return check;
}

QString DescribeScriptCheck(const TScriptCheck &ACheck)
{
    switch (ACheck.State) {
    case TScriptState::Complete: {
        // The total comes from the manifest's row counts, not from the scanner's Rows.
        qint64 rows = 0;
        for (const TManifestTable &table : ACheck.Manifest.Tables)
            rows += table.Rows;
        return QStringLiteral("complete Vaultrix backup: %1 tables, %2 rows")
            .arg(GroupedNumber(ACheck.Manifest.Tables.size()), GroupedNumber(rows));
    }
    case TScriptState::Incomplete: {
        QString text = QStringLiteral("incomplete: stopped because of: ") + ACheck.IncompleteReason;
        const QString missing = DescribeMissing(ACheck.Missing);
        if (!missing.isEmpty())
            text += QStringLiteral("; it lacks ") + missing;
        return text;
    }
    default: return ACheck.Fault;
    }
}

QString DescribeMissing(const TMissingParts &AMissing)
{
    QStringList parts;
    // One table is named "the table", more are named "the tables".
    if (!AMissing.Tables.isEmpty())
        parts << (AMissing.Tables.size() == 1 ? QStringLiteral("the table ") : QStringLiteral("the tables ")) +
                     AMissing.Tables.join(QStringLiteral(", "));
    if (AMissing.Routines)
        parts << QStringLiteral("the routines and events");
    return parts.join(QStringLiteral(" and "));
}

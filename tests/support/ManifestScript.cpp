/*
 * Builds test scripts in the backup's own layout and writes them to disk, plain or compressed.
 * MakeBackupScript appends each table's text, feeds every row to TContentHash for the manifest's
 * per-table entry, then ends either with the incomplete tail or with the manifest head and a seal
 * over all bytes before it.
 */
#include "ManifestScript.h"

#include "uMySqlClient.h"
#include "uScriptCompression.h"
#include "uTextFile.h"

#include <QFile>

#include <stdexcept>

namespace {
const QByteArray Header = QByteArrayLiteral("SET NAMES utf8mb4;\r\nSET FOREIGN_KEY_CHECKS=0;\r\n"
                                            "SET SQL_MODE = \"NO_AUTO_VALUE_ON_ZERO\";\r\n"
                                            "SET time_zone = '+00:00';\r\n\r\n\r\n");
constexpr int MaxRows = 1024;

QByteArray TableText(const TScriptTable &ATable)
{
    const QByteArray name = QuoteIdentifier(ATable.Name).toUtf8();
    QByteArray text = "DROP TABLE IF EXISTS " + name + ";\r\n\r\n" + ATable.Definition.toUtf8() + ";\r\n\r\n";
    QStringList columns;
    for (const QString &column : ATable.Columns)
        columns << QuoteIdentifier(column);
    const QByteArray head =
        "INSERT INTO " + name + " ( " + columns.join(QStringLiteral(", ")).toUtf8() + ")\r\nVALUES (";
    for (qsizetype i = 0; i < ATable.Rows.size(); ++i) {
        // Statements of at most MaxRows rows: with 2500 rows, new INSERTs start at rows 0, 1024
        // and 2048 and end at rows 1023, 2047 and 2499.
        const bool first = i % MaxRows == 0;
        const bool last = i + 1 == ATable.Rows.size() || (i + 1) % MaxRows == 0;
        text += (first ? head : QByteArray("(")) + ATable.Rows[i] + (last ? ");\r\n" : "),\r\n");
    }
    return text + "\r\n";
}
} // namespace

QByteArray MakeBackupScript(const QList<TScriptTable> &ATables, const TManifestObjects &AObjects,
                            const TMissingParts *AIncomplete)
{
    QByteArray text = QByteArray(Utf8Bom) + Header;
    TManifest manifest;
    manifest.Objects = AObjects;
    for (const TScriptTable &table : ATables) {
        text += TableText(table);
        TContentHash hash;
        for (const QByteArray &row : table.Rows)
            hash.AddRow(row.constData(), row.size());
        manifest.Tables.append({table.Name, table.Rows.size(), hash.ToHex()});
    }
    // An incomplete script carries no manifest; the tail stands in its place.
    if (AIncomplete)
        return text + IncompleteTail(QStringLiteral("the backup was cancelled"), *AIncomplete);
    text += ManifestHead(manifest);
    TStreamHash body;
    // The stream hash covers BOM, header, tables and manifest head, and the seal records that
    // length, so it must be taken after everything else is in place.
    body.Update(text.constData(), text.size());
    return text + ManifestSeal(text.size(), body.DigestHex());
}

void WriteScriptFile(const QString &AFileName, const QByteArray &AText)
{
    QByteArray stored;
    const TScriptCompression kind = CompressionForName(AFileName);
    if (kind == TScriptCompression::None) {
        stored = AText;
    } else {
        TCompressor compressor(kind);
        const auto sink = [&stored](const char *AData, qsizetype ASize) { stored.append(AData, ASize); };
        // A frame every 16 kB, as a backup ends one after each table.
        for (qsizetype at = 0; at < AText.size(); at += 16384) {
            compressor.Compress(AText.constData() + at, qMin<qsizetype>(16384, AText.size() - at), sink);
            compressor.EndFrame(sink);
        }
    }
    QFile file(AFileName);
    // A short write counts as a failure, the same as a file that would not open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(stored) != stored.size())
        throw std::runtime_error(file.errorString().toStdString());
}

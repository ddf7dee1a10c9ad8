#pragma once

#include "uManifest.h"

#include <QByteArray>
#include <QList>
#include <QString>

// One table of a script made for a test: its definition and the text of each row as it stands
// between the parentheses of its tuple ("'1', 'a', NULL").
struct TScriptTable
{
    QString Name;
    QString Definition; // CREATE TABLE ... without the delimiter
    QStringList Columns;
    QList<QByteArray> Rows;
};

// A script in the backup's own form: byte-order mark, the header, each table's drop, definition and
// INSERT statements of at most 1024 rows (CR LF line ends), then the manifest with the right counts
// and hashes, or, with AIncomplete, the incomplete backup's two last lines in its place.
QByteArray MakeBackupScript(const QList<TScriptTable> &ATables, const TManifestObjects &AObjects = {},
                            const TMissingParts *AIncomplete = nullptr);

// The script's text as a file: plain, or compressed as its name asks (.gz, .zst), in several
// members or frames as a backup writes them.
void WriteScriptFile(const QString &AFileName, const QByteArray &AText);

#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

#include <stdexcept>

// Files are UTF-8 with a byte-order mark, as the local 8-bit encoding is UTF-8 here.
inline constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

// Decodes a whole file by its byte-order mark (UTF-8, UTF-16 LE or BE); without one, as UTF-8.
// AClean, when given, tells whether every byte was valid in that encoding.
QString DecodeText(const QByteArray &ABytes, bool *AClean = nullptr);

// Writes a temporary file beside AFileName and renames it into place, so a crash or a full disk
// leaves the old file intact. Throws std::runtime_error with the system's message on failure.
void WriteFileAtomically(const QString &AFileName, const QByteArray &AData, QFileDevice::Permissions APermissions = {});

// Writes AData to a file AFileName made new (never through a link) with mode 0600 and flushes it to
// disk. False when something of that name exists already; throws std::runtime_error on any other
// failure, leaving no file behind.
bool WriteNewPrivateFile(const QString &AFileName, const QByteArray &AData);

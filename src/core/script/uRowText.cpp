#include "uRowText.h"

#include "uMySqlClient.h"
#include "uMySqlStatement.h"

#include <QRegularExpression>

#include <stdexcept>

namespace {
// Values longer than this are read from the row and written out a piece of this size at a time.
constexpr unsigned long LongValuePiece = 1024UL * 1024;
} // namespace

namespace {
// The server computes a generated column and refuses values for it; its Extra says which it is.
bool IsGenerated(const QString &AExtra)
{
    static const QRegularExpression generated(QStringLiteral("\\b(VIRTUAL|STORED|PERSISTENT)\\b"),
                                              QRegularExpression::CaseInsensitiveOption);
    return generated.match(AExtra).hasMatch();
}
} // namespace

QStringList InsertableColumnNames(TMySqlQuery &AQuery, const QString &ATableName)
{
    QStringList columns;
    AQuery.Open(QStringLiteral("SHOW COLUMNS FROM %1").arg(QuoteIdentifier(ATableName)));
    const int extra = AQuery.FindField(QStringLiteral("Extra"));
    for (; !AQuery.Eof(); AQuery.Next())
        if (!IsGenerated(AQuery.AsString(extra)))
            columns.append(AQuery.AsString(0));
    AQuery.Close();
    return columns;
}

QHash<QString, QStringList> InsertableColumnsOfDatabase(TMySqlQuery &AQuery)
{
    QHash<QString, QStringList> columns;
    AQuery.Open(QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, EXTRA FROM information_schema.COLUMNS "
                               "WHERE TABLE_SCHEMA = DATABASE() ORDER BY TABLE_NAME, ORDINAL_POSITION"));
    for (; !AQuery.Eof(); AQuery.Next()) {
        // A table of only generated columns is listed too, with no column to write.
        const QString table = AQuery.AsString(0);
        if (!columns.contains(table))
            columns.insert(table, QStringList());
        if (!IsGenerated(AQuery.AsString(2)))
            columns[table].append(AQuery.AsString(1));
    }
    AQuery.Close();
    return columns;
}

TRowText::TRowText(const TMySqlStatement &ARows, TSqlTextBuffer &AText, TSpill ASpill)
    : FRows(ARows), FText(AText), FSpill(std::move(ASpill))
{
    FKinds.reserve(static_cast<size_t>(ARows.FieldCount()));
    for (int i = 0; i < ARows.FieldCount(); ++i)
        FKinds.push_back(BinaryColumnOf(ARows.Field(i)));
}

bool TRowText::AsciiOnly() const
{
    for (const TBinaryColumn &kind : FKinds)
        if (kind.Kind == TBinaryKind::Text)
            return false;
    return true;
}

void TRowText::AppendRow()
{
    FRowStart = FText.Size();
    FSpilled = false;
    // Locals, so that the per-value loop keeps them in registers across its calls.
    const TMySqlStatement &rows = FRows;
    TSqlTextBuffer &text = FText;
    const TBinaryColumn *kinds = FKinds.data();
    const int count = static_cast<int>(FKinds.size());
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            text.AppendLiteral(", ");
        if (rows.IsNull(i))
            text.AppendLiteral("NULL");
        else if (rows.IsLong(i))
            AppendLongValue(i);
        else
            text.AppendBinaryValue(kinds[i], rows.Data(i), static_cast<qsizetype>(rows.Length(i)));
    }
}

void TRowText::HashRow(TContentHash &AHash)
{
    const char *row = FText.Data() + FRowStart;
    const qsizetype size = FText.Size() - FRowStart;
    if (!FSpilled) {
        AHash.AddRow(row, size);
        return;
    }
    // The hash followed the row's text to the spill: the same as of the row whole.
    FRowHash.Update(row, size);
    quint64 low = 0;
    quint64 high = 0;
    FRowHash.Digest(low, high);
    AHash.AddRowHash(low, high);
}

void TRowText::AppendLongValue(int AField)
{
    const TBinaryColumn &kind = FKinds[size_t(AField)];
    const unsigned long length = FRows.Length(AField);
    if (!FPiece)
        FPiece.reset(new char[LongValuePiece]);
    if (length <= LongValuePiece) {
        FRows.ReadPart(AField, 0, FPiece.get(), LongValuePiece);
        FText.AppendBinaryValue(kind, FPiece.get(), static_cast<qsizetype>(length));
        return;
    }
    // A huge value goes out a piece at a time behind the text so far: a copy of it, and one of its
    // literal twice its size, would cost several times the value.
    const bool binary = kind.Kind == TBinaryKind::Binary;
    if (binary)
        FText.AppendLiteral("0x");
    else
        FText.AppendLiteral("'");
    if (!FSpilled) {
        FRowHash.Reset();
        FSpilled = true;
    }
    for (unsigned long offset = 0; offset < length;) {
        const unsigned long got = FRows.ReadPart(AField, offset, FPiece.get(), LongValuePiece);
        if (got == 0)
            throw std::runtime_error("A long value could not be read from the server's row.");
        if (binary)
            FText.AppendHexDigits(reinterpret_cast<const unsigned char *>(FPiece.get()), qsizetype(got));
        else
            FText.AppendEscaped(FPiece.get(), qsizetype(got));
        FRowHash.Update(FText.Data() + FRowStart, FText.Size() - FRowStart);
        if (FSpill)
            FSpill(FText.Data(), FText.Size());
        FText.Clear();
        FRowStart = 0;
        offset += got;
    }
    if (!binary)
        FText.AppendLiteral("'");
}

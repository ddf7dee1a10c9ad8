#pragma once

#include <QString>
#include <QtGlobal>

#include <cstring>
#include <memory>
#include <utility>

struct st_mysql_field;
struct st_mysql_time;
using MYSQL_FIELD = st_mysql_field;
using MYSQL_TIME = st_mysql_time;

// How a value read through the binary protocol becomes its literal: numbers and times arrive in
// binary form and are written as the server's text protocol writes them; DECIMAL arrives as text
// that needs no escaping (Plain), text is escaped, and bytes become hexadecimal.
enum class TBinaryKind
{
    Text,
    Plain,
    Binary,
    Signed8,
    Signed16,
    Signed32,
    Signed64,
    Unsigned8,
    Unsigned16,
    Unsigned32,
    Unsigned64,
    Float,
    Double,
    Date,
    DateTime,
    Time
};

struct TBinaryColumn
{
    TBinaryKind Kind = TBinaryKind::Text;
    // Digits an integer is padded to with zeros (ZEROFILL and YEAR), or 0.
    int Width = 0;
    // Fraction digits of a time or fixed decimals of a DOUBLE, or -1 for none.
    int Decimals = -1;
};

// The kind of a column of a prepared statement's result; matches how TMySqlStatement binds it.
TBinaryColumn BinaryColumnOf(const MYSQL_FIELD &AField);

// A growing block of UTF-8 bytes in which statements are built. Unlike QByteArray it never
// zero-fills or checks sharing, which matters in the per-value loop of a backup.
class TSqlTextBuffer
{
  public:
    TSqlTextBuffer() = default;
    TSqlTextBuffer(const TSqlTextBuffer &) = delete;
    TSqlTextBuffer &operator=(const TSqlTextBuffer &) = delete;
    // Moved and swapped whole, so that a statement's text can change hands without a copy.
    TSqlTextBuffer(TSqlTextBuffer &&AOther) noexcept { Swap(AOther); }
    TSqlTextBuffer &operator=(TSqlTextBuffer &&AOther) noexcept
    {
        TSqlTextBuffer taken(std::move(AOther));
        Swap(taken);
        return *this;
    }
    void Swap(TSqlTextBuffer &AOther) noexcept
    {
        std::swap(FData, AOther.FData);
        std::swap(FSize, AOther.FSize);
        std::swap(FCapacity, AOther.FCapacity);
    }
    qsizetype Capacity() const { return FCapacity; }

    const char *Data() const { return FData.get(); }
    qsizetype Size() const { return FSize; }
    void Clear() { FSize = 0; }
    // Gives back a large block after a statement of huge rows, so memory follows the current table.
    void Shrink(qsizetype AKeep);

    // Room for at least AExtra more bytes; the pointer is where they go.
    char *Reserve(qsizetype AExtra)
    {
        if (FCapacity - FSize < AExtra)
            Grow(AExtra);
        return FData.get() + FSize;
    }
    void Commit(const char *AEnd) { FSize = AEnd - FData.get(); }

    void Append(const char *AData, qsizetype ASize)
    {
        std::memcpy(Reserve(ASize), AData, static_cast<size_t>(ASize));
        FSize += ASize;
    }
    template <qsizetype N> void AppendLiteral(const char (&AText)[N]) { Append(AText, N - 1); }

    // A single-quoted literal of UTF-8 text with the eight escape characters escaped.
    void AppendQuotedEscaped(const char *AData, qsizetype ASize);
    // The escaped text alone, for a long value written a piece at a time between its quotes.
    void AppendEscaped(const char *AData, qsizetype ASize);
    // The hex digits alone, for a long value written a piece at a time after its 0x.
    void AppendHexDigits(const unsigned char *AData, qsizetype ASize);
    // A single-quoted literal of text that holds none of the escape characters (numbers, dates).
    void AppendQuoted(const char *AData, qsizetype ASize);
    // 0x and upper-case hex digits; '' for no bytes, as 0x alone is no literal.
    void AppendHex(const unsigned char *AData, qsizetype ASize);
    // The shortest quoted text that reads back as the same float.
    void AppendQuotedFloat(float AValue);
    // A double as shortest text that reads back as the same value, exponent as the server writes it
    // (1e300); with fixed decimals, exactly that many fraction digits.
    void AppendQuotedDouble(double AValue, int ADecimals);
    void AppendQuotedSigned(qint64 AValue, int AWidth);
    void AppendQuotedUnsigned(quint64 AValue, int AWidth);
    // 'YYYY-MM-DD', 'YYYY-MM-DD hh:mm:ss' or a signed 'hh:mm:ss' with hours past 24, and ADecimals
    // fraction digits when there are any.
    void AppendQuotedTime(const MYSQL_TIME &AValue, TBinaryKind AKind, int ADecimals);

    // One non-null value of a prepared statement's row in the literal of its column.
    void AppendBinaryValue(const TBinaryColumn &AColumn, const char *AData, qsizetype ASize);

  private:
    void Grow(qsizetype AExtra);

    std::unique_ptr<char[]> FData;
    qsizetype FSize = 0;
    qsizetype FCapacity = 0;
};

// The length of UTF-8 text in UTF-16 code units: every byte that starts a character counts one,
// and a four-byte sequence counts one more for its surrogate pair.
qsizetype Utf16Length(const char *AData, qsizetype ASize);

// The end of the quoted text that starts with the quote (`, ' or ") at AOpen: one past its closing
// quote, or AEnd. Backslashes escape inside '...' and "...", doubled quotes everywhere.
const char *SqlQuoteEnd(const char *AOpen, const char *AEnd);

// Where a reader of SQL text stands as the stock client reads it: in code, inside a quoted string
// or name, or inside a comment.
enum class TSqlLexState
{
    Code,
    Single,
    Double,
    Back,
    Block,
    LineComment
};

// ADefinition with every `ADatabase`. in front of a name dropped, so that a definition the server
// gave (SHOW CREATE TABLE qualifies a sequence default, a view keeps the database it was written
// with) creates its object in whatever database the script is run: `db`.`t`.`a` becomes `t`.`a`.
// A name after a dot is a table's or a column's and stays, as does anything inside string
// literals and comments. Read with sql_mode '' (names in backticks, strings in ' or ").
QString WithoutDatabaseQualifier(const QString &ADefinition, const QString &ADatabase);

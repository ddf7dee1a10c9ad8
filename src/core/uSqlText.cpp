#include "uSqlText.h"

#include "uUtils.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <system_error>

namespace {
constexpr std::array<char, 256> MakeEscapeTable()
{
    std::array<char, 256> table{};
    for (int c = 0; c < 128; ++c)
        table[static_cast<size_t>(c)] = SQLEscapeLetter(static_cast<char16_t>(c));
    return table;
}
constexpr std::array<char, 256> EscapeTable = MakeEscapeTable();

constexpr char HexDigits[] = "0123456789ABCDEF";
} // namespace

TValueKind ValueKindOf(const MYSQL_FIELD &AField)
{
    switch (AField.type) {
    case MYSQL_TYPE_STRING:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_BIT:
    case MYSQL_TYPE_GEOMETRY:
        // Numeric and temporal columns report the binary character set too; only these hold bytes.
        return AField.charsetnr == 63 ? TValueKind::Binary : TValueKind::Text;
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
    case MYSQL_TYPE_YEAR:
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
    case MYSQL_TYPE_TIME:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP: return TValueKind::Plain;
    default: return TValueKind::Text;
    }
}
void TSqlTextBuffer::Grow(qsizetype AExtra)
{
    const qsizetype capacity = std::max({FSize + AExtra, FCapacity * 2, qsizetype(64 * 1024)});
    std::unique_ptr<char[]> data(new char[static_cast<size_t>(capacity)]);
    if (FSize > 0)
        std::memcpy(data.get(), FData.get(), static_cast<size_t>(FSize));
    FData = std::move(data);
    FCapacity = capacity;
}

void TSqlTextBuffer::Shrink(qsizetype AKeep)
{
    if (FCapacity <= AKeep || FSize > AKeep)
        return;
    std::unique_ptr<char[]> data(new char[static_cast<size_t>(AKeep)]);
    if (FSize > 0)
        std::memcpy(data.get(), FData.get(), static_cast<size_t>(FSize));
    FData = std::move(data);
    FCapacity = AKeep;
}

void TSqlTextBuffer::AppendQuotedEscaped(const char *AData, qsizetype ASize)
{
    char *out = Reserve(2 * ASize + 2);
    *out++ = '\'';
    const auto *in = reinterpret_cast<const unsigned char *>(AData);
    const auto *end = in + ASize;
    for (; in != end; ++in) {
        const char letter = EscapeTable[*in];
        if (letter == 0) {
            *out++ = static_cast<char>(*in);
        } else {
            *out++ = '\\';
            *out++ = letter;
        }
    }
    *out++ = '\'';
    Commit(out);
}

void TSqlTextBuffer::AppendQuoted(const char *AData, qsizetype ASize)
{
    char *out = Reserve(ASize + 2);
    *out++ = '\'';
    std::memcpy(out, AData, static_cast<size_t>(ASize));
    out += ASize;
    *out++ = '\'';
    Commit(out);
}

void TSqlTextBuffer::AppendHex(const unsigned char *AData, qsizetype ASize)
{
    if (ASize == 0) {
        AppendLiteral("''");
        return;
    }
    char *out = Reserve(2 * ASize + 2);
    *out++ = '0';
    *out++ = 'x';
    for (qsizetype i = 0; i < ASize; ++i) {
        *out++ = HexDigits[AData[i] >> 4];
        *out++ = HexDigits[AData[i] & 15];
    }
    Commit(out);
}

void TSqlTextBuffer::AppendQuotedFloat(const char *AData, qsizetype ASize)
{
    // from_chars and to_chars ignore the locale, which Qt sets from the environment at start.
    double exact = 0;
    if (std::from_chars(AData, AData + ASize, exact).ec != std::errc()) {
        AppendQuoted(AData, ASize);
        return;
    }
    const auto value = static_cast<float>(exact);
    char text[64];
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    // The server reads a literal as a double and then narrows it; the shortest float text can lie
    // so near the midpoint of two floats that this double rounding picks the neighbour. Nine
    // significant digits always land far enough inside.
    double back = 0;
    std::from_chars(text, end, back);
    if (static_cast<float>(back) != value)
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9).ptr;
    AppendQuoted(text, end - text);
}

qsizetype Utf16Length(const char *AData, qsizetype ASize)
{
    const auto *in = reinterpret_cast<const unsigned char *>(AData);
    qsizetype units = 0;
    qsizetype i = 0;
    // Eight bytes at a time: a continuation byte is 10xxxxxx, a four-byte lead 11110xxx. Shifting
    // left moves bits 6, 5 and 4 of each byte under its own bit 7, never into a neighbour's.
    constexpr quint64 High = 0x8080808080808080ULL;
    for (; i + 8 <= ASize; i += 8) {
        quint64 w;
        std::memcpy(&w, in + i, 8);
        const quint64 continuation = w & ~(w << 1) & High;
        const quint64 fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & High;
        units += 8 - std::popcount(continuation) + std::popcount(fourByteLead);
    }
    for (; i < ASize; ++i)
        units += static_cast<qsizetype>((in[i] & 0xC0) != 0x80) + static_cast<qsizetype>(in[i] >= 0xF0);
    return units;
}

/*
 * Turns values from the MySQL client library into SQL literals in a growable byte buffer, and
 * reads SQL text back: where a quote ends, how many UTF-16 units some UTF-8 takes, and a
 * definition without its database qualifier. BinaryColumnOf chooses a kind, width and decimals for
 * each binary-protocol field, and AppendBinaryValue sends every value of that column to the
 * matching formatter. Most formatters reserve the most room they could need, write through the
 * returned pointer and hand the end they reached to Commit, so each reservation must cover the
 * longest text its code can write.
 */
#include "uSqlText.h"

#include "uUtils.h"

#include <mysql.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

namespace {
// Bytes 0 to 127 get the letter SQLEscapeLetter gives; bytes 128 to 255 stay 0, which
// AppendEscaped reads as copy unchanged, so the bytes of multi-byte UTF-8 characters pass through
// untouched.
constexpr std::array<char, 256> MakeEscapeTable()
{
    std::array<char, 256> table{};
    for (int c = 0; c < 128; ++c)
        table[static_cast<size_t>(c)] = SQLEscapeLetter(static_cast<char16_t>(c));
    return table;
}
constexpr std::array<char, 256> EscapeTable = MakeEscapeTable();

constexpr char HexDigits[] = "0123456789ABCDEF";
// Both digits of every byte, so that a blob costs one copy of two bytes per byte.
constexpr std::array<char, 512> HexPairs = [] {
    // Byte b has its two digits at index 2b, high nibble first; for example 0xAF (175) puts 'A' at
    // 350 and 'F' at 351.
    std::array<char, 512> pairs{};
    for (size_t b = 0; b < 256; ++b) {
        pairs[2 * b] = HexDigits[b >> 4];
        pairs[2 * b + 1] = HexDigits[b & 15];
    }
    return pairs;
}();

// The decimals the server reports for a value of no fixed fraction.
constexpr unsigned int NotFixedDecimals = 31;

// Writes exactly ACount digits from right to left, padding with zeros and dropping higher digits:
// (7, 2) gives "07" and (2024, 2) gives "24".
char *PutDigits(char *AOut, unsigned int AValue, int ACount)
{
    for (int i = ACount - 1; i >= 0; --i) {
        AOut[i] = static_cast<char>('0' + AValue % 10);
        AValue /= 10;
    }
    return AOut + ACount;
}

// memcpy reads from a buffer that may be unaligned without breaking aliasing rules.
template <typename T> T Load(const char *AData)
{
    T value;
    std::memcpy(&value, AData, sizeof value);
    return value;
}
} // namespace

TBinaryColumn BinaryColumnOf(const MYSQL_FIELD &AField)
{
    TBinaryColumn column;
    const bool isUnsigned = (AField.flags & UNSIGNED_FLAG) != 0;
    // Width is later the zero padding of non-negative integers, capped at 32; for example INT(5)
    // ZEROFILL holding 42 comes out as '00042'.
    if ((AField.flags & ZEROFILL_FLAG) != 0 || AField.type == MYSQL_TYPE_YEAR)
        column.Width = static_cast<int>(std::min(AField.length, 32UL));
    switch (AField.type) {
    case MYSQL_TYPE_TINY: column.Kind = isUnsigned ? TBinaryKind::Unsigned8 : TBinaryKind::Signed8; break;
    case MYSQL_TYPE_SHORT:
    // YEAR arrives in the binary protocol as a 16-bit value.
    case MYSQL_TYPE_YEAR: column.Kind = isUnsigned ? TBinaryKind::Unsigned16 : TBinaryKind::Signed16; break;
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG: column.Kind = isUnsigned ? TBinaryKind::Unsigned32 : TBinaryKind::Signed32; break;
    case MYSQL_TYPE_LONGLONG: column.Kind = isUnsigned ? TBinaryKind::Unsigned64 : TBinaryKind::Signed64; break;
    case MYSQL_TYPE_FLOAT: column.Kind = TBinaryKind::Float; break;
    case MYSQL_TYPE_DOUBLE:
        column.Kind = TBinaryKind::Double;
        // A reported 31 means no fixed fraction, so Decimals is left untouched there.
        if (AField.decimals < NotFixedDecimals)
            column.Decimals = static_cast<int>(AField.decimals);
        break;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE: column.Kind = TBinaryKind::Date; break;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_TIME:
        column.Kind = AField.type == MYSQL_TYPE_TIME ? TBinaryKind::Time : TBinaryKind::DateTime;
        // Fractional seconds are capped at six digits, the microseconds MYSQL_TIME holds.
        if (AField.decimals > 0 && AField.decimals < NotFixedDecimals)
            column.Decimals = static_cast<int>(std::min(AField.decimals, 6U));
        break;
    case MYSQL_TYPE_DECIMAL:
    // Decimals arrive as digit text that needs no escaping, only quotes.
    case MYSQL_TYPE_NEWDECIMAL: column.Kind = TBinaryKind::Plain; break;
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
        column.Kind = AField.charsetnr == 63 ? TBinaryKind::Binary : TBinaryKind::Text;
        break;
    default: column.Kind = TBinaryKind::Text; break;
    }
    return column;
}

void TSqlTextBuffer::Grow(qsizetype AExtra)
{
    // At least doubles, and never below 64 KiB, so many small appends cost few copies; the old
    // bytes are copied into the new block.
    const qsizetype capacity = std::max({FSize + AExtra, FCapacity * 2, qsizetype(64 * 1024)});
    std::unique_ptr<char[]> data(new char[static_cast<size_t>(capacity)]);
    if (FSize > 0)
        std::memcpy(data.get(), FData.get(), static_cast<size_t>(FSize));
    FData = std::move(data);
    FCapacity = capacity;
}

void TSqlTextBuffer::Shrink(qsizetype AKeep)
{
    // Only when the block is larger than AKeep and the contents still fit, so a buffer grown for
    // one huge row can give its memory back.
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
    AppendLiteral("'");
    AppendEscaped(AData, ASize);
    AppendLiteral("'");
}

void TSqlTextBuffer::AppendEscaped(const char *AData, qsizetype ASize)
{
    // Each byte becomes at most two, a backslash and its letter.
    char *out = Reserve(2 * ASize);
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
    // An empty value becomes '' because "0x" with no digits is not a literal.
    if (ASize == 0) {
        AppendLiteral("''");
        return;
    }
    AppendLiteral("0x");
    AppendHexDigits(AData, ASize);
}

void TSqlTextBuffer::AppendHexDigits(const unsigned char *AData, qsizetype ASize)
{
    char *out = Reserve(2 * ASize);
    for (qsizetype i = 0; i < ASize; ++i, out += 2)
        std::memcpy(out, &HexPairs[2 * size_t(AData[i])], 2);
    Commit(out);
}

void TSqlTextBuffer::AppendQuotedFloat(float AValue)
{
    const float value = AValue;
    char text[64];
    const char *end = std::to_chars(text, text + sizeof text, value).ptr;
    // The server reads a literal as a double and then narrows it; the shortest float text can lie
    // so near the midpoint of two floats that this double rounding picks the neighbour. Nine
    // significant digits always land far enough inside.
    double back = 0;
    // Reads the shortest text back as a double and narrows it, as the server does; only when that
    // lands on another float are nine significant digits written.
    std::from_chars(text, end, back);
    if (static_cast<float>(back) != value)
        end = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 9).ptr;
    AppendQuoted(text, end - text);
}

void TSqlTextBuffer::AppendQuotedDouble(double AValue, int ADecimals)
{
    char text[400];
    // A column with a fixed fraction is written in fixed notation with exactly that many decimals.
    if (ADecimals >= 0) {
        const char *end = std::to_chars(text, text + sizeof text, AValue, std::chars_format::fixed, ADecimals).ptr;
        AppendQuoted(text, end - text);
        return;
    }
    // The shortest digits, placed as the server places them: fixed point while the point lies
    // within 15 digits of the first one (or inside the digits), else d.ddde<exponent>.
    char scientific[40];
    // Scientific form gives every significant digit once, for example "1.2345e+03", from which the
    // digits and exponent are taken apart.
    const char *end =
        std::to_chars(scientific, scientific + sizeof scientific, AValue, std::chars_format::scientific).ptr;
    const char *in = scientific;
    char *out = text;
    if (*in == '-')
        *out++ = *in++;
    char digits[24] = {};
    int count = 0;
    for (; *in != 'e'; ++in)
        if (*in != '.')
            digits[count++] = *in;
    int exponent = 0;
    // The '+' is skipped since std::from_chars accepts no leading plus.
    std::from_chars(in[1] == '+' ? in + 2 : in + 1, end, exponent);
    // Trailing zeros of the mantissa go, so count holds only significant digits.
    while (count > 1 && digits[count - 1] == '0')
        --count;
    if (count == 1 && digits[0] == '0') {
        *out++ = '0';
    } else if (const int point = exponent + 1; point >= -14 && (point <= 15 || count > point)) {
        if (point <= 0) {
            *out++ = '0';
            *out++ = '.';
            out = std::fill_n(out, -point, '0');
            out = std::copy_n(digits, count, out);
        } else if (point >= count) {
            out = std::copy_n(digits, count, out);
            out = std::fill_n(out, point - count, '0');
        } else {
            out = std::copy_n(digits, point, out);
            *out++ = '.';
            out = std::copy_n(digits + point, count - point, out);
        }
    } else {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            out = std::copy_n(digits + 1, count - 1, out);
        }
        *out++ = 'e';
        out = std::to_chars(out, text + sizeof text, exponent).ptr;
    }
    AppendQuoted(text, out - text);
}

void TSqlTextBuffer::AppendQuotedSigned(qint64 AValue, int AWidth)
{
    // A negative value is written without zero padding; Width applies only to the non-negative
    // path.
    if (AValue < 0) {
        char text[24];
        char *end = std::to_chars(text, text + sizeof text, AValue).ptr;
        AppendQuoted(text, end - text);
        return;
    }
    AppendQuotedUnsigned(static_cast<quint64>(AValue), AWidth);
}

void TSqlTextBuffer::AppendQuotedUnsigned(quint64 AValue, int AWidth)
{
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, AValue).ptr;
    const qsizetype count = end - digits;
    // Padding fills up to AWidth digits; a value already that long gets none.
    const qsizetype padding = AWidth > count ? AWidth - count : 0;
    char *out = Reserve(count + padding + 2);
    *out++ = '\'';
    out = std::fill_n(out, padding, '0');
    out = std::copy(static_cast<const char *>(digits), end, out);
    *out++ = '\'';
    Commit(out);
}

void TSqlTextBuffer::AppendQuotedTime(const MYSQL_TIME &AValue, TBinaryKind AKind, int ADecimals)
{
    // 48 bytes cover the longest case: a sign, hours of up to twelve characters, the separators
    // and six fraction digits.
    char *out = Reserve(48);
    *out++ = '\'';
    if (AKind == TBinaryKind::Time) {
        if (AValue.neg)
            *out++ = '-';
        // Days may come apart from the hours; the text gives them all as hours.
        const unsigned long hours = AValue.day * 24UL + AValue.hour;
        out =
            hours < 100 ? PutDigits(out, static_cast<unsigned int>(hours), 2) : std::to_chars(out, out + 12, hours).ptr;
    } else {
        out = PutDigits(out, AValue.year, 4);
        *out++ = '-';
        out = PutDigits(out, AValue.month, 2);
        *out++ = '-';
        out = PutDigits(out, AValue.day, 2);
        if (AKind == TBinaryKind::Date) {
            *out++ = '\'';
            Commit(out);
            return;
        }
        *out++ = ' ';
        out = PutDigits(out, AValue.hour, 2);
    }
    *out++ = ':';
    out = PutDigits(out, AValue.minute, 2);
    *out++ = ':';
    out = PutDigits(out, AValue.second, 2);
    if (ADecimals > 0) {
        // second_part is in microseconds; each missing decimal divides by ten, so 123456 with
        // three decimals gives 123.
        unsigned long fraction = AValue.second_part;
        for (int i = ADecimals; i < 6; ++i)
            fraction /= 10;
        *out++ = '.';
        out = PutDigits(out, static_cast<unsigned int>(fraction), ADecimals);
    }
    *out++ = '\'';
    Commit(out);
}

void TSqlTextBuffer::AppendBinaryValue(const TBinaryColumn &AColumn, const char *AData, qsizetype ASize)
{
    switch (AColumn.Kind) {
    case TBinaryKind::Text: AppendQuotedEscaped(AData, ASize); break;
    case TBinaryKind::Plain: AppendQuoted(AData, ASize); break;
    case TBinaryKind::Binary: AppendHex(reinterpret_cast<const unsigned char *>(AData), ASize); break;
    case TBinaryKind::Signed8: AppendQuotedSigned(Load<qint8>(AData), AColumn.Width); break;
    case TBinaryKind::Signed16: AppendQuotedSigned(Load<qint16>(AData), AColumn.Width); break;
    case TBinaryKind::Signed32: AppendQuotedSigned(Load<qint32>(AData), AColumn.Width); break;
    case TBinaryKind::Signed64: AppendQuotedSigned(Load<qint64>(AData), AColumn.Width); break;
    case TBinaryKind::Unsigned8: AppendQuotedUnsigned(Load<quint8>(AData), AColumn.Width); break;
    case TBinaryKind::Unsigned16: AppendQuotedUnsigned(Load<quint16>(AData), AColumn.Width); break;
    case TBinaryKind::Unsigned32: AppendQuotedUnsigned(Load<quint32>(AData), AColumn.Width); break;
    case TBinaryKind::Unsigned64: AppendQuotedUnsigned(Load<quint64>(AData), AColumn.Width); break;
    case TBinaryKind::Float: AppendQuotedFloat(Load<float>(AData)); break;
    case TBinaryKind::Double: AppendQuotedDouble(Load<double>(AData), AColumn.Decimals); break;
    case TBinaryKind::Date:
    case TBinaryKind::DateTime:
    case TBinaryKind::Time: AppendQuotedTime(Load<MYSQL_TIME>(AData), AColumn.Kind, AColumn.Decimals); break;
    }
}

// One unit per byte that is not a continuation byte, plus one more per four-byte lead, whose
// character needs a surrogate pair: "é" (C3 A9) gives 1, a four-byte emoji gives 2.
qsizetype Utf16Length(const char *AData, qsizetype ASize)
{
    const auto *in = reinterpret_cast<const unsigned char *>(AData);
    qsizetype units = 0;
    qsizetype i = 0;
    // Eight bytes at a time: a continuation byte is 10xxxxxx, a four-byte lead 11110xxx. Shifting
    // left moves bits 6, 5 and 4 of each byte under its own bit 7, never into a neighbour's.
    constexpr quint64 High = 0x8080808080808080ULL;
    // The number of bytes whose bit 7 is set in AHigh, by one multiplication: the build targets no
    // particular processor, and std::popcount there is a call into a software routine.
    const auto count = [](quint64 AHigh) {
        // Moves each byte's bit 7 down to bit 0; the multiplication sums all eight into the top
        // byte, whose value is at most 8.
        return static_cast<qsizetype>(((AHigh >> 7) * 0x0101010101010101ULL) >> 56);
    };
    for (; i + 8 <= ASize; i += 8) {
        quint64 w;
        std::memcpy(&w, in + i, 8);
        // A continuation byte has bit 7 set and bit 6 clear.
        const quint64 continuation = w & ~(w << 1) & High;
        // A four-byte lead has bits 7 to 4 all set, the same test as in >= 0xF0 in the tail loop.
        const quint64 fourByteLead = w & (w << 1) & (w << 2) & (w << 3) & High;
        units += 8 - count(continuation) + count(fourByteLead);
    }
    for (; i < ASize; ++i)
        units += static_cast<qsizetype>((in[i] & 0xC0) != 0x80) + static_cast<qsizetype>(in[i] >= 0xF0);
    return units;
}

// Gives the byte after the closing quote, or AEnd when the quote never closes; a doubled quote
// stays inside, and for ' and " so does a quote after an odd run of backslashes.
const char *SqlQuoteEnd(const char *AOpen, const char *AEnd)
{
    const char quote = *AOpen;
    const char *const start = AOpen + 1;
    for (const char *from = start;;) {
        const auto *close = static_cast<const char *>(std::memchr(from, quote, size_t(AEnd - from)));
        if (!close)
            return AEnd;
        qsizetype slashes = 0;
        // Backquoted names know no backslash escapes, so the run is counted only for the other
        // quotes.
        while (quote != '`' && close - 1 - slashes >= start && close[-1 - slashes] == '\\')
            ++slashes;
        if (slashes % 2 == 1)
            from = close + 1;
        else if (close + 1 < AEnd && close[1] == quote)
            from = close + 2;
        else
            return close + 1;
    }
}

// Drops `database`. before names in the definition, but not inside strings or comments, so the
// definition no longer names its database.
QString WithoutDatabaseQualifier(const QString &ADefinition, const QString &ADatabase)
{
    const QByteArray text = ADefinition.toUtf8();
    QByteArray name = ADatabase.toUtf8();
    name.replace('`', "``");
    const QByteArray qualifier = '`' + name + "`.`";
    // Without the qualifier anywhere the definition comes back unchanged, with no copy made.
    if (ADatabase.isEmpty() || !text.contains(qualifier))
        return ADefinition;
    QByteArray result;
    result.reserve(text.size());
    const char *p = text.constData();
    const char *const end = p + text.size();
    // Whether the name at p follows a dot (or a qualifier just dropped), so names a table or column.
    bool afterDot = false;
    while (p < end) {
        const char *next = p + 1;
        const QByteArrayView rest(p, end - p);
        if (*p == '`' || *p == '\'' || *p == '"') {
            next = SqlQuoteEnd(p, end);
            // Only a name that does not follow a dot may be the qualifier, so in `other`.`db`.`t`
            // the `db` part stays.
            if (*p == '`' && !afterDot && rest.startsWith(qualifier)) {
                // The qualifier and its dot go; the name after them keeps its place.
                p += qualifier.size() - 1;
                afterDot = true;
                continue;
            }
        } else if (rest.startsWith("/*")) {
            const qsizetype close = rest.indexOf("*/", 2);
            next = close < 0 ? end : p + close + 2;
        } else if (*p == '#' || rest.startsWith("-- ") || rest.startsWith("--\t") || rest.startsWith("--\r") ||
                   rest.startsWith("--\n")) {
            const qsizetype close = rest.indexOf('\n');
            next = close < 0 ? end : p + close + 1;
        }
        // Set from the byte just copied; a dot directly before the next quote marks that name as a
        // member.
        afterDot = *p == '.';
        result.append(p, next - p);
        p = next;
    }
    return QString::fromUtf8(result);
}

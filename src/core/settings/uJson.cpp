/*
 * Writes and reads JSON as TJsonValue trees. JsonToString walks the tree through AppendValue,
 * writing members in their stored order with no whitespace and strings escaped by AppendString.
 * ParseJsonObject runs TParser over text whose root must be an object; the parser fills the
 * result's root as it goes, so what was read before any damage stays in it when Complete is false,
 * and text after the closing brace sets TextAfterEnd. Numbers are kept as their source text, so
 * writing them back keeps the file's spelling.
 */
#include "uJson.h"

namespace {
const char HexDigits[] = "0123456789ABCDEF";

void AppendString(QString &AOut, const QString &AText)
{
    AOut += QLatin1Char('"');
    // Works on UTF-16 units: everything from 0x20 up other than quote and backslash, non-ASCII
    // included, is copied as it is.
    for (const QChar c : AText) {
        switch (c.unicode()) {
        case '"': AOut += QLatin1String("\\\""); break;
        case '\\': AOut += QLatin1String("\\\\"); break;
        case 0x08: AOut += QLatin1String("\\b"); break;
        case 0x09: AOut += QLatin1String("\\t"); break;
        case 0x0A: AOut += QLatin1String("\\n"); break;
        case 0x0C: AOut += QLatin1String("\\f"); break;
        case 0x0D: AOut += QLatin1String("\\r"); break;
        default:
            if (c.unicode() < 0x20) {
                AOut += QLatin1String("\\u00");
                AOut += QLatin1Char(HexDigits[c.unicode() >> 4]);
                AOut += QLatin1Char(HexDigits[c.unicode() & 0xF]);
            } else {
                AOut += c;
            }
        }
    }
    AOut += QLatin1Char('"');
}

void AppendValue(QString &AOut, const TJsonValue &AValue)
{
    switch (AValue.Kind) {
    case TJsonValue::TKind::Null: AOut += QLatin1String("null"); break;
    case TJsonValue::TKind::False: AOut += QLatin1String("false"); break;
    case TJsonValue::TKind::True: AOut += QLatin1String("true"); break;
    // Number text is written unchanged, so it must already be valid number text.
    case TJsonValue::TKind::Number: AOut += AValue.Text; break;
    case TJsonValue::TKind::String: AppendString(AOut, AValue.Text); break;
    case TJsonValue::TKind::Array:
        AOut += QLatin1Char('[');
        for (size_t i = 0; i < AValue.Items.size(); ++i) {
            if (i)
                AOut += QLatin1Char(',');
            AppendValue(AOut, AValue.Items[i]);
        }
        AOut += QLatin1Char(']');
        break;
    case TJsonValue::TKind::Object:
        AOut += QLatin1Char('{');
        for (size_t i = 0; i < AValue.Members.size(); ++i) {
            if (i)
                AOut += QLatin1Char(',');
            AppendString(AOut, AValue.Members[i].first);
            AOut += QLatin1Char(':');
            AppendValue(AOut, AValue.Members[i].second);
        }
        AOut += QLatin1Char('}');
        break;
    }
}

// Recursive descent that builds into the caller's value, so that whatever was complete before
// the damage survives when a step fails.
class TParser
{
  public:
    explicit TParser(const QString &AText) : FText(AText) {}

    bool ParseObject(TJsonValue &AValue)
    {
        // Reset before any check, so on failure the caller holds an object, empty or partly
        // filled.
        AValue = TJsonValue::Object();
        if (!Expect(QLatin1Char('{')))
            return false;
        // Each level is a frame on the stack: deeper nesting counts as damage, never as a crash.
        const TDepth depth(FDepth);
        // TDepth has already counted this level and undoes the count on every return, including
        // this one.
        if (FDepth > MaxJsonDepth)
            return false;
        SkipWhitespace();
        if (Peek() == QLatin1Char('}')) {
            ++FPos;
            return true;
        }
        for (;;) {
            SkipWhitespace();
            QString name;
            // Names must be quoted strings; Add appends, so repeated names are all kept, in file
            // order.
            if (!ParseString(name) || !Expect(QLatin1Char(':')))
                return false;
            TJsonValue member;
            const bool ok = ParseValue(member);
            // A member whose value the damage cut keeps what it had only when it is a container.
            if (ok || member.Kind == TJsonValue::TKind::Object || member.Kind == TJsonValue::TKind::Array)
                AValue.Add(name, std::move(member));
            // The failure travels up, so every enclosing level stops at the same point.
            if (!ok)
                return false;
            SkipWhitespace();
            if (Peek() == QLatin1Char(',')) {
                ++FPos;
                continue;
            }
            // After a ',' the loop requires a name, so a trailing comma as in {"a":1,} fails.
            return Expect(QLatin1Char('}'));
        }
    }

    // Whitespace after the root does not count as text after the end.
    bool AtEnd()
    {
        SkipWhitespace();
        return FPos == FText.size();
    }

  private:
    // Raises the shared depth for one level's lifetime and lowers it when the level returns, by
    // any path.
    struct TDepth
    {
        explicit TDepth(int &ADepth) : FValue(ADepth) { ++FValue; }
        ~TDepth() { --FValue; }
        TDepth(const TDepth &) = delete;
        TDepth &operator=(const TDepth &) = delete;
        int &FValue;
    };

    // At the end it gives a null QChar, which matches none of the expected characters.
    QChar Peek() const { return FPos < FText.size() ? FText.at(FPos) : QChar(); }

    // Only the four JSON whitespace characters are skipped.
    void SkipWhitespace()
    {
        while (FPos < FText.size()) {
            const char16_t c = FText.at(FPos).unicode();
            if (c != ' ' && c != '\t' && c != '\r' && c != '\n')
                break;
            ++FPos;
        }
    }

    bool Expect(QChar AChar)
    {
        SkipWhitespace();
        if (Peek() != AChar)
            return false;
        ++FPos;
        return true;
    }

    bool ParseValue(TJsonValue &AValue)
    {
        SkipWhitespace();
        const QChar c = Peek();
        if (c == QLatin1Char('{'))
            return ParseObject(AValue);
        if (c == QLatin1Char('[')) {
            // The kind is set before any check, so a cut array still reads as Array and
            // ParseObject keeps the items read so far.
            AValue.Kind = TJsonValue::TKind::Array;
            ++FPos;
            const TDepth depth(FDepth);
            if (FDepth > MaxJsonDepth)
                return false;
            SkipWhitespace();
            if (Peek() == QLatin1Char(']')) {
                ++FPos;
                return true;
            }
            for (;;) {
                TJsonValue item;
                // A failing item is not pushed, so a partly read object inside an array is
                // dropped, unlike one held by an object member.
                if (!ParseValue(item))
                    return false;
                AValue.Items.push_back(std::move(item));
                SkipWhitespace();
                if (Peek() == QLatin1Char(',')) {
                    ++FPos;
                    continue;
                }
                return Expect(QLatin1Char(']'));
            }
        }
        if (c == QLatin1Char('"')) {
            AValue.Kind = TJsonValue::TKind::String;
            return ParseString(AValue.Text);
        }
        // Literals match as a prefix only: "trueX" takes "true" and then fails at the next ',' or
        // '}' check.
        if (ParseLiteral(QLatin1String("true"))) {
            AValue.Kind = TJsonValue::TKind::True;
            return true;
        }
        if (ParseLiteral(QLatin1String("false"))) {
            AValue.Kind = TJsonValue::TKind::False;
            return true;
        }
        if (ParseLiteral(QLatin1String("null"))) {
            AValue.Kind = TJsonValue::TKind::Null;
            return true;
        }
        return ParseNumber(AValue);
    }

    bool ParseLiteral(QLatin1String AWord)
    {
        if (QStringView(FText).mid(FPos, AWord.size()) != AWord)
            return false;
        FPos += AWord.size();
        return true;
    }

    bool ParseNumber(TJsonValue &AValue)
    {
        const qsizetype start = FPos;
        while (FPos < FText.size()) {
            const char16_t c = FText.at(FPos).unicode();
            if (!((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'))
                break;
            ++FPos;
        }
        bool ok = false;
        const QString literal = FText.mid(start, FPos - start);
        // Only whether it reads as a number matters: the text is kept as the file has it.
        static_cast<void>(literal.toDouble(&ok));
        if (!ok)
            return false;
        AValue.Kind = TJsonValue::TKind::Number;
        AValue.Text = literal;
        return true;
    }

    bool ParseString(QString &AOut)
    {
        if (Peek() != QLatin1Char('"'))
            return false;
        ++FPos;
        AOut.clear();
        // Reads up to the first unescaped quote; raw control characters inside are taken as they
        // are.
        while (FPos < FText.size()) {
            const QChar c = FText.at(FPos++);
            if (c == QLatin1Char('"'))
                return true;
            if (c != QLatin1Char('\\')) {
                AOut += c;
                continue;
            }
            if (FPos >= FText.size())
                return false;
            const char16_t e = FText.at(FPos++).unicode();
            switch (e) {
            case '"': AOut += QLatin1Char('"'); break;
            case '\\': AOut += QLatin1Char('\\'); break;
            case '/': AOut += QLatin1Char('/'); break;
            case 'b': AOut += QChar(0x08); break;
            case 'f': AOut += QChar(0x0C); break;
            case 'n': AOut += QChar(0x0A); break;
            case 'r': AOut += QChar(0x0D); break;
            case 't': AOut += QChar(0x09); break;
            case 'u': {
                bool ok = false;
                // Exactly the next four characters are read as hex; the size check fails an escape
                // cut short by the end of the text. Each escape gives one UTF-16 unit, so a
                // surrogate pair arrives as two escapes in a row.
                const ushort code = QStringView(FText).mid(FPos, 4).toUShort(&ok, 16);
                if (!ok || FPos + 4 > FText.size())
                    return false;
                AOut += QChar(code);
                FPos += 4;
                break;
            }
            default: return false;
            }
        }
        // Text that ends before a closing quote is damage.
        return false;
    }

    // Only a reference is held, so the text must outlive the parser, as it does for the length of
    // ParseJsonObject.
    const QString &FText;
    qsizetype FPos = 0;
    int FDepth = 0;
};
} // namespace

TJsonValue TJsonValue::String(const QString &AText)
{
    TJsonValue value;
    value.Kind = TKind::String;
    value.Text = AText;
    return value;
}

TJsonValue::TJsonValue() = default;
TJsonValue::TJsonValue(const TJsonValue &) = default;
TJsonValue::TJsonValue(TJsonValue &&) noexcept = default;
TJsonValue &TJsonValue::operator=(const TJsonValue &) = default;
TJsonValue &TJsonValue::operator=(TJsonValue &&) noexcept = default;
TJsonValue::~TJsonValue() = default;

void TJsonValue::Add(const QString &AName, TJsonValue AValue)
{
    Members.emplace_back(AName, std::move(AValue));
}

TJsonValue TJsonValue::Object()
{
    TJsonValue value;
    value.Kind = TKind::Object;
    return value;
}

// Scalars give their text, with numbers as written; containers give an empty string.
QString TJsonValue::AsText() const
{
    switch (Kind) {
    case TKind::Null: return QStringLiteral("null");
    case TKind::False: return QStringLiteral("false");
    case TKind::True: return QStringLiteral("true");
    case TKind::Number:
    case TKind::String: return Text;
    case TKind::Array:
    case TKind::Object: return {};
    }
    return {};
}

QString JsonToString(const TJsonValue &AValue)
{
    QString out;
    AppendValue(out, AValue);
    return out;
}

// Complete is also false when the root is not an object; Root is then an empty object.
TJsonParseResult ParseJsonObject(const QString &AText)
{
    TJsonParseResult result;
    TParser parser(AText);
    result.Complete = parser.ParseObject(result.Root);
    if (result.Complete && !parser.AtEnd()) {
        result.Complete = false;
        result.TextAfterEnd = true;
    }
    return result;
}

#pragma once

#include <QString>

#include <utility>
#include <vector>

// A JSON value whose objects keep their members in file order, repeated names included.
struct TJsonValue
{
    enum class TKind
    {
        Null,
        False,
        True,
        Number,
        String,
        Array,
        Object
    };

    TKind Kind = TKind::Null;
    QString Text; // a string's content or a number's literal text
    std::vector<TJsonValue> Items;
    std::vector<std::pair<QString, TJsonValue>> Members;

    // Declared here and made in the source: the members hold pairs of this type, which clang can only
    // build once the type is complete.
    TJsonValue();
    TJsonValue(const TJsonValue &);
    TJsonValue(TJsonValue &&) noexcept;
    TJsonValue &operator=(const TJsonValue &);
    TJsonValue &operator=(TJsonValue &&) noexcept;
    ~TJsonValue();

    static TJsonValue String(const QString &AText);
    static TJsonValue Object();
    void Add(const QString &AName, TJsonValue AValue);
    bool IsObject() const { return Kind == TKind::Object; }
    // Strings give their content, literals their name, numbers their text, containers nothing.
    QString AsText() const;
};

// Serialises without whitespace, escaping only what JSON requires.
QString JsonToString(const TJsonValue &AValue);

// Objects and arrays nested deeper than this are read as damage.
inline constexpr int MaxJsonDepth = 256;

struct TJsonParseResult
{
    TJsonValue Root;
    bool Complete = false;     // false when the text was damaged; Root then holds what came before it
    bool TextAfterEnd = false; // the object was whole, but more than whitespace followed it
};

// Parses a text that is one object. Control characters inside strings are taken literally.
// Parsing stops at the first damage and keeps every member completed before it; anything but
// whitespace after the object is damage too, as a writer would drop it.
TJsonParseResult ParseJsonObject(const QString &AText);

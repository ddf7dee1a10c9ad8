#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <string_view>

// The two token readers of SQL text: TSqlLexer for the classifier, which wants names and values,
// and TSqlWalker for the rewrites, which wants places in the text.

inline char SqlUpper(char AChar)
{
    return AChar >= 'a' && AChar <= 'z' ? char(AChar - 'a' + 'A') : AChar;
}

// The bytes of a bare name or word: letters, digits, _ and $, and every byte of a multi-byte
// character. A table, since a long hexadecimal literal is walked byte by byte.
inline constexpr std::array<bool, 256> SqlNameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '$' || c >= 0x80;
    return table;
}();

inline bool IsSqlNameChar(char AChar)
{
    return SqlNameChars[static_cast<unsigned char>(AChar)];
}

inline bool IsSqlBlank(char AChar)
{
    return AChar == ' ' || AChar == '\t' || AChar == '\r' || AChar == '\n' || AChar == '\f' || AChar == '\v';
}

// Whether the word is AUpper, in any case.
inline bool SameWord(const char *AWord, qsizetype ASize, std::string_view AUpper)
{
    if (ASize != static_cast<qsizetype>(AUpper.size()))
        return false;
    for (qsizetype i = 0; i < ASize; ++i)
        if (SqlUpper(AWord[i]) != AUpper[size_t(i)])
            return false;
    return true;
}

// One token of look-ahead over a reader's Read().
template <typename TReader, typename TToken> class TSqlLookAhead
{
  public:
    TToken Next()
    {
        if (FPeeked) {
            FPeeked = false;
            return FPeek;
        }
        return Self().Read();
    }
    const TToken &Peek()
    {
        if (!FPeeked) {
            FPeek = Self().Read();
            FPeeked = true;
        }
        return FPeek;
    }

  protected:
    bool Peeked() const { return FPeeked; }

  private:
    TReader &Self() { return static_cast<TReader &>(*this); }

    TToken FPeek;
    bool FPeeked = false;
};

struct TSqlLexToken
{
    enum class TType
    {
        End,
        Word,      // a bare word or number, as written
        Name,      // `quoted`, unquoted
        String,    // '...' or "...", as written between the quotes
        UserVar,   // @name, lower case
        SystemVar, // @@[scope.]name, lower case
        Symbol     // any other byte
    };
    TType Type = TType::End;
    QByteArray Text;
    char Symbol = 0;
    // Whether a blank or comment came before it.
    bool Spaced = false;

    bool Is(std::string_view AUpper) const
    {
        return Type == TType::Word && SameWord(Text.constData(), Text.size(), AUpper);
    }
    bool IsSymbol(char AChar) const { return Type == TType::Symbol && Symbol == AChar; }
    bool IsName() const { return Type == TType::Word || Type == TType::Name; }
};

// The tokens of a statement's text: blanks and comments are skipped, and the text inside an
// executable comment (/*!40101 ... */, /*M!100101 ... */) counts as code, as the server reads it.
class TSqlLexer : public TSqlLookAhead<TSqlLexer, TSqlLexToken>
{
  public:
    using TType = TSqlLexToken::TType;
    using TToken = TSqlLexToken;

    explicit TSqlLexer(QByteArrayView AText) : FText(AText) {}

    bool TakeIf(std::string_view AUpper);
    // A name, with its database when it is qualified; false when no name follows.
    bool TakeName(QByteArray &ATable, QByteArray &ADatabase);
    // Where the next unread token starts.
    qsizetype Pos() const { return Peeked() ? FPeekPos : FPos; }

  private:
    friend class TSqlLookAhead<TSqlLexer, TSqlLexToken>;
    TToken Read();
    // @name, @'name' or @@scope.name, lower case.
    static const char *ReadVariable(const char *AFrom, const char *AEnd, TToken &AToken);
    bool Skip();

    QByteArrayView FText;
    qsizetype FPos = 0;
    qsizetype FPeekPos = 0;
};

struct TSqlWalkToken
{
    enum class TType
    {
        End,
        Word,
        Name,   // `...`
        String, // '...' or "..."
        Symbol,
        Open, // a version comment's opening; Version says which
        Close
    };
    TType Type = TType::End;
    qsizetype Pos = 0;
    qsizetype End = 0;
    // Open: the version, -1 for MariaDB's own /*M! comments.
    int Version = 0;
    // Whether a blank or a comment stands right before it.
    bool Spaced = false;
};

// The tokens of a statement with their places, for rewrites. Blanks and plain comments are stepped
// over; a version comment's opening (/*!NNNNN, /*M!NNNNNN) and its closing are tokens of their own,
// as its text is code to the server.
class TSqlWalker : public TSqlLookAhead<TSqlWalker, TSqlWalkToken>
{
  public:
    using TType = TSqlWalkToken::TType;
    using TToken = TSqlWalkToken;

    explicit TSqlWalker(QByteArrayView AText, qsizetype AFrom = 0, bool AInComment = false)
        : FText(AText), FPos(AFrom), FInComment(AInComment)
    {
    }

    QByteArrayView Text(const TToken &AToken) const { return FText.sliced(AToken.Pos, AToken.End - AToken.Pos); }
    bool IsWord(const TToken &AToken, std::string_view AUpper) const
    {
        return AToken.Type == TType::Word && SameWord(FText.data() + AToken.Pos, AToken.End - AToken.Pos, AUpper);
    }
    bool IsSymbol(const TToken &AToken, char AChar) const
    {
        return AToken.Type == TType::Symbol && FText[AToken.Pos] == AChar;
    }

  private:
    friend class TSqlLookAhead<TSqlWalker, TSqlWalkToken>;
    TToken Read();
    bool Skip();

    QByteArrayView FText;
    qsizetype FPos;
    bool FInComment;
};

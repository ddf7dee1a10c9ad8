#include "uRestoreLanes.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {
char Upper(char AChar)
{
    return AChar >= 'a' && AChar <= 'z' ? char(AChar - 'a' + 'A') : AChar;
}

// Whether AText holds ANeedle (upper case) in any case. Skips ahead as Boyer-Moore-Horspool does,
// so that a long statement costs a fraction of a pass.
bool ContainsNoCase(QByteArrayView AText, std::string_view ANeedle)
{
    const auto size = static_cast<qsizetype>(ANeedle.size());
    if (size == 0 || AText.size() < size)
        return size == 0;
    std::array<qsizetype, 256> skip;
    skip.fill(size);
    for (qsizetype i = 0; i + 1 < size; ++i) {
        const char c = ANeedle[size_t(i)];
        skip[static_cast<unsigned char>(c)] = size - 1 - i;
        if (c >= 'A' && c <= 'Z')
            skip[static_cast<unsigned char>(c - 'A' + 'a')] = size - 1 - i;
    }
    const char *text = AText.data();
    for (qsizetype pos = 0; pos + size <= AText.size();) {
        const char last = text[pos + size - 1];
        if (Upper(last) == ANeedle[size_t(size - 1)]) {
            qsizetype i = size - 2;
            while (i >= 0 && Upper(text[pos + i]) == ANeedle[size_t(i)])
                --i;
            if (i < 0)
                return true;
        }
        pos += skip[static_cast<unsigned char>(last)];
    }
    return false;
}

// The bytes of a bare name or word: letters, digits, _ and $, and every byte of a multi-byte
// character. A table, since a long hexadecimal literal is walked byte by byte.
constexpr std::array<bool, 256> NameChars = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 256; ++c)
        table[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                           c == '$' || c >= 0x80;
    return table;
}();

inline bool IsNameChar(char AChar)
{
    return NameChars[static_cast<unsigned char>(AChar)];
}

// Walks the words at the head of a statement: blanks and comments are skipped, and the text inside
// an executable comment (/*!40101 ... */, /*M!100101 ... */) counts as code, as the server reads it.
class TWords
{
  public:
    explicit TWords(QByteArrayView AText) : FText(AText) {}

    // The next keyword in upper case, left in place; empty when a keyword does not follow.
    QByteArray Peek()
    {
        Skip();
        qsizetype end = FPos;
        while (end < FText.size() && IsNameChar(FText[end]))
            ++end;
        QByteArray word = FText.sliced(FPos, end - FPos).toByteArray();
        for (char &c : word)
            c = Upper(c);
        return word;
    }
    QByteArray Take()
    {
        QByteArray word = Peek();
        FPos += word.size();
        return word;
    }
    bool TakeIf(const char *AWord)
    {
        if (Peek() != AWord)
            return false;
        Take();
        return true;
    }
    // A table name, `quoted` or bare, with its database when it has one; empty when none follows.
    QByteArray Name()
    {
        QByteArray name = Part();
        if (!name.isEmpty() && FPos < FText.size() && FText[FPos] == '.') {
            ++FPos;
            const QByteArray table = Part();
            if (table.isEmpty())
                return QByteArray();
            name += '.' + table;
        }
        return name;
    }
    // Steps over a parenthesised list (a column list); false when none follows.
    bool SkipList()
    {
        Skip();
        if (FPos >= FText.size() || FText[FPos] != '(')
            return false;
        int depth = 0;
        for (; FPos < FText.size(); ++FPos) {
            const char c = FText[FPos];
            if (c == '`' || c == '\'' || c == '"') {
                const qsizetype close = FText.indexOf(c, FPos + 1);
                if (close < 0)
                    return false;
                FPos = close;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++FPos;
                return true;
            }
        }
        return false;
    }
    qsizetype Pos() const { return FPos; }
    bool NextIs(char AChar)
    {
        Skip();
        return FPos < FText.size() && FText[FPos] == AChar;
    }

  private:
    QByteArray Part()
    {
        Skip();
        if (FPos >= FText.size())
            return QByteArray();
        if (FText[FPos] == '`') {
            QByteArray name;
            for (qsizetype i = FPos + 1; i < FText.size(); ++i) {
                if (FText[i] != '`') {
                    name += FText[i];
                } else if (i + 1 < FText.size() && FText[i + 1] == '`') {
                    name += '`';
                    ++i;
                } else {
                    FPos = i + 1;
                    return name;
                }
            }
            return QByteArray();
        }
        const qsizetype start = FPos;
        while (FPos < FText.size() && IsNameChar(FText[FPos]))
            ++FPos;
        return FText.sliced(start, FPos - start).toByteArray();
    }

    void Skip()
    {
        while (FPos < FText.size()) {
            const char c = FText[FPos];
            const QByteArrayView rest = FText.sliced(FPos);
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
                ++FPos;
            } else if (rest.startsWith("/*!") || rest.startsWith("/*M!")) {
                FPos += rest.startsWith("/*M!") ? 4 : 3;
                while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9')
                    ++FPos;
            } else if (rest.startsWith("*/")) {
                FPos += 2;
            } else if (rest.startsWith("/*")) {
                const qsizetype end = FText.indexOf("*/", FPos + 2);
                FPos = end < 0 ? FText.size() : end + 2;
            } else if (c == '#' || rest.startsWith("-- ") || rest == "--" || rest.startsWith("--\n") ||
                       rest.startsWith("--\t")) {
                const qsizetype end = FText.indexOf('\n', FPos);
                FPos = end < 0 ? FText.size() : end + 1;
            } else {
                return;
            }
        }
    }

    QByteArrayView FText;
    qsizetype FPos = 0;
};

bool SameWord(const char *AWord, qsizetype ASize, std::string_view AUpper)
{
    if (ASize != static_cast<qsizetype>(AUpper.size()))
        return false;
    for (qsizetype i = 0; i < ASize; ++i)
        if (Upper(AWord[i]) != AUpper[size_t(i)])
            return false;
    return true;
}

// Walks the rest of an INSERT: quoted text is stepped over whole (memchr to its closing quote), and
// the bare words tell whether it reads tables (SELECT), may make the server number a row (DEFAULT,
// NULL) or updates rows on a duplicate key (DUPLICATE). Far cheaper than searching all its text.
void ScanRest(QByteArrayView AText, qsizetype APos, TStatementInfo &AInfo, bool &APlain)
{
    const char *p = AText.data() + APos;
    const char *const end = AText.data() + AText.size();
    while (p < end) {
        const char c = *p;
        if (c == '\'' || c == '"' || c == '`') {
            const char *const start = p + 1;
            const char *from = start;
            for (;;) {
                const auto *close = static_cast<const char *>(std::memchr(from, c, size_t(end - from)));
                if (!close)
                    return;
                qsizetype slashes = 0;
                while (c != '`' && close - 1 - slashes >= start && close[-1 - slashes] == '\\')
                    ++slashes;
                if (slashes % 2 == 1) {
                    from = close + 1;
                } else if (close + 1 < end && close[1] == c) {
                    from = close + 2;
                } else {
                    p = close + 1;
                    break;
                }
            }
        } else if (IsNameChar(c)) {
            const char *const word = p;
            while (p < end && IsNameChar(*p))
                ++p;
            const qsizetype size = p - word;
            if (SameWord(word, size, "SELECT")) {
                AInfo.ReadsTables = true;
                APlain = false;
            } else if (SameWord(word, size, "DEFAULT") || SameWord(word, size, "NULL")) {
                AInfo.MayNumber = true;
            } else if (SameWord(word, size, "DUPLICATE")) {
                APlain = false;
            }
        } else {
            ++p;
        }
    }
}

void InspectRows(TWords &AWords, QByteArrayView AStatement, bool AInsert, TStatementInfo &AInfo)
{
    bool plain = AInsert;
    while (AWords.TakeIf("LOW_PRIORITY") || AWords.TakeIf("DELAYED") || AWords.TakeIf("HIGH_PRIORITY") ||
           AWords.TakeIf("IGNORE"))
        plain = false;
    AWords.TakeIf("INTO");
    AInfo.Table = AWords.Name();
    if (AInfo.Table.isEmpty()) {
        AInfo.Kind = TStatementInfo::TKind::Other;
        return;
    }
    AWords.SkipList();
    const QByteArray next = AWords.Peek();
    if (next != "VALUES" && next != "VALUE")
        plain = false;
    AInfo.ReadsTables = next == "SELECT" || next == "WITH" || AWords.NextIs('(');
    ScanRest(AStatement, AWords.Pos(), AInfo, plain);
    AInfo.PlainInsert = plain && !AInfo.ReadsTables;
}

void InspectCreate(TWords &AWords, QByteArrayView AStatement, TStatementInfo &AInfo)
{
    // Triggers and routines act on later rows, and a temporary table lives on one connection only.
    const QByteArrayView head = AStatement.first(qMin<qsizetype>(AStatement.size(), 512));
    for (std::string_view word : {"TRIGGER", "PROCEDURE", "FUNCTION", "TEMPORARY"})
        if (ContainsNoCase(head, word)) {
            AInfo.Kind = TStatementInfo::TKind::Other;
            return;
        }
    AWords.TakeIf("OR") && AWords.TakeIf("REPLACE");
    if (!AWords.TakeIf("TABLE"))
        return;
    if (AWords.TakeIf("IF")) {
        AWords.TakeIf("NOT");
        AWords.TakeIf("EXISTS");
    }
    AInfo.Table = AWords.Name();
    AInfo.CreatesTable = !AInfo.Table.isEmpty() && AWords.NextIs('(') && !ContainsNoCase(AStatement, "SELECT");
    AInfo.PrimaryKey = ContainsNoCase(AStatement, "PRIMARY KEY");
    AInfo.AutoIncrement = ContainsNoCase(AStatement, "AUTO_INCREMENT");
}
// One key for every way a script may name a table: with or without its database, in any case
// (the server may fold names). Two names that share a key are kept in order as one table.
QByteArray TableKey(const QByteArray &AName)
{
    return AName.mid(AName.lastIndexOf('.') + 1).toLower();
}
} // namespace

TStatementInfo InspectStatement(QByteArrayView AStatement)
{
    TStatementInfo info;
    TWords words(AStatement);
    const QByteArray first = words.Take();
    if (first == "INSERT" || first == "REPLACE") {
        info.Kind = TStatementInfo::TKind::Rows;
        InspectRows(words, AStatement, first == "INSERT", info);
    } else if (first == "SET" || first == "USE") {
        info.Kind = TStatementInfo::TKind::Session;
        info.ChangesDatabase = first == "USE";
        info.Transactions = ContainsNoCase(AStatement.first(qMin<qsizetype>(AStatement.size(), 4096)), "AUTOCOMMIT");
    } else if (first == "CREATE") {
        info.Kind = TStatementInfo::TKind::Schema;
        InspectCreate(words, AStatement, info);
    } else if (first == "DROP") {
        info.Kind = TStatementInfo::TKind::Schema;
        if (words.TakeIf("TABLE")) {
            if (words.TakeIf("IF"))
                words.TakeIf("EXISTS");
            info.Table = words.Name();
            // DROP TABLE a, b drops more than the one name kept.
            if (words.NextIs(','))
                info.Table.clear();
        }
    } else if (first == "ALTER" || first == "RENAME" || first == "TRUNCATE") {
        info.Kind = TStatementInfo::TKind::Schema;
    } else if (first == "LOCK") {
        info.Kind = TStatementInfo::TKind::Lock;
    } else if (first == "UNLOCK") {
        info.Kind = TStatementInfo::TKind::Unlock;
    }
    return info;
}

TLaneCoordinator::TLaneCoordinator() = default;

TLaneCoordinator::TRoute TLaneCoordinator::Route(int ALane, qint64 AOrdinal, QByteArrayView AStatement, qint64 ASize)
{
    const auto known = [&]() -> std::optional<TRoute> {
        if (AOrdinal >= FFirst + qint64(FRoutes.size()))
            return std::nullopt;
        const TFlag flag = FRoutes[size_t(AOrdinal - FFirst)];
        FNext[ALane] = AOrdinal + 1;
        Forget();
        return RouteOf(ALane, flag);
    };
    {
        std::lock_guard lock(FMutex);
        if (const auto route = known())
            return *route;
    }
    // Read outside the lock: the other connection may be deciding meanwhile, and then its route holds.
    const bool large = ASize > LargestShared;
    // Of a large statement only the head counts: its kind.
    const TStatementInfo info =
        InspectStatement(large ? AStatement.first(qMin<qsizetype>(AStatement.size(), 4096)) : AStatement);
    std::lock_guard lock(FMutex);
    if (const auto route = known())
        return *route;
    const TFlag flag = Decide(ALane, info, large);
    FRoutes.push_back(flag);
    FNext[ALane] = AOrdinal + 1;
    Forget();
    FChanged.notify_all();
    return RouteOf(ALane, flag);
}

TLaneCoordinator::TFlag TLaneCoordinator::Decide(int ALane, const TStatementInfo &AInfo, bool ALarge)
{
    const TFlag mine = ALane == 0 ? TFlag::Lane0 : TFlag::Lane1;
    const bool two = FActive[1] && !FForeignKeyChecks && !FLocked;
    // Only the first connection holds it: a barrier that it runs alone (or the error that it is
    // longer than the server takes), and the second cannot follow a large SET.
    if (ALarge) {
        if (!two && AInfo.Kind == TStatementInfo::TKind::Rows)
            return TFlag::Lane0;
        FOwners.clear();
        if (AInfo.Kind == TStatementInfo::TKind::Rows)
            return TFlag::Barrier;
        FTables.clear();
        return AInfo.Kind == TStatementInfo::TKind::Schema ? TFlag::Barrier : TFlag::LastBarrier;
    }
    switch (AInfo.Kind) {
    case TStatementInfo::TKind::Rows: {
        // With the first connection running all, rows stay in its transaction group as on one.
        if (!two)
            return TFlag::Lane0;
        if (AInfo.ReadsTables)
            return TFlag::Barrier;
        const QByteArray key = TableKey(AInfo.Table);
        const auto table = FTables.constFind(key);
        if (table != FTables.cend() && table->Keyed) {
            if (AInfo.PlainInsert && table->Name == AInfo.Table &&
                (!table->AutoIncrement || (FKeepsZero && !AInfo.MayNumber)))
                return mine;
            // Its free rows may be running on either connection; this one keeps its place among them.
            return TFlag::Barrier;
        }
        const auto owner = FOwners.constFind(key);
        if (owner != FOwners.cend())
            return *owner == 0 ? TFlag::Lane0 : TFlag::Lane1;
        FOwners.insert(key, ALane);
        return mine;
    }
    case TStatementInfo::TKind::Session:
        // Tables of the same name in another database are other tables.
        if (AInfo.ChangesDatabase)
            FTables.clear();
        return AInfo.Transactions ? TFlag::LastBarrier : TFlag::SessionBarrier;
    case TStatementInfo::TKind::Schema:
        FOwners.clear();
        if (AInfo.CreatesTable)
            FTables.insert(TableKey(AInfo.Table), TTable{AInfo.Table, AInfo.PrimaryKey, AInfo.AutoIncrement});
        else if (!AInfo.Table.isEmpty())
            FTables.remove(TableKey(AInfo.Table));
        else
            FTables.clear();
        return TFlag::Barrier;
    case TStatementInfo::TKind::Lock:
        FOwners.clear();
        FLocked = true;
        return TFlag::Barrier;
    case TStatementInfo::TKind::Unlock: FLocked = false; return TFlag::Barrier;
    case TStatementInfo::TKind::Other: break;
    }
    return TFlag::LastBarrier;
}

TLaneCoordinator::TRoute TLaneCoordinator::RouteOf(int ALane, TFlag AFlag) const
{
    switch (AFlag) {
    case TFlag::Lane0: return ALane == 0 ? TRoute::Run : TRoute::Skip;
    case TFlag::Lane1: return ALane == 1 ? TRoute::Run : TRoute::Skip;
    case TFlag::Barrier: return TRoute::Barrier;
    case TFlag::SessionBarrier: return TRoute::SessionBarrier;
    case TFlag::LastBarrier: break;
    }
    return TRoute::LastBarrier;
}

// Drops the routes both connections have passed.
void TLaneCoordinator::Forget()
{
    qint64 passed = -1;
    for (int lane = 0; lane < 2; ++lane)
        if (FActive[lane])
            passed = passed < 0 ? FNext[lane] : qMin(passed, FNext[lane]);
    while (!FRoutes.empty() && FFirst < passed) {
        FRoutes.pop_front();
        ++FFirst;
    }
}

// Waits until ADone holds; false when the run is stopped first. A cancel does not end a wait: each
// connection still runs what it took, and the other comes on.
bool TLaneCoordinator::WaitFor(std::unique_lock<std::mutex> &ALock, const std::function<bool()> &ADone)
{
    FChanged.wait(ALock, [&] { return FStopped || ADone(); });
    return !FStopped;
}

bool TLaneCoordinator::Arrive(int ALane, qint64 AOrdinal)
{
    std::unique_lock lock(FMutex);
    FArrived[ALane] = AOrdinal;
    FChanged.notify_all();
    return WaitFor(lock, [&] {
        for (int lane = 0; lane < 2; ++lane)
            if (FActive[lane] && FArrived[lane] < AOrdinal)
                return false;
        return true;
    });
}

void TLaneCoordinator::Release(qint64 AOrdinal)
{
    std::lock_guard lock(FMutex);
    FReleased = AOrdinal;
    FChanged.notify_all();
}

bool TLaneCoordinator::WaitReleased(qint64 AOrdinal)
{
    std::unique_lock lock(FMutex);
    return WaitFor(lock, [&] { return FReleased >= AOrdinal || !FActive[0]; }) && FReleased >= AOrdinal;
}

void TLaneCoordinator::SetSessionState(bool AForeignKeyChecks, bool AKeepsZero)
{
    std::lock_guard lock(FMutex);
    FForeignKeyChecks = AForeignKeyChecks;
    FKeepsZero = AKeepsZero;
}

void TLaneCoordinator::Leave(int ALane)
{
    std::lock_guard lock(FMutex);
    FActive[ALane] = false;
    Forget();
    FChanged.notify_all();
}

void TLaneCoordinator::WaitLeft(int ALane)
{
    std::unique_lock lock(FMutex);
    FChanged.wait(lock, [&] { return !FActive[ALane]; });
}

void TLaneCoordinator::Running(int ALane, qint64 AOrdinal)
{
    FRunning[ALane] = AOrdinal + 1;
}

void TLaneCoordinator::Cancel()
{
    std::lock_guard lock(FMutex);
    if (FStopOrdinal.load() == std::numeric_limits<qint64>::max())
        FStopOrdinal = qMax(FRunning[0].load(), FRunning[1].load());
    FChanged.notify_all();
}

void TLaneCoordinator::StopAll()
{
    std::lock_guard lock(FMutex);
    FStopped = true;
    FChanged.notify_all();
}

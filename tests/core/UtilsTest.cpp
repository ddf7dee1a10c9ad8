/*
 * Table-driven checks of the text helpers behind the backup script: escaping and quoting of
 * literals, counting UTF-16 units in UTF-8 bytes, trimming control codes, stripping one database's
 * qualifier from SQL text, and naming the default backup file. Each test runs its cases through
 * one helper and tags a failure with the input or the case name. The backup-name test swaps in a
 * fixed clock with SetBackupClock, then hands an empty function back before its last check.
 */
#include "TestPrinters.h"

#include "uSqlText.h"
#include "uUtils.h"

#include <QStandardPaths>

#include <gtest/gtest.h>

#include <charconv>

namespace {
// Builds a QString one UTF-16 unit at a time, so a case can put NUL or any other control code at
// any position.
QString Chars(std::initializer_list<char16_t> AUnits)
{
    QString text;
    for (char16_t unit : AUnits)
        text.append(QChar(unit));
    return text;
}
} // namespace

TEST(UtilsTest, EscapeSQLStringEscapesExactlyTheEightCharacters)
{
    struct TCase
    {
        QString Input;
        QString Expected;
    };
    // Only NUL, 8, 9, 10, 13, the double quote, the single quote and the backslash gain a
    // backslash form. For example, "it's" becomes "it\'s" and ten CRs become ten "\r" pairs.
    // Everything else, including 26, % and _, passes unchanged.
    const TCase cases[] = {
        {QString(), QString()},
        {QStringLiteral("plain text"), QStringLiteral("plain text")},
        {QStringLiteral("'"), QStringLiteral("\\'")},
        {QStringLiteral("\\"), QStringLiteral("\\\\")},
        {QStringLiteral("\""), QStringLiteral("\\\"")},
        {Chars({0, 8, 9, 10, 13, '"', '\'', '\\'}), QStringLiteral("\\0\\b\\t\\n\\r\\\"\\'\\\\")},
        {QString(10, QChar(13)), QStringLiteral("\\r").repeated(10)},
        {Chars({'a', 0, 'b', 'c'}), QStringLiteral("a\\0bc")},
        {QStringLiteral("it's a \"test\"\r\n"), QStringLiteral("it\\'s a \\\"test\\\"\\r\\n")},
        // Ctrl-Z, the wildcards and other control characters pass; so do both units of a pair.
        {Chars({26, '%', '_', 1, 31, 127}), Chars({26, '%', '_', 1, 31, 127})},
        {QStringLiteral("😀'𝄞"), QStringLiteral("😀\\'𝄞")},
    };
    // The input is printed with a failure, since several cases hold invisible characters.
    for (const TCase &c : cases)
        EXPECT_EQ(EscapeSQLString(c.Input), c.Expected) << c.Input.toStdString();
}

TEST(UtilsTest, DefaultBackupFileNameUsesTheClockAndTheDataFolder)
{
    // An empty location would turn every expected name into a path that starts with a bare slash,
    // so the test stops there.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    ASSERT_FALSE(folder.isEmpty());
    struct TCase
    {
        QDateTime Now;
        const char *Name;
    };
    // Each field is zero-padded in the order year, month, day, hour, minute, second. For example,
    // 9:05:03 on 2016-02-01 gives backup-2016-02-01-09-05-03.sql.
    const TCase cases[] = {
        {QDateTime(QDate(2015, 5, 6), QTime(17, 21, 1)), "backup-2015-05-06-17-21-01.sql"},
        {QDateTime(QDate(2016, 2, 1), QTime(9, 5, 3)), "backup-2016-02-01-09-05-03.sql"},
        {QDateTime(QDate(1999, 12, 31), QTime(0, 0, 0)), "backup-1999-12-31-00-00-00.sql"},
    };
    for (const TCase &c : cases) {
        // The lambda holds c by reference, and the name is read within the same iteration, while c
        // still exists.
        SetBackupClock([&c] { return c.Now; });
        EXPECT_EQ(GetDefaultBackupFileName(), folder + QStringLiteral("/Quillmark Backups/") + QLatin1String(c.Name));
    }
    // An empty function puts the real clock back, as the checks after it show. Since the time is
    // then unknown, only the folder, the prefix and the extension can be compared.
    SetBackupClock({});
    const QString now = GetDefaultBackupFileName();
    EXPECT_TRUE(now.startsWith(folder + QStringLiteral("/Quillmark Backups/backup-"))) << now.toStdString();
    EXPECT_TRUE(now.endsWith(QLatin1String(".sql")));
}

TEST(UtilsTest, Utf16LengthCountsUnitsOfUtf8Text)
{
    // The samples cover one-, two-, three- and four-byte sequences and the boundaries at
    // U+007F/U+0080, U+07FF/U+0800 and U+FFFF. A four-byte character such as the emoji counts 2
    // units. "é日本" is 8 bytes and 3 units, and the repeated sample is 9 × 9 = 81 units.
    const QString samples[] = {QString(),
                               QStringLiteral("ascii"),
                               QStringLiteral("é日本"),
                               QStringLiteral("😀𝄞 mixed é"),
                               QStringLiteral("\u0000\u007F\u0080\u07FF\u0800\uFFFF"),
                               QStringLiteral("é😀a日\u0080xyz").repeated(9)};
    for (const QString &text : samples) {
        const QByteArray utf8 = text.toUtf8();
        // QString::size counts UTF-16 units, so it is the reference for each sample.
        EXPECT_EQ(Utf16Length(utf8.constData(), utf8.size()), text.size()) << text.toStdString();
    }
}

TEST(UtilsTest, SqlTextBufferWritesLiterals)
{
    struct TCase
    {
        const char *Name;
        std::function<void(TSqlTextBuffer &)> Write;
        QByteArray Expected;
    };
    // The text is the exact value of a float written as a double, so narrowing with static_cast
    // loses nothing. The buffer then gets that float, and the case shows the shortest text that
    // names it.
    const auto floatText = [](const char *AServerText) {
        return [AServerText](TSqlTextBuffer &b) {
            double exact = 0;
            std::from_chars(AServerText, AServerText + strlen(AServerText), exact);
            b.AppendQuotedFloat(static_cast<float>(exact));
        };
    };
    // The escaped case passes 10 bytes: a, the quote, the backslash, NUL, 26, CR, LF, the double
    // quote and the two bytes of é. The explicit length carries the write past the NUL, and 26
    // stays raw. Hex is uppercase after 0x, and no bytes give '' rather than a bare 0x.
    const TCase cases[] = {
        {"escaped", [](TSqlTextBuffer &b) { b.AppendQuotedEscaped("a'\\\0\x1A\r\n\"é", 10); },
         QByteArray("'a\\'\\\\\\0\x1A\\r\\n\\\"é'")},
        {"empty text", [](TSqlTextBuffer &b) { b.AppendQuotedEscaped("", 0); }, "''"},
        {"hex", [](TSqlTextBuffer &b) { b.AppendHex(reinterpret_cast<const unsigned char *>("\x00\xAB\xff"), 3); },
         "0x00ABFF"},
        {"empty bytes", [](TSqlTextBuffer &b) { b.AppendHex(nullptr, 0); }, "''"},
        // A FLOAT (given here by its exact double) becomes the shortest text of the float.
        {"float 0.1", floatText("0.10000000149011612"), "'0.1'"},
        {"float 2^24", floatText("16777216"), "'16777216'"},
        {"float max", floatText("3.4028234663852886e38"), "'3.4028235e+38'"},
        {"float smallest", floatText("1.401298464324817e-45"), "'1e-45'"},
        {"float negative", floatText("-999.9999389648438"), "'-999.99994'"},
        {"float zero", floatText("0"), "'0'"},
    };
    for (const TCase &c : cases) {
        // A fresh buffer for each case, so Data and Size hold one literal only.
        TSqlTextBuffer buffer;
        c.Write(buffer);
        EXPECT_EQ(QByteArray(buffer.Data(), buffer.Size()), c.Expected) << c.Name;
    }
}

TEST(UtilsTest, TrimSpaceAndControlRemovesCodesBelow33AtBothEnds)
{
    EXPECT_EQ(TrimSpaceAndControl(QString()), QString());
    EXPECT_EQ(TrimSpaceAndControl(QStringLiteral(" \t\r\n")), QString());
    // Codes 0 and 31 go from the front and 32 and 1 from the back. The space between a and b stays
    // because only the ends are trimmed.
    EXPECT_EQ(TrimSpaceAndControl(Chars({0, 31, 'a', ' ', 'b', 32, 1})), QStringLiteral("a b"));
    // A no-break space and other characters from 33 up stay.
    EXPECT_EQ(TrimSpaceAndControl(QStringLiteral("\u00A0x!")), QStringLiteral("\u00A0x!"));
}

TEST(UtilsTest, WithoutDatabaseQualifierDropsOnlyTheSourceDatabase)
{
    struct TCase
    {
        const char *Name;
        QString Database;
        QString Text;
        QString Expected;
    };
    // Only a backquoted name equal to the database, byte for byte and case-sensitive, followed by
    // a dot and a further name, is dropped. Only the first such part goes: `src`.`src`.`a` keeps
    // `src`.`a`. A doubled backtick stays inside one name, as in `x``src`. Strings, comments, and
    // text after an unterminated quote are left alone. "--" counts as a comment only when a blank
    // follows it. An empty database name drops nothing.
    const QString src = QStringLiteral("src");
    const TCase cases[] = {
        {"sequence default", src, QStringLiteral("`id` int DEFAULT nextval(`src`.`s`),"),
         QStringLiteral("`id` int DEFAULT nextval(`s`),")},
        {"column of a table", src, QStringLiteral("select `src`.`t`.`a` AS `a` from `src`.`t`"),
         QStringLiteral("select `t`.`a` AS `a` from `t`")},
        {"function call", src, QStringLiteral("`src`.`f`(`src`.`t`.`a`)"), QStringLiteral("`f`(`t`.`a`)")},
        {"table named like the database", src, QStringLiteral("`src`.`src`.`a`"), QStringLiteral("`src`.`a`")},
        {"column named like the database", src, QStringLiteral("`t`.`src` AS `src`,`src`.`t`.`src`"),
         QStringLiteral("`t`.`src` AS `src`,`t`.`src`")},
        {"other databases", src, QStringLiteral("`src2`.`t`,`sr`.`t`,`Src`.`t`,`x``src`.`t`,`information_schema`.`t`"),
         QStringLiteral("`src2`.`t`,`sr`.`t`,`Src`.`t`,`x``src`.`t`,`information_schema`.`t`")},
        {"name alone", src, QStringLiteral("select `src` from `t` where `src` = 1"),
         QStringLiteral("select `src` from `t` where `src` = 1")},
        {"string literals", src,
         QStringLiteral("'`src`.`t`','it\\'s `src`.`t`','a''`src`.`t`',\"`src`.`t`\",`src`.`t`"),
         QStringLiteral("'`src`.`t`','it\\'s `src`.`t`','a''`src`.`t`',\"`src`.`t`\",`t`")},
        {"comments", src, QStringLiteral("/* `src`.`t` */ `src`.`t` # `src`.`t`\n`src`.`t` -- `src`.`t`\r\n`src`.`t`"),
         QStringLiteral("/* `src`.`t` */ `t` # `src`.`t`\n`t` -- `src`.`t`\r\n`t`")},
        {"minus minus without blank is no comment", src, QStringLiteral("1--`src`.`t`"), QStringLiteral("1--`t`")},
        {"backtick in the name", QStringLiteral("a`b"), QStringLiteral("nextval(`a``b`.`s`) `a``b` `t`.`a``b`"),
         QStringLiteral("nextval(`s`) `a``b` `t`.`a``b`")},
        {"non-ASCII name", QStringLiteral("bäse日"), QStringLiteral("select 'é' from `bäse日`.`tä`"),
         QStringLiteral("select 'é' from `tä`")},
        {"no database", QString(), QStringLiteral("``.`t`"), QStringLiteral("``.`t`")},
        {"unterminated string", src, QStringLiteral("`src`.`t` 'a `src`.`t`"), QStringLiteral("`t` 'a `src`.`t`")},
    };
    // The case name tags a failure, since many expected texts look alike.
    for (const TCase &c : cases)
        EXPECT_EQ(WithoutDatabaseQualifier(c.Text, c.Database), c.Expected) << c.Name;
}

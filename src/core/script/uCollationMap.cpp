#include "uCollationMap.h"

#include <array>

// MySQL 8's collations of the Unicode Collation Algorithm 9.0 are all NO PAD; MariaDB 10.10 and
// later have UCA 14.0 collations with the same accent and case rules, NO PAD among them
// (utf8mb4_uca1400_nopad_ai_ci: "nopad" keeps trailing spaces significant as in MySQL). Older
// servers fall back on what keeps every value the source told apart distinct, so that a unique
// key that held there holds here:
//
//   MySQL 8                      MariaDB 10.10+                      MariaDB 10.6 to 10.9
//   utf8mb4_0900_ai_ci           utf8mb4_uca1400_nopad_ai_ci         utf8mb4_unicode_520_nopad_ci
//                                (same rules, newer Unicode)         (UCA 5.2, also accent and case blind)
//   utf8mb4_0900_as_ci           utf8mb4_uca1400_nopad_as_ci         utf8mb4_nopad_bin (stricter: only
//   utf8mb4_0900_as_cs           utf8mb4_uca1400_nopad_as_cs         identical text compares equal)
//   utf8mb4_0900_bin             utf8mb4_nopad_bin                   utf8mb4_nopad_bin (both compare
//                                                                    code points, no padding)
//   utf8mb4_xx_0900_ai_ci/as_cs  utf8mb4_uca1400_LANG_nopad_*        as the root collation above
//                                (the same CLDR tailoring, table below)
//   utf8mb4_ja_0900_as_cs_ks     utf8mb4_uca1400_nopad_as_cs         (kana types already differ at the
//                                                                    tertiary level that _cs compares)
//
// Languages MariaDB has no tailoring for (ru, mn, nb, nn, bs, sr_latn, gl, ja, zh, ...) take the
// root collation of the same strength: their letters keep the root order, only the language's own
// exceptions are lost. gb18030 has no counterpart here and is not mapped: its bytes mean other
// characters in every other character set.
namespace {
struct TLanguage
{
    const char *MySql;
    const char *MariaDb;
};
constexpr std::array<TLanguage, 20> Languages = {
    {{"cs", "czech"},         {"da", "danish"},     {"de_pb", "german2"}, {"eo", "esperanto"}, {"es", "spanish"},
     {"es_trad", "spanish2"}, {"et", "estonian"},   {"hr", "croatian"},   {"hu", "hungarian"}, {"is", "icelandic"},
     {"la", "roman"},         {"lt", "lithuanian"}, {"lv", "latvian"},    {"pl", "polish"},    {"ro", "romanian"},
     {"sk", "slovak"},        {"sl", "slovenian"},  {"sv", "swedish"},    {"tr", "turkish"},   {"vi", "vietnamese"}}};
} // namespace

QByteArrayList CollationCandidates(const QByteArray &AName)
{
    static const QByteArray head = "utf8mb4_";
    const qsizetype at = AName.indexOf("0900_");
    if (!AName.startsWith(head) || at < qsizetype(head.size()))
        return {};
    const QByteArray rule = AName.mid(at + 5);
    if (rule == "bin")
        return {"utf8mb4_nopad_bin"};
    const QByteArray strength = rule == "as_cs_ks" ? QByteArray("as_cs") : rule;
    if (strength != "ai_ci" && strength != "as_ci" && strength != "as_cs")
        return {};
    QByteArrayList names;
    if (at > qsizetype(head.size())) {
        const QByteArray language = AName.mid(head.size(), at - head.size() - 1);
        for (const TLanguage &entry : Languages)
            if (language == entry.MySql)
                names << "utf8mb4_uca1400_" + QByteArray(entry.MariaDb) + "_nopad_" + strength;
    }
    names << "utf8mb4_uca1400_nopad_" + strength;
    names << (strength == "ai_ci" ? QByteArray("utf8mb4_unicode_520_nopad_ci") : QByteArray("utf8mb4_nopad_bin"));
    return names;
}

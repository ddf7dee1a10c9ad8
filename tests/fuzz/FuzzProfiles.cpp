// The profiles file reader: the JSON parser on the decoded text, then the whole file reader, with
// what it read written out as the program saves it and read back.

#include "FuzzCheck.h"

#include "uConnectionInfo.h"
#include "uJson.h"
#include "uTextFile.h"

#include <cstdio>
#include <exception>

namespace {
// The read side goes through UTF-8 first, because the saved file is UTF-8 and cannot hold a lone
// surrogate. Every string getter is compared through a member pointer, then passive mode, then
// whether a picture is present.
bool SameProfile(const TConnectionInfoItem &ARead, const TConnectionInfoItem &AReread)
{
    using TField = const QString &(TConnectionInfoItem::*)() const;
    const TField fields[] = {&TConnectionInfoItem::ConnectionName, &TConnectionInfoItem::ConnectionDescription,
                             &TConnectionInfoItem::SQL_HostName,   &TConnectionInfoItem::SQL_Port,
                             &TConnectionInfoItem::SQL_Login,      &TConnectionInfoItem::SQL_Passw,
                             &TConnectionInfoItem::SQL_DBName,     &TConnectionInfoItem::FTP_HostName,
                             &TConnectionInfoItem::FTP_Port,       &TConnectionInfoItem::FTP_Login,
                             &TConnectionInfoItem::FTP_Passw,      &TConnectionInfoItem::FTP_DBName};
    for (const TField field : fields)
        if (ThroughUtf8((ARead.*field)()) != (AReread.*field)())
            return false;
    if (ARead.FTP_PassiveMode() != AReread.FTP_PassiveMode() || ARead.Image().isNull() != AReread.Image().isNull())
        return false;
    // Converting both pictures to ARGB32 makes only their pixels count, not the format each was
    // stored in.
    return ARead.Image().isNull() || ARead.Image().convertToFormat(QImage::Format_ARGB32) ==
                                         AReread.Image().convertToFormat(QImage::Format_ARGB32);
}

void CheckJson(const QString &AText)
{
    const TJsonParseResult parsed = ParseJsonObject(AText);
    // The parser yields an object root even for input it could not finish.
    FUZZ_CHECK(parsed.Root.IsObject());
    if (!parsed.Complete)
        return;
    // A complete object, written out, reads back whole and writes out the same.
    const QString written = JsonToString(parsed.Root);
    const TJsonParseResult reread = ParseJsonObject(written);
    FUZZ_CHECK(reread.Complete);
    FUZZ_CHECK(JsonToString(reread.Root) == written);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *AData, size_t ASize)
{
    const QByteArray bytes = FuzzBytes(AData, ASize);
    CheckJson(DecodeText(bytes));

    TConnectionInfoList read;
    QString problem;
    const bool clean = ConnectionsFromBytes(read, bytes, &problem);
    // The boolean result and the problem text must agree: a clean read leaves no problem.
    FUZZ_CHECK(clean == problem.isEmpty());

    QByteArray saved;
    try {
        // The text is rebuilt as the program saves it, a UTF-8 BOM followed by the UTF-8 text.
        saved = QByteArray(Utf8Bom) + ConnectionsToText(read).toUtf8();
    } catch (const std::exception &) {
        return 0; // a picture that cannot be encoded is reported by the writer
    }
    TConnectionInfoList reread;
    QString rereadProblem;
    // What was saved must read back with no problem and with as many profiles as were read.
    FUZZ_CHECK(ConnectionsFromBytes(reread, saved, &rereadProblem));
    FUZZ_CHECK(reread.Count() == read.Count());
    for (int i = 0; i < read.Count(); ++i) {
        // Both profiles are printed as JSON before the check aborts, so the finding shows which
        // fields differ.
        if (!SameProfile(*read.Items(i), *reread.Items(i)))
            std::fprintf(stderr, "read:   %s\nreread: %s\n", qPrintable(JsonToString(read.Items(i)->ToJSONValue())),
                         qPrintable(JsonToString(reread.Items(i)->ToJSONValue())));
        FUZZ_CHECK(SameProfile(*read.Items(i), *reread.Items(i)));
    }
    return 0;
}

#pragma once

#include "ScriptLineRule.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding like a crash: say which, and abort so that libFuzzer keeps the input.
#define FUZZ_CHECK(ACondition)                                                                                         \
    do {                                                                                                               \
        if (!(ACondition)) {                                                                                           \
            std::fprintf(stderr, "invariant broken at %s:%d: %s\n", __FILE__, __LINE__, #ACondition);                  \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

// The fuzzer's bytes without a copy; valid for the call only.
inline QByteArray FuzzBytes(const uint8_t *AData, size_t ASize)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(AData), static_cast<qsizetype>(ASize));
}

// Text as it comes back from inside a UTF-8 file: what the encoding cannot hold (a lone half of a
// surrogate pair) is replaced.
inline QString ThroughUtf8(const QString &AText)
{
    return Utf8Text(AText.toUtf8());
}

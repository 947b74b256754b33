#pragma once

// Helpers of the record tests: fixture text, one-edit variants of it, and a
// decode-then-encode function per record type.

#include "session/RecordCodec.h"

#include "TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace Pemrox::Test {

// tests/session/data/<folder>/<name> without its final line feed.
inline std::string recordFixture(const QString &folder, const std::string &name)
{
    QFile file(fixturePath(u"session/data/"_qs + folder + u'/' + QString::fromStdString(name)));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll().trimmed().toStdString();
}

// Replaces the first occurrence of from; an empty from replaces the whole text.
inline std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    if (from.empty())
        return to;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Decodes a text as one record type and encodes it again; nothing when decoding fails.
using Reencoder = std::function<std::optional<std::string>(const std::string &, std::string *)>;

template<class T>
Reencoder reencoder()
{
    return [](const std::string &text, std::string *error) -> std::optional<std::string> {
        const auto record = decodeRecord<T>(text, error);
        if (!record)
            return std::nullopt;
        const auto encoded = encodeRecord(*record);
        return encoded ? std::optional(encoded->toStdString()) : std::nullopt;
    };
}

// A fixture file and the record type it holds.
struct Kind
{
    std::string file;
    Reencoder reencode;
    friend void PrintTo(const Kind &k, std::ostream *os) { *os << k.file; }
};

// Decoding the fixture text and encoding it again gives the same text.
inline void expectSameTextAfterReencoding(const std::string &text, const Kind &kind)
{
    std::string error;
    const auto again = kind.reencode(text, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, text);
}

// Test names: a fixture's file name without extension and hyphens, or a case's own name.
inline std::string fixtureCaseName(const ::testing::TestParamInfo<Kind> &info)
{
    auto name = info.param.file.substr(0, info.param.file.find('.'));
    std::erase(name, '-');
    return name;
}

inline constexpr auto caseName = [](const auto &info) { return std::string(info.param.name); };

} // namespace Pemrox::Test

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

// The fixture files of one folder: fixture("name.json") is one's text.
struct FixtureFolder
{
    QString folder;
    std::string operator()(const std::string &name) const { return recordFixture(folder, name); }
};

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

// Decoding the text and encoding it again gives the same text.
inline void expectSameTextAfterReencoding(const std::string &text, const Reencoder &reencode)
{
    std::string error;
    const auto again = reencode(text, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, text);
}

inline void expectSameTextAfterReencoding(const std::string &text, const Kind &kind)
{
    expectSameTextAfterReencoding(text, kind.reencode);
}

// A record text the test holds itself, and the record type to read it as.
struct TextCase
{
    const char *name;
    Reencoder reencode;
    std::string text;
    friend void PrintTo(const TextCase &c, std::ostream *os) { *os << c.name; }
};

// Such a text with one piece replaced.
struct TextEdit
{
    const char *name;
    Reencoder reencode;
    const std::string *base;
    std::string from;
    std::string to;
    friend void PrintTo(const TextEdit &c, std::ostream *os) { *os << c.name; }
};

// The edited text fails to decode as a whole, with an error.
inline void expectEditFails(const TextEdit &c)
{
    std::string error;
    EXPECT_FALSE(c.reencode(replaced(*c.base, c.from, c.to), &error));
    EXPECT_FALSE(error.empty());
}

// A decode error names the path it stopped at ("<path>: <why>"); an empty
// path stands for the whole text, whose error names none.
inline void expectErrorAt(const std::string &error, const std::string &path)
{
    if (path.empty())
        EXPECT_EQ(error.find(": "), std::string::npos) << error;
    else
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
}

// A fixture with one piece of text replaced; a failing edit may name the path where
// decoding must fail (empty for the whole text), so it cannot pass for another reason.
struct Edit
{
    const char *name;
    Kind kind;
    std::string from;
    std::string to;
    std::optional<std::string> failsAt = {};
    friend void PrintTo(const Edit &e, std::ostream *os) { *os << e.name; }
};

// The edited fixture fails to decode as a whole, with an error (at its path when the edit names one).
inline void expectEditFails(const std::string &fixtureText, const Edit &e)
{
    std::string error;
    EXPECT_FALSE(e.kind.reencode(replaced(fixtureText, e.from, e.to), &error));
    ASSERT_FALSE(error.empty());
    if (e.failsAt)
        expectErrorAt(error, *e.failsAt);
}

// The edited fixture reads as the fixture itself: encoding gives the fixture's text back.
inline void expectEditReadsAsFixture(const std::string &fixtureText, const Edit &e)
{
    std::string error;
    const auto again = e.kind.reencode(replaced(fixtureText, e.from, e.to), &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(*again, fixtureText);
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

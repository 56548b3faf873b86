/*
 * Fixes the exact bytes the JSON writer produces and the strictness of the reader. The writer
 * tests compare whole outputs, so key order, spacing, escapes and number spelling all count. The
 * reader tests parse one object and ask for its fields by type: a value that doesn't fit raises
 * JsonDecodeError instead of being converted or replaced by a default.
 */
#include "platform/JsonReader.h"
#include "platform/JsonWriter.h"

#include <QJsonArray>
#include <QJsonObject>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace kelvarro;

TEST(JsonWriter, PrettyFormIsThePlatformEncoders)
{
    // The keys are given out of order on purpose. "Zulu" comes out first because upper-case
    // letters have lower byte values than lower-case ones.
    const QJsonObject object{
        {QStringLiteral("zeta"), QJsonArray{1, QStringLiteral("two")}},
        {QStringLiteral("alpha"), QJsonObject{{QStringLiteral("b"), true}, {QStringLiteral("a"), QJsonValue::Null}}},
        {QStringLiteral("empty"), QJsonArray{}},
        {QStringLiteral("none"), QJsonObject{}},
        {QStringLiteral("Zulu"), 2.5},
    };
    // The layout has a space on both sides of the colon, a blank line inside empty arrays and
    // objects, and no newline after the last brace.
    const QByteArray expected = "{\n"
                                "  \"Zulu\" : 2.5,\n"
                                "  \"alpha\" : {\n"
                                "    \"a\" : null,\n"
                                "    \"b\" : true\n"
                                "  },\n"
                                "  \"empty\" : [\n"
                                "\n"
                                "  ],\n"
                                "  \"none\" : {\n"
                                "\n"
                                "  },\n"
                                "  \"zeta\" : [\n"
                                "    1,\n"
                                "    \"two\"\n"
                                "  ]\n"
                                "}";
    EXPECT_EQ(prettyJson(object), expected);
    EXPECT_EQ(prettyJson(QJsonArray{}), QByteArray("[\n\n]"));
}

TEST(JsonWriter, CompactFormHasNoWhitespace)
{
    const QJsonObject object{
        {QStringLiteral("b"), QJsonArray{1, 2, QJsonObject{}}},
        {QStringLiteral("a"), QStringLiteral("x y")},
        {QStringLiteral("item10"), 0},
        {QStringLiteral("item2"), 0},
    };
    // "item10" stands before "item2" since keys are compared byte by byte, '1' before '2', and not
    // by the numbers in them.
    EXPECT_EQ(compactJson(object), QByteArray(R"({"a":"x y","b":[1,2,{}],"item10":0,"item2":0})"));
}

TEST(JsonWriter, EscapesLikeThePlatform)
{
    const std::pair<QString, const char*> cases[] = {
        {QStringLiteral("a/b"), R"("a\/b")"},
        {QStringLiteral("quote \" backslash \\"), R"("quote \" backslash \\")"},
        {QStringLiteral("\n\r\t\b\f"), R"("\n\r\t\b\f")"},
        {QString(QChar(0x01)) + QChar(0x1f) + QChar(0x7f), "\"\\u0001\\u001f\x7f\""},
        {QStringLiteral("Pixel · “Fotos” — 写真 🎞"), "\"Pixel · “Fotos” — 写真 🎞\""},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(compactJson(QJsonArray{text}), QByteArray("[") + json + "]") << qPrintable(text);
}

TEST(JsonWriter, NumbersInShortestRoundTripForm)
{
    // Plain digits are used from 0.0001 up to 9007199254740992, which is 2^53. The next double,
    // 9007199254740994, already takes an exponent, and so does 0.00001, with at least two exponent
    // digits. Negative zero keeps its sign.
    const std::pair<double, const char*> doubles[] = {
        {10.0, "10"},
        {250.0, "250"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {794394247.123, "794394247.123"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {9007199254740992.0, "9007199254740992"},
        {9007199254740994.0, "9.007199254740994e+15"},
        {1e16, "1e+16"},
        {1.2345e20, "1.2345e+20"},
        {1e300, "1e+300"},
        {5e-324, "5e-324"},
    };
    for (const auto& [value, text] : doubles)
        EXPECT_EQ(jsonNumberText(value), QByteArray(text)) << text;
    // JSON has no spelling for these values. They sit in an array inside an object, so the error
    // must also come from nested values.
    for (const double value : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN()})
        EXPECT_THROW(compactJson(QJsonObject{{QStringLiteral("a"), QJsonArray{value}}}), JsonEncodeError) << value;

    // Integers are exact to 64 bits, however large.
    EXPECT_EQ(compactJson(QJsonArray{qint64(9007199254740993), std::numeric_limits<qint64>::min(), qint64(0)}),
              QByteArray("[9007199254740993,-9223372036854775808,0]"));
}

TEST(JsonWriter, KeysSortByUtf8Bytes)
{
    // UTF-8 order differs from QString's UTF-16 order for the last two keys. U+FF5E starts with
    // byte EF and the emoji with F0, so the emoji comes last; in UTF-16 its surrogate D83D would
    // sort before FF5E.
    const QJsonObject object{
        {QStringLiteral("b"), 1},    {QStringLiteral("B"), 2},    {QStringLiteral("a10"), 3},
        {QStringLiteral("a9"), 4},   {QString::fromUtf8("é"), 5}, {QString::fromUtf8("😀"), 6},
        {QString(QChar(0xFF5E)), 7},
    };
    EXPECT_EQ(compactJson(object), QByteArray(R"({"B":2,"a10":3,"a9":4,"b":1,"é":5,"～":7,"😀":6})"));
}

TEST(JsonReader, TypedFieldsRejectWrongTypesAndNulls)
{
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Reading "i" as an
    // integer must keep it exact, while reading it as a number gives 9007199254740992. "w" shows
    // that 4.0 counts as an integer because it has no fraction.
    const QJsonObject object = parseJson(R"({"s":"x","n":null,"i":9007199254740993,"d":2.5,"w":4.0,
        "b":true,"u":"6f1c2a9e-0b3d-4e5f-8a7b-1c2d3e4f5a6b","list":["a","b"],"big":1e19})")
                                   .toObject();
    const JsonObjectReader in(object);
    EXPECT_EQ(in.string(QStringLiteral("s")), QStringLiteral("x"));
    EXPECT_EQ(in.integer(QStringLiteral("i")), qint64(9007199254740993));
    EXPECT_EQ(in.integer(QStringLiteral("w")), 4);
    EXPECT_DOUBLE_EQ(in.number(QStringLiteral("i")), 9007199254740992.0);
    EXPECT_TRUE(in.boolean(QStringLiteral("b")));
    EXPECT_EQ(in.stringList(QStringLiteral("list")), QStringList({QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(in.optionalString(QStringLiteral("n")), std::nullopt);
    EXPECT_EQ(in.optionalString(QStringLiteral("absent")), std::nullopt);

    // The calls are wrapped in lambdas so that each one runs, and throws, inside EXPECT_THROW
    // below. An optional field may be null or absent, but a value of the wrong type still fails.
    // 1e19 is a whole number, yet above the 64-bit maximum of about 9.22e18. "list" is a proper
    // array whose elements are not integers.
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"missing", [&] { in.string(QStringLiteral("absent")); }},
        {"null", [&] { in.string(QStringLiteral("n")); }},
        {"number as text", [&] { in.string(QStringLiteral("d")); }},
        {"fraction as integer", [&] { in.integer(QStringLiteral("d")); }},
        {"beyond 64 bits", [&] { in.integer(QStringLiteral("big")); }},
        {"text as Boolean", [&] { in.boolean(QStringLiteral("s")); }},
        {"text as UUID", [&] { in.uuid(QStringLiteral("s")); }},
        {"optional of the wrong type", [&] { in.optionalBoolean(QStringLiteral("s")); }},
        {"array of the wrong type", [&] { in.integerList(QStringLiteral("list")); }},
        {"not an object", [&] { JsonObjectReader(QJsonValue(QJsonArray{})); }},
        {"syntax", [&] { parseJson("{\"a\":"); }},
    };
    for (const auto& [label, failure] : failures)
        EXPECT_THROW(failure(), JsonDecodeError) << label;
    EXPECT_EQ(in.uuid(QStringLiteral("u")).toString(QUuid::WithoutBraces),
              QStringLiteral("6f1c2a9e-0b3d-4e5f-8a7b-1c2d3e4f5a6b"));
}

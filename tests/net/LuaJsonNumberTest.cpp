// The JSON writer's own number text against the C library's "%g", which it stands in for.
#include "net/LuaJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

// The reference text. "%g" keeps six significant digits and drops trailing zeros, so the longest
// result is about a dozen characters, and the returned length is always the full text.
std::string ByPrintf(double number) {
    char text[64];
    const int length = std::snprintf(text, sizeof(text), "%g", number);
    return std::string(text, size_t(length));
}

// The writer's text: its own when it takes the number, else the library's, as LuaJsonWriter does.
std::string ByWriter(double number, bool& own) {
    char text[kFixedNumberBytes];
    // A length of 0 means the number was declined, and the text is then left unread.
    const size_t length = FormatFixedNumber(number, text);
    own = length != 0;
    return own ? std::string(text, length) : ByPrintf(number);
}

// For a number the writer declines, both sides are the same snprintf text, so the comparison only
// tells something about numbers it takes. Which ones it takes is held by mbOwn in the edge cases.
void ExpectSameAsPrintf(double number) {
    bool own = false;
    EXPECT_EQ(ByWriter(number, own), ByPrintf(number)) << "number " << std::hexfloat << number;
}

TEST(LuaJsonNumberTest, FixedTextMatchesPrintfOnEdges) {
    struct Case {
        double mNumber;
        bool mbOwn; // whether the writer formats it itself
    };
    // The limits sit in pairs: 999999 is taken, but 1e6 is not, as "%g" writes it "1e+06"; 0.0001
    // is taken, but 0.0000999 is not. More than six significant digits are declined too, as in
    // 123456.7. So is 0.7f, which widens to about 0.699999988 although "%g" prints 0.7.
    const Case kCases[] = {
        {0.0, true},       {-0.0, true},       {1.0, true},         {-1.0, true},       {0.5, true},
        {500.5, true},     {999999.0, true},   {1e6, false},        {999999.5, false},  {123456.7, false},
        {0.0001, true},    {0.00012345, true}, {0.000123456, true}, {0.0000999, false}, {1e-5, false},
        {0.1, true},       {6553.25, true},    {2.675, true},       {1.0 / 3.0, false}, {100.0, true},
        {-0.00042, true},  {3.14159, true},    {3.141592, false},   {1e300, false},     {5e-324, false},
        {65535.25, false}, {0.7f, false},      {16777216.0, false}, {42.0f, true},      {-123.456, true},
    };
    for (const Case& c : kCases) {
        bool own = false;
        EXPECT_EQ(ByWriter(c.mNumber, own), ByPrintf(c.mNumber)) << std::hexfloat << c.mNumber;
        EXPECT_EQ(own, c.mbOwn) << std::hexfloat << c.mNumber;
    }
}

TEST(LuaJsonNumberTest, FixedTextMatchesPrintfOverDecimalsAndFloats) {
    // Every short decimal the fixed text covers, at every place of the point.
    for (int32_t places = 0; places <= 9; ++places) {
        const double scale = std::pow(10.0, places);
        // Digits run 1, 998, 1995 up to 999992, never more than six. At nine places the first
        // gives 1e-9, which needs an exponent, and the last 0.000999992, which does not.
        for (int32_t digits = 1; digits < 1000000; digits += 997) {
            ExpectSameAsPrintf(digits / scale);
            ExpectSameAsPrintf(-digits / scale);
            ExpectSameAsPrintf(double(float(digits / scale)));
        }
    }
    // Numbers of any bits, as a script's floats and as doubles.
    std::mt19937_64 random(11u);
    // Picking the exponent evenly spreads the magnitudes from 1e-6 to 1e7, past both ends of the
    // range "%g" writes without an exponent.
    std::uniform_real_distribution<double> exponent(-6.0, 7.0);
    for (int32_t i = 0; i < 200000; ++i) {
        const double number = std::pow(10.0, exponent(random)) * ((random() & 1) ? 1.0 : -1.0);
        ExpectSameAsPrintf(number);
        ExpectSameAsPrintf(double(float(number)));
        // Three decimals make many numbers short enough to be taken. A tiny negative one rounds to
        // -0, whose sign the text has to keep.
        ExpectSameAsPrintf(std::round(number * 1000.0) / 1000.0);
    }
}

TEST(LuaJsonNumberTest, ShortDecimalsReadAsStrtodReadsThem) {
    struct Case {
        const char* mpText;
        bool mbOwn; // whether the reader converts it itself
    };
    // The reader takes up to 15 digits, counting leading zeros, and no exponent: 0.00000000000001
    // has 15 digits and passes, one more zero makes 16. Integers that long and the powers of ten
    // below them are exact doubles, whereas 9007199254740993 is 2^53 + 1 and is not.
    const Case kCases[] = {
        {"0", true},
        {"-0", true},
        {"7", true},
        {"500.5", true},
        {"-12.25", true},
        {"0.1", true},
        {"0.3", true},
        {"2.675", true},
        {"123456789012345", true},
        {"1234567890123456", false},
        {"0.000000000000001", false},
        {"0.00000000000001", true},
        {"9007199254740993", false},
        {"1e5", false},
        {"1.5E-3", false},
        {"12.5e+2", false},
        {"999999999999999.9", false},
        {"3.141592653589793", false},
        {"0.30000000000000004", false},
    };
    for (const Case& c : kCases) {
        double number = 0.0;
        const bool own = ParseShortDecimal(c.mpText, std::strlen(c.mpText), number);
        EXPECT_EQ(own, c.mbOwn) << c.mpText;
        if (own) {
            const double expected = std::strtod(c.mpText, nullptr);
            EXPECT_EQ(number, expected) << c.mpText;
            // 0.0 equals -0.0, so the sign of "-0" needs its own check.
            EXPECT_EQ(std::signbit(number), std::signbit(expected)) << c.mpText;
        }
    }
    // Random decimals of up to 15 digits, the point anywhere.
    std::mt19937_64 random(5u);
    for (int32_t i = 0; i < 300000; ++i) {
        const int32_t digits = 1 + int32_t(random() % 15);
        std::string text = (random() & 1) ? "-" : "";
        std::string body;
        for (int32_t d = 0; d < digits; ++d)
            body.push_back(char('0' + random() % 10));
        // Point 0 means no point at all; otherwise a digit stands on both sides, so "012" with
        // point 1 becomes "0.12". Leading zeros such as "00.7" also occur, and the reader has to
        // take them.
        const size_t point = size_t(random() % size_t(digits));
        if (point > 0)
            body.insert(point, ".");
        text += body;
        double number = 0.0;
        ASSERT_TRUE(ParseShortDecimal(text.data(), text.size(), number)) << text;
        EXPECT_EQ(number, std::strtod(text.c_str(), nullptr)) << text;
    }
}

} // namespace

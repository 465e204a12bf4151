// Acting-command numbers under a process locale whose decimal mark is a comma: the German locale
// that the build makes with localedef (CTest points LOCPATH at it). No engine: no word is an actor,
// an agent or a palette class here.
#include "chore/ActingCommand.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

class ActingCommandLocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        mSaved = std::setlocale(LC_NUMERIC, nullptr);
        const char* path = std::getenv("LOCPATH");
        ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
            << "no de_DE.UTF-8 locale under LOCPATH=" << (path ? path : "(unset)");
        ASSERT_EQ(std::strtod("2,5", nullptr), 2.5); // the process reads a comma now
    }
    void TearDown() override { std::setlocale(LC_NUMERIC, mSaved.c_str()); }

    std::string mSaved;
};

TEST_F(ActingCommandLocaleTest, DecimalPointWhateverTheLocale) {
    const struct {
        const char* mText;
        float mLength;
    } cases[] = {{"s 2.5", 2.5f}, {"s 0.5", 0.5f}, {"s 1e-3", 0.001f}};
    for (const auto& row : cases) {
        const ActingCommand command{String(row.mText), String()};
        EXPECT_TRUE(command.mbValid) << row.mText;
        EXPECT_EQ(command.mKind, ActingCommand::eKindSilent) << row.mText;
        float length = 0.0f;
        EXPECT_TRUE(command.GetFloat(String("linelength"), length)) << row.mText;
        EXPECT_FLOAT_EQ(length, row.mLength) << row.mText;
    }
    // A comma separates words, so "2,5" is two numbers: the first is the length.
    const ActingCommand comma{String("s 2,5"), String()};
    float length = 0.0f;
    EXPECT_TRUE(comma.GetFloat(String("linelength"), length));
    EXPECT_FLOAT_EQ(length, 2.0f);
    EXPECT_FLOAT_EQ(ReadActingFloat(String("2,5")), 2.0f);
}

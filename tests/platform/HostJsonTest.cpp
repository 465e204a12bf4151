/*
 * Checks the host JSON value type, its parser and writer, and the file functions built on them.
 * Parsing is tried on good, damaged and too deeply nested text, where success and failure differ
 * in the return value, the error text and the resulting kind. Documents built in memory are
 * written, parsed and written again, and the two texts must match. The file test works in a
 * temporary folder and covers permissions, replacement, the size limit and paths that cannot be
 * read or written.
 */
#include "platform/host/HostJson.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool ParsesHostJsonText(const std::string& text, HostJsonValue& value, std::string& error) {
    return ParseHostJson(text.data(), text.size(), value, error);
}

TEST(HostJsonTest, ReadsEveryKindAndWrongKindsReadAsMissing) {
    HostJsonValue doc;
    std::string error;
    ASSERT_TRUE(ParsesHostJsonText(R"( {"n": 0.75, "s": "a\"b\u00e9", "b": true, "z": null,
                                        "a": [1, "two"], "o": {"k": -3}, "n": 9} )",
                                   doc, error))
        << error;
    double number = 0.0;
    std::string text;
    bool flag = false;
    ASSERT_NE(doc.Find("n"), nullptr);
    EXPECT_TRUE(doc.Find("n")->GetNumber(number));
    EXPECT_EQ(number, 0.75) << "a repeated name: the first one is found";
    EXPECT_TRUE(doc.Find("s")->GetText(text));
    EXPECT_EQ(text, "a\"b\xc3\xa9");
    EXPECT_TRUE(doc.Find("b")->GetBool(flag));
    EXPECT_TRUE(flag);
    EXPECT_EQ(doc.Find("z")->GetKind(), HostJsonValue::eNull);
    EXPECT_EQ(doc.Find("a")->GetItems().size(), 2u);
    EXPECT_TRUE(doc.Find("o")->Find("k")->GetNumber(number));
    EXPECT_EQ(number, -3.0);
    // Wrong kinds: false and the output untouched.
    number = 5.0;
    EXPECT_FALSE(doc.Find("s")->GetNumber(number));
    EXPECT_EQ(number, 5.0);
    EXPECT_FALSE(doc.Find("n")->GetText(text));
    // Find on an array gives null instead of failing, so a lookup on the wrong kind looks the same
    // as an absent name.
    EXPECT_EQ(doc.Find("a")->Find("k"), nullptr);
    EXPECT_EQ(doc.Find("missing"), nullptr);
}

TEST(HostJsonTest, DamagedTextIsRefusedWithAReason) {
    // 1e999 and -1e400 are well-formed numbers but too large for a double, and they are refused
    // rather than turned into infinity. The byte 0xFF can never occur in UTF-8. Single quotes, a
    // trailing comma and a comment are refused too, so the parser stays strict.
    const std::string kDamaged[] = {"",         "   ",      "{",    "{\"a\": }", "[1, 2] 3", "{\"a\": 1e999}",
                                    "[-1e400]", "{'a': 1}", "[1,]", "\"\xff\"",  "nul",      "// c\n1"};
    for (const std::string& text : kDamaged) {
        // Starting as an object makes the kind check below meaningful: a failed parse has to reset
        // the value to null, not leave the old content.
        HostJsonValue doc = HostJsonValue::Object();
        std::string error;
        EXPECT_FALSE(ParsesHostJsonText(text, doc, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        EXPECT_EQ(doc.GetKind(), HostJsonValue::eNull) << text;
    }
}

TEST(HostJsonTest, NestingIsBoundedAtSixtyFourLevels) {
    HostJsonValue doc;
    std::string error;
    EXPECT_TRUE(ParsesHostJsonText(std::string(64, '[') + std::string(64, ']'), doc, error)) << error;
    EXPECT_FALSE(ParsesHostJsonText(std::string(65, '[') + std::string(65, ']'), doc, error));
    EXPECT_NE(error.find("64"), std::string::npos) << error;
    // Unclosed brackets in this number would exhaust the stack of a parser that recursed without a
    // bound; the depth limit has to stop it first.
    EXPECT_FALSE(ParsesHostJsonText(std::string(100000, '['), doc, error));
}

TEST(HostJsonTest, WrittenTextReadsBackTheSame) {
    HostJsonValue doc = HostJsonValue::Object();
    doc.Set("scale", HostJsonValue::Number(0.1));
    doc.Set("count", HostJsonValue::Number(3));
    // The explicit length 5 covers q, the quote, the backslash, the newline and 0x01. The appended
    // NUL makes six bytes, which shows that text is not cut at a terminator.
    doc.Set("text", HostJsonValue::Text(std::string("q\"\\\n\x01", 5) + std::string(1, '\0')));
    doc.Set("bad", HostJsonValue::Text("\xff\xfe ok"));
    // JSON has no way to write infinity, so the writer puts 0 in its place, as the last check
    // confirms.
    doc.Set("inf", HostJsonValue::Number(1.0 / 0.0));
    HostJsonValue list = HostJsonValue::Array();
    list.Append(HostJsonValue::Bool(false));
    list.Append(HostJsonValue());
    doc.Set("list", list);
    doc.Set("count", HostJsonValue::Number(4));
    EXPECT_TRUE(doc.Remove("scale"));
    EXPECT_FALSE(doc.Remove("scale"));
    const std::string text = WriteHostJson(doc);
    // The first "count" in the text must already carry the value 4, so setting a name again
    // replaces the old value instead of adding a second member behind it.
    EXPECT_EQ(text.find("\"count\":4"), text.find("\"count\"")) << text;
    HostJsonValue back;
    std::string error;
    ASSERT_TRUE(ParsesHostJsonText(text, back, error)) << error << text;
    // Equal text after a second round also shows that the members keep their order.
    EXPECT_EQ(WriteHostJson(back), text);
    std::string value;
    EXPECT_TRUE(back.Find("text")->GetText(value));
    EXPECT_EQ(value, std::string("q\"\\\n\x01", 5) + std::string(1, '\0'));
    EXPECT_TRUE(back.Find("bad")->GetText(value));
    EXPECT_EQ(value, "?? ok") << "bytes that are not UTF-8 are replaced";
    double number = -1.0;
    EXPECT_TRUE(back.Find("inf")->GetNumber(number));
    EXPECT_EQ(number, 0.0);
}

TEST(HostJsonTest, FilesAreReadBoundedAndWrittenThroughATemporaryFile) {
    TempTree tree;
    HostJsonValue doc;
    std::string error;
    EXPECT_FALSE(ReadHostJsonFile(tree.Path("none.json"), doc, error));
    EXPECT_EQ(error, "missing");

    HostJsonValue first = HostJsonValue::Object();
    first.Set("a", HostJsonValue::Number(1));
    ASSERT_TRUE(WriteHostJsonFile(tree.Path("d.json"), first));
    // Mode 0600 lets only the owner read and write the file.
    EXPECT_EQ(tree.Mode("d.json"), 0600u);
    EXPECT_EQ(tree.ReadFile("d.json"), "{\"a\":1}");
    first.Set("a", HostJsonValue::Number(2));
    // The second write goes over an existing file, so replacement is covered as well as creation.
    ASSERT_TRUE(WriteHostJsonFile(tree.Path("d.json"), first));
    ASSERT_TRUE(ReadHostJsonFile(tree.Path("d.json"), doc, error)) << error;
    EXPECT_EQ(WriteHostJson(doc), "{\"a\":2}");
    EXPECT_EQ(tree.List(), std::vector<std::string>{"d.json"}) << "no temporary file is left";

    // The parent folder does not exist, and the writer reports failure.
    EXPECT_FALSE(WriteHostJsonFile(tree.Path("no/such/d.json"), first));
    // The file is two bytes over the limit and is otherwise a valid empty array, so only its size
    // can be the reason for refusal.
    tree.WriteFile("big.json", "[" + std::string(kHostJsonMaxFileSize, ' ') + "]");
    EXPECT_FALSE(ReadHostJsonFile(tree.Path("big.json"), doc, error));
    tree.MakeFolder("folder.json");
    EXPECT_FALSE(ReadHostJsonFile(tree.Path("folder.json"), doc, error));
}

} // namespace

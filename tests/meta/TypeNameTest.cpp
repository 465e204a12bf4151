#include "meta/TypeName.h"

#include "core/String.h"
#include "core/Symbol.h"

#include <gtest/gtest.h>

#include <string>

namespace {

template <class K, class V, class C = std::less<K>>
struct MapStandIn {};
struct PhonemeTableStandIn {
    struct PhonemeEntry {};
};

// Copies the result into a std::string, which compares by content and prints readably when a check
// fails.
std::string Canonical(const char* name) { return std::string(CleanTypeName(name).c_str()); }

} // namespace

template <class K, class V, class C>
struct TypeName<MapStandIn<K, V, C>> {
    // All three arguments are passed on, the defaulted C included, so the name is the same whether
    // or not the code spells out the comparison.
    static const char* Get() { return ComposeTemplateTypeName<MapStandIn<K, V, C>, K, V, C>("Map"); }
};
QV_TYPE_NAME(PhonemeTableStandIn::PhonemeEntry, "PhonemeTable::PhonemeEntry");

TEST(TypeNameTest, ScalarAndStringCanonicalNames) {
    // char and signed char share the canonical name "char", so the name alone cannot tell them
    // apart; unsigned char keeps its own.
    struct Case {
        const char* mpName;
        const char* mpCanonical;
    } cases[] = {
        {TypeName<int>::Get(), "int"},
        {TypeName<unsigned int>::Get(), "unsignedint"},
        {TypeName<long long>::Get(), "__int64"},
        {TypeName<unsigned long long>::Get(), "unsigned__int64"},
        {TypeName<String>::Get(), "String"},
        {TypeName<char>::Get(), "char"},
        {TypeName<signed char>::Get(), "char"},
        {TypeName<unsigned char>::Get(), "unsignedchar"},
        {TypeName<unsigned short>::Get(), "unsignedshort"},
        {TypeName<bool>::Get(), "bool"},
        {TypeName<float>::Get(), "float"},
        {TypeName<double>::Get(), "double"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Canonical(c.mpName), c.mpCanonical) << c.mpName;
}

TEST(TypeNameTest, TemplatesSpellOutDefaultedArguments) {
    EXPECT_EQ(Canonical(TypeName<MapStandIn<String, String>>::Get()), "Map<String,String,less<String>>");
    EXPECT_EQ(Canonical(TypeName<MapStandIn<String, int>>::Get()), "Map<String,int,less<String>>");
    EXPECT_EQ(Canonical(TypeName<MapStandIn<Symbol, PhonemeTableStandIn::PhonemeEntry>>::Get()),
              "Map<Symbol,PhonemeTable::PhonemeEntry,less<Symbol>>");
    // Each level carries the comparison of its own key: less<unsignedint> inside, less<String>
    // outside.
    EXPECT_EQ(Canonical(TypeName<MapStandIn<String, MapStandIn<unsigned int, float>>>::Get()),
              "Map<String,Map<unsignedint,float,less<unsignedint>>,less<String>>");
    // The const is written after the type it applies to, and with the blanks gone "int const *"
    // becomes "intconst*".
    EXPECT_EQ(Canonical(TypeName<const int*>::Get()), "intconst*");
    // Values are wrapped in types so they can pass as type arguments; the wrapper prints as the
    // bare value, also inside less<>.
    EXPECT_EQ(Canonical(TypeName<MapStandIn<TypeNameInteger<-3>, TypeNameBool<true>>>::Get()), "Map<-3,true,less<-3>>");
}

TEST(TypeNameTest, CleanTypeNameRemovesKeywordsAndBlanks) {
    struct Case {
        const char* mpIn;
        const char* mpOut;
    } cases[] = {
        {"class Foo", "Foo"},
        {"struct PhonemeTable::PhonemeEntry", "PhonemeTable::PhonemeEntry"},
        {"Map<class String,int,struct std::less<class String> >", "Map<String,int,less<String>>"},
        {"std::basic_string<char>", "basic_string<char>"},
        {"unsigned __int64", "unsigned__int64"},
        {"  ", ""},
        {"", ""},
        {"class", "class"}, // no blank after it: not the keyword
        {"classy Foo", "classyFoo"},
        {"Subclass Foo", "SubFoo"}, // every occurrence goes, as the rule says
    };
    for (const Case& c : cases)
        EXPECT_EQ(Canonical(c.mpIn), c.mpOut) << c.mpIn;
    // A null name is treated like an empty one.
    EXPECT_EQ(Canonical(nullptr), "");
}

TEST(TypeNameTest, UpdateLegacyTypeNameReplacesFirstOccurrenceOfEach) {
    // Each rename is applied once at most, so in a name with two textures the second keeps its old
    // spelling. The vertex-buffer sample also gains the allocator argument that old names lack.
    struct Case {
        const char* mpIn;
        const char* mpOut;
    } cases[] = {
        {"Handle<D3DTexture>", "Handle<K3Texture>"},
        {"D3DTexture,D3DTexture", "K3Texture,D3DTexture"},
        {"D3DIndexBuffer", "K3IndexBuffer"},
        {"D3DPixelShader", "K3PixelShader"},
        {"K3VertexBufferSample<K3PositionSampleData>", "K3VertexBufferSample<K3PositionSampleData,K3HeapAllocator>"},
        // The vertex-buffer rename runs first, so the sample rename then applies too.
        {"D3DVertexBufferSample<K3NormalSampleData>", "K3VertexBufferSample<K3NormalSampleData,K3HeapAllocator>"},
        {"Scene", "Scene"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(std::string(UpdateLegacyTypeName(c.mpIn).c_str()), c.mpOut) << c.mpIn;
}

TEST(TypeNameTest, AnyLengthIsSafe) {
    std::string huge;
    for (int i = 0; i < 20000; ++i)
        huge += "class D3DTexture ";
    String cleaned = CleanTypeName(huge.c_str());
    // Each 17-character piece loses "class " and the trailing blank, 7 characters, and leaves the
    // 10 of "D3DTexture": 200000 in all.
    EXPECT_EQ(cleaned.size(), 20000u * 10u);
    String updated = UpdateLegacyTypeName(huge.c_str());
    EXPECT_EQ(updated.size(), huge.size() - 1); // one "D3D" became "K3"
    // Where char is signed, 0xFF is a negative value; it must still count as an ordinary
    // character, so all 5000 bytes stay.
    std::string bytes(5000, '\xff');
    EXPECT_EQ(CleanTypeName(bytes.c_str()).size(), 5000u);
}

/*
 * Checks an incremental MD5 class against known digests and against OpenSSL, and checks its hex
 * output for buffers of many sizes. A digest is made by Init, then Update calls with pieces of any
 * length, then Final into 16 bytes. Transform can feed whole blocks directly between Init and
 * Update.
 */
#include "core/MD5.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string HexOf(const void* bytes, size_t length) {
    class MD5 md5; // "class": OpenSSL declares a function MD5
    md5.Init();
    md5.Update(bytes, length);
    uint8_t digest[16];
    md5.Final(digest);
    // 16 digest bytes make 32 hex digits, and the extra byte holds the terminator that the
    // conversion to std::string relies on.
    char hex[33];
    MD5::ToHex(digest, hex, sizeof(hex));
    return hex;
}

TEST(MD5Test, RfcSuite) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // The longer texts matter for padding: 62 bytes leave no space in the first 64-byte block for
    // the marker and length, and 80 bytes already fill more than one block.
    for (const Case& c : cases)
        EXPECT_EQ(HexOf(c.text, std::strlen(c.text)), c.hex) << '"' << c.text << '"';
}

TEST(MD5Test, MatchesOpenSslOnRandomPieces) {
    std::mt19937 rng(5);
    std::vector<uint8_t> data(20000);
    for (uint8_t& b : data)
        b = uint8_t(rng());
    for (int round = 0; round < 200; ++round) {
        // Start offsets from 0 to 7 make Update read from unaligned addresses as well. Lengths
        // stay at or below 19991, so offset plus length stays inside the 20000 bytes.
        size_t offset = rng() % 8;
        size_t length = round < 130 ? round : rng() % (data.size() - 8); // every padding case, then large
        class MD5 md5;                                                   // "class": OpenSSL declares a function MD5
        md5.Init();
        size_t at = 0;
        while (at < length) {
            // A piece can be 0 bytes long, so empty updates are covered too; the loop then simply
            // draws again.
            size_t n = std::min<size_t>(rng() % 200, length - at);
            md5.Update(data.data() + offset + at, n);
            at += n;
        }
        uint8_t ours[16], theirs[16];
        md5.Final(ours);
        ::MD5(data.data() + offset, length, theirs);
        ASSERT_EQ(0, std::memcmp(ours, theirs, 16)) << "length " << length;
    }
}

TEST(MD5Test, TransformCountsWholeBlocks) {
    std::vector<uint8_t> data(64 * 3 + 10, 0x5A);
    class MD5 md5; // "class": OpenSSL declares a function MD5
    md5.Init();
    md5.Transform(data.data(), 64 * 3 + 10); // the 10-byte tail is ignored
    // Transform has counted 192 bytes. Feeding the tail again through Update brings the total to
    // 202, which the final padding must encode to match OpenSSL.
    md5.Update(data.data() + 64 * 3, 10);
    uint8_t ours[16], theirs[16];
    md5.Final(ours);
    ::MD5(data.data(), data.size(), theirs);
    EXPECT_EQ(0, std::memcmp(ours, theirs, 16));
}

TEST(MD5Test, ToHexFitsTheBuffer) {
    uint8_t digest[16];
    // Byte i has high digit i and low digit 15 - i, giving 0f, 1e, up to f0, so swapped digits or
    // bytes would show.
    for (int i = 0; i < 16; ++i)
        digest[i] = uint8_t(0x10 * i + 0xF - i);
    const std::string all = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    struct Case {
        size_t size;
        std::string expected; // what lands in the buffer; '#' marks untouched bytes
    } cases[] = {
        {40, all + std::string(1, '\0') + "#######"},
        {33, all + std::string(1, '\0')},
        {32, all},
        {5, "0f1e" + std::string(1, '\0')},
        {4, "0f1e"},
        {3, "0f" + std::string(1, '\0')},
        {1, "#"},
        {0, ""},
    };
    for (const Case& c : cases) {
        std::string buffer(c.size, '#');
        MD5::ToHex(digest, buffer.data(), c.size);
        EXPECT_EQ(buffer, c.expected) << "size " << c.size;
    }
}

} // namespace

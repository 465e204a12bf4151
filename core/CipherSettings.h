#pragma once

// Settings of the engine's enciphered data formats. They keep game data from casual eyes only: the values
// ship with every copy of the game, so they are obfuscation, never protection. Changing any of them makes
// existing data unreadable.

// The block cipher's key. Empty: the cipher runs on its published initial tables unchanged.
inline constexpr char kCipherKey[] = "";

// The serialisation stream's block transform (MetaStream). Transformed bytes are cut into blocks of
// mBlockSize bytes counted from the first byte after the stream header; block k is enciphered when k
// is divisible by mCipherEvery, else kept plain when divisible by mPlainEvery, else inverted; a short
// last block stays plain. Each transformed stream variant names one set.
struct MetaStreamTransformSettings {
    unsigned mBlockSize;   // a multiple of 8
    unsigned mCipherEvery; // N
    unsigned mPlainEvery;  // M
};
inline constexpr MetaStreamTransformSettings kMetaStreamTransformA = {256, 48, 5};
inline constexpr MetaStreamTransformSettings kMetaStreamTransformB = {512, 64, 7};
inline constexpr MetaStreamTransformSettings kMetaStreamTransformC = {384, 40, 9};
inline constexpr unsigned kMetaStreamMaxTransformBlock = 512;

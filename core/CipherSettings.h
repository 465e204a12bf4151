#pragma once

// Settings of the engine's enciphered data formats. They keep game data from casual eyes only: the values
// ship with every copy of the game, so they are obfuscation, never protection. Changing any of them makes
// existing data unreadable.

// The block cipher's key. Empty: the cipher runs on its published initial tables unchanged.
inline constexpr char kCipherKey[] = "";

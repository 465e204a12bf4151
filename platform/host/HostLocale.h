#pragma once
// The user's language and country as the locale variables give them: LC_ALL, else LC_MESSAGES, else
// LANG (the first one set and not empty), without its ".codeset" or "@modifier" part. "C", "POSIX"
// and no variable at all mean "en". Tests inject a text in place of the variables.
#include "core/String.h"

#include <cstddef>

// The first preferred language ("pt_BR", "fr", …), at most size − 1 bytes and a terminating zero
// (nothing written when size is 0).
void HostGetPreferredLanguage(char* buffer, size_t size);
String HostGetPreferredLanguageText();
// The two letters after the '_' of the same text, upper case; empty when it names no country.
String HostGetCountryCode();

// A locale text used in place of the variables (null: the variables again). Tests only.
void SetHostLocaleOverrideForTests(const char* locale);

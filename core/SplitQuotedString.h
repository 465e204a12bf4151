#pragma once
#include "core/ContainersFwd.h"

class String;

// Cuts the text into words and appends them to the array (which is not emptied first). Words are
// separated by any byte of the separator set; null means space, tab, line feed and carriage return.
// A word that starts with a double quote or an apostrophe runs to the next such quote and may hold
// separators; every word is trimmed of whitespace. An empty quoted word is kept after double quotes
// and dropped after apostrophes; an unclosed quote keeps the rest of the text, quote included.
void SplitQuotedString(const String& text, DCArray<String>& words, const String* separators = nullptr);

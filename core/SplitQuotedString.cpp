/*
 * Scans the text once from left to right: skip separators, look at the first byte of the word,
 * then cut at the matching quote or at the next separator. AppendTrimmed then decides whether the
 * piece is kept.
 */
#include "core/SplitQuotedString.h"

#include "core/DCArray.h"
#include "core/String.h"

#include <string_view>

namespace {

const String& DefaultSeparators() {
    static const String sSeparators(" \t\n\r");
    return sSeparators;
}

void AppendTrimmed(DCArray<String>& words, std::string_view piece, bool keepEmpty) {
    String word(piece);
    // Trimming comes before the test, so a piece of nothing but whitespace counts as empty.
    word.TrimWhitespace();
    if (keepEmpty || !word.empty())
        words.Add(std::move(word));
}

} // namespace

void SplitQuotedString(const String& text, DCArray<String>& words, const String* separators) {
    const std::string_view all(text);
    const std::string_view set(separators ? *separators : DefaultSeparators());
    const size_t n = all.size();
    size_t f = 0;
    while (f < n) {
        while (f < n && set.find(all[f]) != std::string_view::npos)
            ++f;
        if (f >= n)
            return;
        const size_t k = f;
        const char quote = all[k];
        if (quote == '"' || quote == '\'') {
            size_t o = all.find(quote, k + 1);
            if (o == std::string_view::npos) {
                AppendTrimmed(words, all.substr(k), false);
                return;
            }
            // For the text a "b c" d, k = 2 and o = 6 give the piece b c, and the scan resumes at
            // 7, just past the closing quote.
            AppendTrimmed(words, all.substr(k + 1, o - k - 1), quote == '"');
            f = o + 1;
            continue;
        }
        // Byte k is known not to be a separator. Quotes further inside the word get no special
        // treatment.
        size_t j = all.find_first_of(set, k + 1);
        if (set.empty() || j == std::string_view::npos) {
            AppendTrimmed(words, all.substr(k), false);
            return;
        }
        AppendTrimmed(words, all.substr(k, j - k), false);
        f = j + 1;
    }
}

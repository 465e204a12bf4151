/*
 * Each query works the text out afresh through LocaleText, from the override or the environment,
 * so a changed variable or override shows at the next call. The language queries return that text
 * whole, and the country query takes its two letters from the same text.
 */
#include "platform/host/HostLocale.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

bool sbOverride = false;
std::string sOverride;

std::string LocaleText() {
    std::string text;
    if (sbOverride) {
        text = sOverride;
    } else {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* value = std::getenv(variable);
            if (value && value[0]) {
                text = value;
                break;
            }
        }
    }
    // "pt_BR.UTF-8" becomes "pt_BR"; whichever of the two marks comes first ends the text.
    const size_t cut = text.find_first_of(".@");
    if (cut != std::string::npos)
        text.resize(cut);
    // Tested after the cut, so "C.UTF-8" also gives "en", as does an empty override.
    if (text.empty() || text == "C" || text == "POSIX")
        text = "en";
    return text;
}

} // namespace

void HostGetPreferredLanguage(char* buffer, size_t size) {
    if (!buffer || size == 0)
        return;
    const std::string text = LocaleText();
    const size_t length = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), length);
    buffer[length] = '\0';
}

String HostGetPreferredLanguageText() { return String(LocaleText().c_str()); }

String HostGetCountryCode() {
    const std::string text = LocaleText();
    const size_t underscore = text.find('_');
    // Two bytes must follow the underscore: "pt_B" has size 4, below 2 + 3, and names no country.
    if (underscore == std::string::npos || text.size() < underscore + 3)
        return String();
    // The casts matter because toupper and isalpha are undefined for negative char values.
    const char country[3] = {char(std::toupper(static_cast<unsigned char>(text[underscore + 1]))),
                             char(std::toupper(static_cast<unsigned char>(text[underscore + 2]))), '\0'};
    if (!std::isalpha(static_cast<unsigned char>(country[0])) || !std::isalpha(static_cast<unsigned char>(country[1])))
        return String();
    return String(country);
}

void SetHostLocaleOverrideForTests(const char* locale) {
    sbOverride = locale != nullptr;
    sOverride = locale ? locale : "";
}

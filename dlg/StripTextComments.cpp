/*
 * Cuts square-bracketed spans, then braced ones, and trims the ends last.
 */
#include "dlg/StripTextComments.h"

#include "core/String.h"

String& StripTextComments(String& text) {
    text.RemoveBracketedText(String("["), String("]"), true);
    text.RemoveBracketedText(String("{"), String("}"), true);
    return text.TrimWhitespace();
}

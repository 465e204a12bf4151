#pragma once
class String;

// Removes the director's comments from a display text, in place, and returns it: every "[" to "]"
// span, then every "{" to "}" span (the spaces around a span collapse to one, two after a full
// stop; String::RemoveBracketedText), then spaces, tabs and line breaks at both ends.
String& StripTextComments(String& text);

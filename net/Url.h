#pragma once
// What the networking code reads from a URL's text: its scheme, origin and host. Shared by the HTTP
// client and the cloud settings, which must agree on what a URL names: the settings then need nothing
// of the client, which reads them.
#include "core/String.h"

// Whether a URL's scheme is http or https (any case).
bool IsHttpUrl(const String& url);
// "scheme://host[:port]" of an http(s) URL, lower-cased; "" for anything else.
String GetUrlOrigin(const String& url);
// The host part of "scheme://[user@]host[:port]/...", as written (brackets kept for IPv6 literals);
// "" when there is none.
String GetUrlHost(const String& url);

#pragma once
// The name rule of the cloud file systems: a file-system name from a script and a file name from a
// manifest are each one path component of 1 to 255 bytes, without '/', '\', ':' or a control byte
// (below 0x20, NUL included, or 0x7F), neither "." nor "..", and not beginning as the temporary files
// of a replaced file do (".qvtmp.": a start deletes those). Nothing a script or the service sends can
// then point outside the SyncFs root, nor put line breaks or terminal escapes in a name.
#include "core/String.h"

namespace SyncFs {

constexpr size_t kMaxNameBytes = 255;

bool IsValidName(const String& name);
// 32 hexadecimal digits, either case (an upper-case digest downloads, then never matches).
bool IsMd5Text(const String& text);
// Every byte outside A-Z, a-z, 0-9 and "-._~" as %XX, for a name inside a URL's path.
String PercentEncode(const String& text);

} // namespace SyncFs

#pragma once
// The spoken lines of an exchange node: each an id and the proxy naming its text, speaker and voice
// in the language databases. A collection owns its lines, keyed by the id the exchange's entries
// use (the line's own id is carried along, not consulted). Lines exist only as loaded or built
// data. Stored form: the default member forms (the id base, then the proxy; the generator, then
// the map as a count and (key, line) pairs, a repeated key keeping the line read last). Main thread
// only.
#include "core/Map.h"
#include "core/UID.h"
#include "language/LanguageRes.h"
#include "meta/TypeName.h"

#include <cstdint>

class DlgLine : public UID::Owner {
public:
    DlgLine() = default;
    explicit DlgLine(uint32_t languageResID) : mLangResProxy(languageResID) {}
    TypeDescription* GetTypeDescription() const override;

    LanguageResProxy mLangResProxy;
};

class DlgLineCollection : public UID::Generator {
public:
    using LineMap = Map<int32_t, DlgLine>;

    TypeDescription* GetTypeDescription() const override;
    // The line stored under the id, or null.
    DlgLine* GetLine(int32_t id);
    // Every line destroyed, ids from 1 again.
    void Clear();

    LineMap mLines;
};

QV_TYPE_NAME(DlgLine, "DlgLine");
QV_TYPE_NAME(DlgLineCollection, "DlgLineCollection");
QV_DECLARE_TYPE_DESCRIPTION(DlgLine);
QV_DECLARE_TYPE_DESCRIPTION(DlgLineCollection);
// The line map's own stored form: a 4-byte element count (0 or less reads nothing more), then (key, line)
// pairs; a repeated key keeps the line read last.
QV_DECLARE_TYPE_DESCRIPTION(DlgLineCollection::LineMap);

#include "core/TextBuffer.h"
#include "meta/IntrinsicTypes.h"
#include "meta/TypeDescriptionBuilder.h"
#include "meta/detail/CoreTypeDescriptions.h"

QV_TYPE_NAME(TextBuffer::Line, "TextBuffer::Line");

// Its object functions make a zeroed record, delete it, clear it, copy it and do nothing on destruction.
TypeDescription* GetTextBufferLineTypeDescription() {
    static TypeDescription sDescription;
    if (sDescription.IsInitialized())
        return &sDescription;
    TypeDescriptionBuilder<TextBuffer::Line> builder(sDescription);
    static MemberDescription sLength;
    QV_META_MEMBER(builder, sLength, TextBuffer::Line, mLength);
    return builder.Get();
}

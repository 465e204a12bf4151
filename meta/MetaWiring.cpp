/*
 * Connects core to the reflection layer: core calls through the MetaServices interface, and the
 * one object installed here answers with a type description or with a key turned into text by its
 * type's to-string operation.
 */
#include "meta/MetaWiring.h"

#include "core/MetaServices.h"
#include "core/String.h"
#include "meta/MetaOperation.h"
#include "meta/detail/CoreTypeDescriptions.h"
#include "meta/resource/DirectoryZip.h"
#include "meta/resource/QVArchive.h"

namespace {

class MetaFolderServices final : public MetaServices {
public:
    TypeDescription* GetTextBufferLineDescription() override { return GetTextBufferLineTypeDescription(); }
    String KeyToText(const void* key, TypeDescription* keyDescription) override {
        String text;
        // A null key or description skips the operation and yields an empty text.
        if (key && keyDescription)
            PerformMetaOperation(const_cast<void*>(key), keyDescription, nullptr, eMetaOpToString, &text);
        return text;
    }
};

MetaFolderServices gMetaServices;

} // namespace

void InstallMetaFolder() {
    MetaServices::Install(&gMetaServices);
    // The kinds of directory that folders mount from their files.
    QVArchive::RegisterMountableKind();
    DirectoryZip::RegisterMountableKind();
}

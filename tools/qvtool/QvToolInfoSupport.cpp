// What tex-info and mesh-info share: the render start and the text of flag bits.
#include "tools/qvtool/QvToolCommands.h"

#include "meta/MemberDescription.h"
#include "meta/MetaOperations_Intrinsic.h"
#include "meta/TypeDescription.h"
#include "platform/host/HostGLContext.h"
#include "render/GlApi.h"
#include "render/RenderWiring.h"

#include <vector>

// The operations and render folder are installed whichever backend follows. The null one is chosen
// only after the host context fails, and the line then carries the host's error.
std::string QvToolStartRender(const char* nullNote) {
    InstallIntrinsicOperations();
    InstallRenderFolder();
    if (MakeHostGLContextCurrent())
        return std::string("context: OpenGL ES ") + (GetHostGLApiVersion() == 2 ? "2.0" : "CM 1.1") +
               " (surfaceless)\n";
    UseNullGlApi();
    return std::string("context: none (") + GetHostGLError() + "); the null GL backend stands in" + nullNote + "\n";
}

// Each matched entry clears its bits, so whatever remains is unnamed: 0x13 with names A for 0x1
// and B for 0x2 gives "A | B | 0x10". An entry of several bits matches on any one of them and
// clears them all, which makes the order of the names matter.
std::string QvToolBitText(uint32_t bits, const QvToolBitName* names, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (bits & names[i].mBit) {
            text += text.empty() ? "" : " | ";
            text += names[i].mpName;
            bits &= ~names[i].mBit;
        }
    }
    if (bits != 0) {
        char rest[16];
        std::snprintf(rest, sizeof(rest), "0x%X", bits);
        text += text.empty() ? "" : " | ";
        text += rest;
    }
    return text.empty() ? "none" : text;
}

// The names go in the reverse of the member's entry list.
std::string QvToolMemberFlagText(uint32_t bits, const MemberDescription& member) {
    std::vector<QvToolBitName> names;
    // Inserting at the front gives the last entry first claim on bits that several entries share.
    for (const EnumDescription* entry = member.mpFirstEnum; entry; entry = entry->mpNext)
        names.insert(names.begin(), QvToolBitName{uint32_t(entry->mValue), entry->mpName});
    return QvToolBitText(bits, names.data(), names.size());
}

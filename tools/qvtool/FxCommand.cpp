// `qvtool fx`: effect binaries ("k3fxb").
//   fx build SPEC OUT   writes the binary described by a text spec (tools/demo_builder/EffectSource.h)
//   fx dump SOURCE      read by name as the engine's loads read it (records of every platform
//                       kept): members, whether mStateCrc matches this build's layout hash, and each record:
//                       platform, variance; per pass streams, parameter names, interfaces, masked
//                       render state and program sizes
#include "tools/qvtool/QvToolCommands.h"

#include "meta/MetaStream.h"
#include "render/EffectManager.h"
#include "render/EffectParameters.h"
#include "render/GlApi.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectBinaryFile.h"
#include "render/K3RenderStateBlock.h"
#include "tools/demo_builder/EffectSource.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// Writes an effect binary from a text spec, or prints what an existing binary holds. QvToolFx is
// the way in for both: it first selects the null GL backend, then prepares the render state layout
// and the effect tables, and picks the path from argv[1]. Building collects the whole binary in
// memory before the output file is opened, so a spec that is refused leaves an existing file
// untouched. Dumping reads all records into one K3EffectBinary, walks them as a linked list and
// hands each pass to DumpPass.
int Build(const char* spec, const char* out) {
    std::vector<uint8_t> bytes;
    std::string fileName;
    std::string error;
    if (!MakeEffectBinaryFromSource(spec, bytes, fileName, error)) {
        std::fprintf(stderr, "qvtool fx: %s\n", error.c_str());
        return 1;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "qvtool fx: cannot write \"%s\"\n", out);
        return 1;
    }
    // The variant name comes from the spec and is merely reported; the bytes went to the path
    // given on the command line.
    std::printf("%s: %zu bytes (variant %s)\n", out, bytes.size(), fileName.c_str());
    return 0;
}

void DumpPass(FILE* out, int32_t index, const K3EffectBinaryDataCg::Pass& pass) {
    std::fprintf(out, "    pass %d\n      streams:", index);
    for (int32_t kind = 0; kind < 14; ++kind) {
        if (pass.mVertexDecl.HasStream(kind))
            std::fprintf(out, " %d", kind);
    }
    std::fprintf(out, "\n      parameters:");
    // FindNext gives the first set index at or after its argument and a negative value when none
    // is left, so the search must resume at p + 1 or it would find p again. With parameters 3 and
    // 7 set, the calls are FindNext(0) = 3, FindNext(4) = 7, then FindNext(8) < 0.
    for (int32_t p = pass.mParameters.FindNext(0); p >= 0; p = pass.mParameters.FindNext(p + 1)) {
        const char* name = GetEffectParameterName(p);
        std::fprintf(out, " %d \"%s\"", p, name ? name : "?");
    }
    std::fprintf(out, "\n      interfaces: 0x%X\n      state:", pass.mNeededInterface);
    bool any = false;
    for (int32_t field = 0; field < K3RenderStateBlock::eRSFieldCount; ++field) {
        // A zero field in the mask means the pass does not set that state, so the value in
        // mStateBlock is not shown for it.
        if (K3RenderStateBlock::GetField(pass.mStateMask, field) == 0)
            continue;
        std::fprintf(out, " %d=%u", field, K3RenderStateBlock::GetField(pass.mStateBlock, field));
        any = true;
    }
    std::fprintf(out, "%s\n      vertex program: %d bytes\n      fragment program: %d bytes\n", any ? "" : " none",
                 pass.mVertexProgram.GetSize(), pass.mFragmentProgram.GetSize());
}

int Dump(QvToolSource& source) {
    MetaStream stream;
    if (!source.OpenStream(stream))
        return QvToolSource::kExitUnreadable;
    std::unique_ptr<K3EffectBinary> binary(new K3EffectBinary());
    const bool ok = binary->ReadWithRecords(stream);
    // Closed before the result is tested, so a failed read closes the stream too.
    stream.Close();
    if (!ok)
        return source.Fail("is not a readable effect binary");
    FILE* out = stdout;
    // mEffectType comes from the file, so it is checked before it indexes the name table.
    const char* name =
        EffectManager::IsValidType(binary->mEffectType) ? EffectManager::mEffectNames[binary->mEffectType] : "?";
    // A differing hash is reported but is no failure: the dump goes on and still returns 0.
    std::fprintf(out, "mStateCrc: 0x%08X (%s this build's layout hash 0x%08X)\n", binary->mStateCrc,
                 binary->mStateCrc == EffectManager::mLayoutHash ? "matches" : "differs from",
                 EffectManager::mLayoutHash);
    std::fprintf(out, "mVersion: %d\nmEffectType: %d \"%s\"\nmEffectFeatures: 0x%X\nmEffectTechnique: %d\n",
                 binary->mVersion, binary->mEffectType, name, binary->mEffectFeatures, binary->mEffectTechnique);
    std::fprintf(out, "records: %d\n", binary->GetRecordCount());
    int32_t index = 0;
    // The index advances in the loop header, so records skipped by the continue below keep their
    // place in the numbering.
    for (K3EffectBinaryData* record = binary->GetFirstRecord(); record;
         record = K3EffectBinary::GetNextRecord(record), ++index) {
        std::fprintf(out, "  record %d: platform %d, variance 0x%X\n", index, record->mPlatform, record->mVariance);
        // Records of another type get just their platform and variance line.
        auto* cg = dynamic_cast<K3EffectBinaryDataCg*>(record);
        if (!cg)
            continue;
        for (int32_t p = 0; p < cg->mPasses.GetSize(); ++p)
            DumpPass(out, p, cg->mPasses[p]);
        for (const K3EffectBinaryDataCg::SamplerState& sampler : cg->mSamplerState)
            std::fprintf(out, "    sampler %d: 0x%X\n", sampler.mParameter, sampler.mStateBlock.mData);
    }
    return 0;
}

} // namespace

int QvToolFx(int argc, char** argv) {
    UseNullGlApi();
    K3RenderStateBlock::InitLayout();
    EffectManager::PrepareTables();
    if (argc == 4 && std::strcmp(argv[1], "build") == 0)
        return Build(argv[2], argv[3]);
    // A build with the wrong number of arguments ends here as well: "fx build a.txt" has argc 3,
    // misses the test above, and "build" is not "dump".
    if (argc < 2 || std::strcmp(argv[1], "dump") != 0)
        return QvToolUsageError("fx");
    QvToolSource source("fx");
    // Shifted by one so that "dump" takes the place of the command name and SOURCE follows it.
    const int opened = QvToolOpenSource(source, argc - 1, argv + 1);
    return opened != QvToolSource::kExitRead ? opened : Dump(source);
}

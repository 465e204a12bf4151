/*
 * Parses effect specs line by line into an effect binary, serialises it and stages the bytes for
 * the archive. The reader keeps the open record and pass between lines, so the order of lines
 * decides where a value lands. A "record P all" block is not parsed as it is met: its lines are
 * kept and replayed through the same directives once for each variance mask. The render-state
 * layout and the effect tables must be set up before parsing, which MakeEffectBinaryFromSource
 * does.
 */
#include "tools/demo_builder/EffectSource.h"

#include "render/EffectManager.h"
#include "render/EffectParameters.h"
#include "render/K3EffectBinary.h"
#include "render/K3EffectBinaryFile.h"
#include "render/K3RenderStateBlock.h"
#include "tools/demo_builder/DemoBuilder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>

namespace {

// Accepts the whole text as one unsigned 32-bit number or fails and leaves value as it was. The
// minus sign is refused first because strtoull would accept it and wrap the result.
bool ParseNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text[0] == '-')
        return false;
    // strtoull reports overflow through errno but does not clear it, so an older error would
    // otherwise fail a good number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull)
        return false;
    value = uint32_t(parsed);
    return true;
}

// Cuts the line at the first '#' and splits the rest at blanks. Without a '#', find gives npos and
// substr keeps the whole line; a blank or comment line gives no words.
std::vector<std::string> SplitWords(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The parser's state: the record and pass being filled, and whether interfaces were given.
struct EffectSpecReader {
    K3EffectBinary& mBinary;
    const std::string& mBaseDir;
    // Null until the first record line; sampler and pass lines are refused while it is.
    K3EffectBinaryDataCg_GL* mpRecord = nullptr;
    // Points into the record's pass array. FinishPass clears it before another pass is added, so
    // it is not used after the array may have moved.
    K3EffectBinaryDataCg::Pass* mpPass = nullptr;
    bool mbInterfacesGiven = false;
    bool mbTypeGiven = false;

    // Closes the open pass, if there is one: works out its interface mask unless the spec gave
    // one, then merges its parameters into the record. It must run before mpRecord changes, or the
    // parameters would go to the wrong record. New record and pass lines call it, and so does the
    // end of the spec.
    void FinishPass() {
        if (mpPass && !mbInterfacesGiven)
            mpPass->mNeededInterface = GetParameterInterfaceMask(mpPass->mParameters);
        if (mpPass)
            mpRecord->mParameters.Union(mpPass->mParameters);
        mpPass = nullptr;
        mbInterfacesGiven = false;
    }

    bool ReadProgram(const std::string& file, BinaryBuffer& buffer, std::string& error) {
        std::string text;
        if (!ReadSourceFile(mBaseDir + "/" + file, text)) {
            error = "cannot read \"" + file + "\"";
            return false;
        }
        // A false result counts as an error only when there was text to store, so an empty program
        // file is accepted.
        if (!buffer.SetData(int32_t(text.size()), text.data()) && !text.empty()) {
            error = "\"" + file + "\" is too large";
            return false;
        }
        return true;
    }

    bool Directive(const std::vector<std::string>& words, std::string& error);
    bool PassDirective(const std::string& name, const std::vector<std::string>& words, std::string& error);
};

// Handles the lines that concern the binary or a record and passes everything else to
// PassDirective. Each test includes the word count and number checks, so a known name with bad
// arguments, such as "features x", also falls through and gets its error there. The words must not
// be empty.
bool EffectSpecReader::Directive(const std::vector<std::string>& words, std::string& error) {
    const std::string& name = words[0];
    uint32_t a = 0;
    uint32_t b = 0;
    if (name == "type" && words.size() == 2) {
        // The name is tried first and the number second. Either way the index stays inside the
        // effect tables, which NormalisedVariances and the variant naming read with it.
        int32_t type = EffectManager::FindEffectType(words[1].c_str());
        if (type < 0 && ParseNumber(words[1], a) && a < uint32_t(kEffectTypeCount))
            type = int32_t(a);
        if (type < 0) {
            error = "unknown effect type \"" + words[1] + "\"";
            return false;
        }
        mBinary.mEffectType = type;
        mbTypeGiven = true;
        return true;
    }
    if (name == "features" && words.size() == 2 && ParseNumber(words[1], a)) {
        mBinary.mEffectFeatures = a;
        return true;
    }
    if (name == "technique" && words.size() == 2 && ParseNumber(words[1], a) && a <= 2) {
        mBinary.mEffectTechnique = int32_t(a);
        return true;
    }
    if (name == "record" && words.size() == 3 && ParseNumber(words[1], a) && ParseNumber(words[2], b)) {
        // The last pass of the previous record has to be merged while mpRecord still points to
        // that record.
        FinishPass();
        mpRecord = new K3EffectBinaryDataCg_GL();
        mpRecord->mPlatform = int32_t(a);
        mpRecord->mVariance = b;
        mBinary.AddRecord(mpRecord);
        return true;
    }
    if (name == "sampler" && words.size() == 3 && mpRecord && ParseNumber(words[1], a) && ParseNumber(words[2], b)) {
        K3EffectBinaryDataCg::SamplerState sampler;
        sampler.mParameter = int32_t(a);
        sampler.mStateBlock.mData = b;
        sampler.mStateMask.mData = 0xFFFFFFFFu;
        mpRecord->mSamplerState.Add(sampler);
        return true;
    }
    if (name == "pass" && words.size() == 1) {
        if (!mpRecord) {
            error = "a pass outside a record";
            return false;
        }
        FinishPass();
        mpRecord->mPasses.Add(K3EffectBinaryDataCg::Pass());
        mpPass = &mpRecord->mPasses.Back();
        mpPass->mStateMask = K3RenderStateBlock::GetAllZero(); // only the fields the spec names apply
        return true;
    }
    return PassDirective(name, words, error);
}

// Handles the lines that fill the open pass. List directives store their words one at a time, so a
// bad word leaves the earlier ones in the pass, but the false result ends the whole parse.
bool EffectSpecReader::PassDirective(const std::string& name, const std::vector<std::string>& words,
                                     std::string& error) {
    uint32_t a = 0;
    uint32_t b = 0;
    if (!mpPass) {
        error = "\"" + name + "\" is not a directive outside a pass";
        return false;
    }
    if (name == "streams") {
        for (size_t i = 1; i < words.size(); ++i) {
            if (!ParseNumber(words[i], a) || a > 13) {
                error = "bad stream kind \"" + words[i] + "\"";
                return false;
            }
            mpPass->mVertexDecl.AddStream(int32_t(a));
        }
        return true;
    }
    if (name == "parameters") {
        for (size_t i = 1; i < words.size(); ++i) {
            // As with types, a name wins over a number, and a number must be below the parameter
            // count.
            int32_t parameter = FindEffectParameter(words[i].c_str());
            if (parameter < 0 && ParseNumber(words[i], a) && a < uint32_t(kEffectParameterCount))
                parameter = int32_t(a);
            if (parameter < 0) {
                error = "unknown parameter \"" + words[i] + "\"";
                return false;
            }
            mpPass->mParameters.Set(parameter);
        }
        return true;
    }
    if (name == "interfaces" && words.size() == 2 && ParseNumber(words[1], a) && a <= 0xFF) {
        mpPass->mNeededInterface = a;
        // A flag is needed because 0 is a legal mask: "interfaces 0" must stay 0 and not be
        // replaced by the derived mask when the pass is closed.
        mbInterfacesGiven = true;
        return true;
    }
    if (name == "state" && words.size() == 3 && ParseNumber(words[1], a) &&
        a < uint32_t(K3RenderStateBlock::eRSFieldCount) && ParseNumber(words[2], b)) {
        // The value goes into the block and the field's bits into the mask, which started all
        // zero. "state 10 1" therefore marks field 10 alone and leaves other fields unmarked.
        K3RenderStateBlock::SetField(mpPass->mStateBlock, int32_t(a), b);
        K3RenderStateBlock::SetFieldAll(mpPass->mStateMask, int32_t(a));
        return true;
    }
    if (name == "vertex" && words.size() == 2)
        return ReadProgram(words[1], mpPass->mVertexProgram, error);
    if (name == "fragment" && words.size() == 2)
        return ReadProgram(words[1], mpPass->mFragmentProgram, error);
    // Reached by unknown names and also by known ones with a wrong count or range, such as "state
    // 10" without a value.
    error = "bad directive \"" + name + "\"";
    return false;
}

// Every variance mask that some mask of the type's allowed bits normalises to, for the binary's
// type, features and quality; ascending.
std::vector<uint32_t> NormalisedVariances(const K3EffectBinary& binary) {
    // The type indexes the table, so it must be set before this runs; ParseEffectSource refuses a
    // template that comes before the type line.
    const uint32_t allowed = EffectManager::mAllowedVariance[binary.mEffectType];
    std::vector<uint32_t> masks;
    // Walks every subset of the allowed bits (at most 2^bit-count; the widest type has 10).
    for (uint32_t subset = allowed;; subset = (subset - 1) & allowed) {
        // Subtracting one and masking steps down through the subsets: for allowed bits 101 the
        // rounds see 101, 100, 001 and 000. Features and variance are fresh copies in each round,
        // so what normalising does to them does not carry over.
        uint32_t features = binary.mEffectFeatures;
        uint32_t variance = subset;
        EffectManager::NormalizeFeatures(binary.mEffectType, binary.mEffectTechnique, features, variance);
        masks.push_back(variance);
        // The empty subset is handled before leaving. The test cannot be a loop condition on the
        // next value, since 0 - 1 wraps and the mask would bring back the full set, starting the
        // walk again.
        if (subset == 0)
            break;
    }
    // Different subsets can normalise to the same mask, and unique drops only neighbouring
    // duplicates, so the sort must come first.
    std::sort(masks.begin(), masks.end());
    masks.erase(std::unique(masks.begin(), masks.end()), masks.end());
    return masks;
}

// A "record P all" block: its platform and the numbered lines up to the next record line.
struct RecordTemplate {
    std::string mPlatform;
    int32_t mLine = 0;
    // Each line keeps its number in the spec, so an error found during a replay can still name the
    // right line.
    std::vector<std::pair<int32_t, std::vector<std::string>>> mLines;
    bool mbOpen = false;
};

// Replays the template once per normalised mask. False with the failing line's number in error.
bool ExpandRecordTemplate(EffectSpecReader& reader, RecordTemplate& block, std::string& error) {
    // Callers run this at each record line and at the end of the text, whether or not a template
    // is waiting.
    if (!block.mbOpen)
        return true;
    block.mbOpen = false;
    // The list of masks is built once, before the first replay.
    for (uint32_t mask : NormalisedVariances(reader.mBinary)) {
        // Goes through the ordinary record directive, with the mask written as decimal text. The
        // platform word is first checked here, so a bad one is reported with the line of the
        // template itself.
        if (!reader.Directive({"record", block.mPlatform, std::to_string(mask)}, error)) {
            error = "line " + std::to_string(block.mLine) + ": " + error;
            return false;
        }
        for (const auto& [number, words] : block.mLines) {
            if (!reader.Directive(words, error)) {
                error = "line " + std::to_string(number) + ": " + error;
                return false;
            }
        }
    }
    // Emptied so that the next template does not inherit these lines.
    block.mLines.clear();
    return true;
}

} // namespace

bool ParseEffectSource(const std::string& text, const std::string& baseDir, K3EffectBinary& binary,
                       std::string& error) {
    EffectSpecReader reader{binary, baseDir};
    RecordTemplate block;
    std::istringstream in(text);
    int32_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::vector<std::string> words = SplitWords(line);
        if (words.empty())
            continue;
        // Any record line ends a waiting template, so its records are added before the new one and
        // the binary keeps the order of the spec.
        if (words[0] == "record" && !ExpandRecordTemplate(reader, block, error))
            return false;
        // Caught before Directive sees it, which would reject "all" as a number.
        if (words[0] == "record" && words.size() == 3 && words[2] == "all") {
            if (!reader.mbTypeGiven) {
                error = "line " + std::to_string(number) + ": \"record ... all\" before the type line";
                return false;
            }
            block.mPlatform = words[1];
            block.mLine = number;
            block.mbOpen = true;
            continue;
        }
        // Lines are stored unchecked while a template is open; their mistakes surface when it is
        // expanded.
        if (block.mbOpen) {
            block.mLines.emplace_back(number, words);
            continue;
        }
        if (!reader.Directive(words, error)) {
            error = "line " + std::to_string(number) + ": " + error;
            return false;
        }
    }
    // A template at the end of the text has no later record line to close it, and its last pass
    // has no later line to finish it, so both are done here in that order.
    if (!ExpandRecordTemplate(reader, block, error))
        return false;
    reader.FinishPass();
    if (!reader.mbTypeGiven) {
        error = "no type line";
        return false;
    }
    return true;
}

bool MakeEffectBinaryFromSource(const std::string& specPath, std::vector<uint8_t>& bytes, std::string& fileName,
                                std::string& error) {
    std::string text;
    if (!ReadSourceFile(specPath, text)) {
        error = "cannot read \"" + specPath + "\"";
        return false;
    }
    const size_t slash = specPath.find_last_of('/');
    // Program files are looked up beside the spec: "effects/a.fx.txt" gives "effects", and a bare
    // file name gives the current folder.
    const std::string baseDir = slash == std::string::npos ? "." : specPath.substr(0, slash);
    // Pass and state lines use the render-state layout, and type lookup and normalising use the
    // effect tables, so both come before the parse. The tables are prepared only when their hash
    // is still 0.
    K3RenderStateBlock::InitLayout();
    if (EffectManager::mLayoutHash == 0)
        EffectManager::PrepareTables();
    // These are the values a spec gets when it has no features or technique line; the type is a
    // placeholder, since a spec without a type line fails.
    K3EffectBinary binary(0, 0, kEffectQualityLow);
    if (!ParseEffectSource(text, baseDir, binary, error)) {
        error = specPath + ": " + error;
        return false;
    }
    bytes = MakeEffectBinaryBytes(binary);
    if (bytes.empty()) {
        error = specPath + ": the binary could not be written";
        return false;
    }
    String variant = BuildEffectVariantName(String(EffectManager::mEffectNames[binary.mEffectType]),
                                            binary.mEffectFeatures, binary.mEffectTechnique);
    fileName = std::string(variant.c_str()) + ".k3fxb";
    return true;
}

bool AddDemoEffects(const std::string& sourceDir, const std::string& stagingDir, QVArchive::SourceMap& sources,
                    std::string& error) {
    const std::string effectsDir = sourceDir + "/effects";
    std::vector<std::string> specs;
    // A missing effects folder is not an error: no specs are found and the function succeeds.
    if (DIR* dir = opendir(effectsDir.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // The length test skips a file named just ".fx.txt".
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".fx.txt") == 0)
                specs.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order. Sorting makes the build repeatable, including which spec wins
    // when two give the same variant name, as the later one replaces the file.
    std::sort(specs.begin(), specs.end());
    for (const std::string& spec : specs) {
        std::vector<uint8_t> bytes;
        std::string fileName;
        if (!MakeEffectBinaryFromSource(effectsDir + "/" + spec, bytes, fileName, error))
            return false;
        const std::string path = stagingDir + "/" + fileName;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // A failed open shows up here too, because writing to an unopened stream leaves it failed.
        if (!out) {
            error = "cannot write \"" + path + "\"";
            return false;
        }
        // The staged path is the key and the name inside the archive is the value.
        sources[String(path.c_str())] = String(fileName.c_str());
    }
    return true;
}

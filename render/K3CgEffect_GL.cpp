/*
 * Turns effect binaries into GL programs and draws with them. CreateEffect sources and attaches
 * the shaders of each pass; Begin or PrepareAllPasses compiles and links the passes not yet built
 * and records where their parameters live. Drawing then happens between BeginPass and EndPass,
 * because the parameter setters and Draw work on the current pass and do nothing without one.
 * Attributes and uniforms are found by names made from their index in hex. A pass that fails to
 * build loses its GL objects and keeps zeros in their place, which is how IsValid tells.
 */
#include "render/K3CgEffect_GL.h"

#include "core/ConsoleGuards.h"
#include "core/Matrix4.h"
#include "render/EffectManager.h"
#include "render/GlApi.h"
#include "render/K3EffectBinary.h"
#include "render/K3RenderInst.h"
#include "render/K3VertexArrayEffectData.h"
#include "render/RenderDevice.h"

#include <cstdio>
#include <string>

// Shader text writes its qualifiers as these short words, and each stage defines them to suit
// itself: here uniforms carry no precision, while the fragment preamble gives them one. Varyings
// read the same in both.
const char K3CgEffect_GL::kVertexPreamble[] = "#define uhi uniform\n"
                                              "#define umed uniform\n"
                                              "#define ulow uniform\n"
                                              "#define vhi varying highp\n"
                                              "#define vmed varying mediump\n"
                                              "#define vlow varying lowp\n"
                                              "#define ahi attribute\n"
                                              "#define amed attribute\n"
                                              "#define alow attribute\n";
// GLSL ES gives fragment shaders no default precision for floats, so the last line sets one for
// those declared without a qualifier.
const char K3CgEffect_GL::kFragmentPreamble[] = "#define uhi uniform highp\n"
                                                "#define umed uniform mediump\n"
                                                "#define ulow uniform lowp\n"
                                                "#define vhi varying highp\n"
                                                "#define vmed varying mediump\n"
                                                "#define vlow varying lowp\n"
                                                "precision lowp float;\n";
// The lengths are handed to GL without the terminator, hence the 1.
static_assert(sizeof(K3CgEffect_GL::kVertexPreamble) == K3CgEffect_GL::kVertexPreambleLength + 1);
static_assert(sizeof(K3CgEffect_GL::kFragmentPreamble) == K3CgEffect_GL::kFragmentPreambleLength + 1);

namespace {
// Driver logs are read whole up to this size.
constexpr GLint kMaxInfoLogBytes = 1 << 16;

// The location arrays are indexed by parameter, so the setters must turn away numbers outside this
// range.
bool IsParameter(int32_t parameter) { return parameter >= 0 && parameter < kEffectParameterCount; }

// The type's name, or "" outside the table.
const char* EffectTypeName(int32_t type) {
    const char* name = EffectManager::IsValidType(type) ? EffectManager::mEffectNames[type] : nullptr;
    return name ? name : "";
}

// GL joins the three pieces into one source: name line, preamble, text. Each has an explicit
// length, so the text needs no terminator. Gives 0 when no shader could be created.
GLuint CreateSourcedShader(GLenum stage, const char* nameLine, int32_t nameLength, const char* preamble,
                           int32_t preambleLength, const uint8_t* text, int32_t textBytes) {
    GLuint shader = GL::CreateShader(stage);
    if (shader == 0)
        return 0;
    const GLchar* strings[3] = {nameLine, preamble, reinterpret_cast<const GLchar*>(text)};
    const GLint lengths[3] = {nameLength, preambleLength, textBytes};
    // GL copies the strings during this call, so the buffers may go away afterwards.
    GL::ShaderSource(shader, 3, strings, lengths);
    return shader;
}

// The info log of a shader or a program, without its trailing line breaks.
std::string ReadInfoLog(GLuint object, bool isProgram) {
    GLint length = 0;
    if (isProgram)
        GL::GetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        GL::GetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    if (length <= 0)
        return std::string();
    if (length > kMaxInfoLogBytes)
        length = kMaxInfoLogBytes;
    // One byte beyond the length leaves room for the terminator: a log cut to 65536 gets a buffer
    // of 65537.
    std::string log(size_t(length) + 1, '\0');
    GLsizei written = 0;
    if (isProgram)
        GL::GetProgramInfoLog(object, length + 1, &written, log.data());
    else
        GL::GetShaderInfoLog(object, length + 1, &written, log.data());
    // The count leaves out the terminator; one that does not fit the buffer is treated as an empty
    // log.
    log.resize(written > 0 && written <= length ? size_t(written) : 0);
    while (!log.empty() && (log.back() == '\n' || log.back() == '\r' || log.back() == ' '))
        log.pop_back();
    return log;
}
} // namespace

// The mark for "not used" is -1, because 0 is a valid uniform location as well as a valid texture
// unit.
K3CgEffect_GL::Pass::Pass() {
    for (int32_t i = 0; i < kEffectParameterCount; ++i) {
        mVertexLocations[i] = -1;
        mFragmentLocations[i] = -1;
    }
}

K3CgEffect_GL::K3CgEffect_GL(int32_t effectType, uint32_t features, uint32_t variance)
    : K3Effect(effectType, variance), mFeatures(features) {}

// GL keeps a deleted shader alive while it is attached to a program, so each is detached first.
// Passes that failed hold zeros and are passed over.
K3CgEffect_GL::~K3CgEffect_GL() {
    for (Pass& pass : mPasses) {
        if (pass.mVertexShader != 0) {
            if (pass.mProgram != 0)
                GL::DetachShader(pass.mProgram, pass.mVertexShader);
            GL::DeleteShader(pass.mVertexShader);
        }
        if (pass.mFragmentShader != 0) {
            if (pass.mProgram != 0)
                GL::DetachShader(pass.mProgram, pass.mFragmentShader);
            GL::DeleteShader(pass.mFragmentShader);
        }
        if (pass.mProgram != 0)
            GL::DeleteProgram(pass.mProgram);
    }
}

// Counts on top of what is there: with 2 passes held, a count of 3 makes room for 5.
void K3CgEffect_GL::ReservePasses(int32_t count) {
    if (count > 0)
        mPasses.reserve(mPasses.size() + size_t(count));
}

// A pass is added even when a stage has no text or GL refuses an object. Its program then stays 0,
// which BuildPass takes as nothing to build and IsValid as a failure.
K3CgEffect_GL::Pass& K3CgEffect_GL::AddPass(const char* nameLine, int32_t nameLength, const uint8_t* vertexText,
                                            int32_t vertexBytes, const uint8_t* fragmentText, int32_t fragmentBytes) {
    Pass& pass = mPasses.emplace_back();
    if (vertexText && vertexBytes >= 1)
        pass.mVertexShader = CreateSourcedShader(GL_VERTEX_SHADER, nameLine, nameLength, kVertexPreamble,
                                                 kVertexPreambleLength, vertexText, vertexBytes);
    if (fragmentText && fragmentBytes >= 1)
        pass.mFragmentShader = CreateSourcedShader(GL_FRAGMENT_SHADER, nameLine, nameLength, kFragmentPreamble,
                                                   kFragmentPreambleLength, fragmentText, fragmentBytes);
    if (pass.mVertexShader != 0 && pass.mFragmentShader != 0) {
        pass.mProgram = GL::CreateProgram();
        if (pass.mProgram != 0) {
            GL::AttachShader(pass.mProgram, pass.mVertexShader);
            GL::AttachShader(pass.mProgram, pass.mFragmentShader);
        }
    }
    return pass;
}

const K3CgEffect_GL::Pass* K3CgEffect_GL::GetPass(int32_t index) const {
    // The cast turns a negative index into a huge one, -1 into 4294967295, so one comparison
    // covers both ends.
    return uint32_t(index) < mPasses.size() ? &mPasses[size_t(index)] : nullptr;
}

const char* K3CgEffect_GL::GetEffectName() const { return EffectTypeName(mEffectType); }

// The shaders are still attached, so GL only marks them for deletion and frees them with the
// program. Zeroing the names keeps BuildPass from trying the pass again and the destructor from
// deleting twice.
void K3CgEffect_GL::FailPass(Pass& pass) {
    if (pass.mVertexShader != 0)
        GL::DeleteShader(pass.mVertexShader);
    if (pass.mFragmentShader != 0)
        GL::DeleteShader(pass.mFragmentShader);
    if (pass.mProgram != 0)
        GL::DeleteProgram(pass.mProgram);
    pass.mVertexShader = 0;
    pass.mFragmentShader = 0;
    pass.mProgram = 0;
}

// Only reports a failure. The objects are left for BuildPass to release, since the other stage has
// yet to be compiled.
bool K3CgEffect_GL::CompileStage(int32_t index, uint32_t shader, const char* stage) {
    GL::CompileShader(shader);
    GLint status = GL_FALSE;
    GL::GetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == GL_FALSE) {
        std::string log = ReadInfoLog(shader, false);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect \"%s\": pass %d: %s shader: %s",
                      GetEffectName(), int(index), stage, log.empty() ? "did not compile" : log.c_str());
        return false;
    }
    return true;
}

// Does its work once: later calls return true for a built pass and false for one without a
// program. The index must be in range, as it is not checked here.
bool K3CgEffect_GL::BuildPass(int32_t index) {
    Pass& pass = mPasses[size_t(index)];
    if (pass.mbBuilt || pass.mProgram == 0)
        return pass.mbBuilt;
    // Both results are taken before either is tested, so one run reports the errors of both
    // stages.
    bool vertexCompiled = CompileStage(index, pass.mVertexShader, "vertex");
    bool fragmentCompiled = CompileStage(index, pass.mFragmentShader, "fragment");
    if (!vertexCompiled || !fragmentCompiled) {
        FailPass(pass);
        return false;
    }
    // Ties each stream kind in use to the attribute slot of the same number: kind 10 becomes
    // attribute AA at slot 10. This must precede the link, as GL applies such bindings only when
    // linking.
    for (int32_t kind = 0; kind < kStreamKindCount; ++kind) {
        if (pass.mStreamFlags & (1u << kind)) {
            char name[8];
            std::snprintf(name, sizeof(name), "A%X", unsigned(kind));
            GL::BindAttribLocation(pass.mProgram, GLuint(kind), name);
        }
    }
    GL::LinkProgram(pass.mProgram);
    GLint status = GL_FALSE;
    GL::GetProgramiv(pass.mProgram, GL_LINK_STATUS, &status);
    if (status == GL_FALSE) {
        std::string log = ReadInfoLog(pass.mProgram, true);
        ConsoleReport(kConsoleLevelError, kConsoleCategoryRender, "effect \"%s\": pass %d: program: %s",
                      GetEffectName(), int(index), log.empty() ? "did not link" : log.c_str());
        FailPass(pass);
        return false;
    }
    // ReadLocations sets sampler uniforms, and glUniform1i acts on the program in use.
    GL::UseProgram(pass.mProgram);
    ReadLocations(index);
    pass.mbBuilt = true;
    return true;
}

// Texture parameters take units in increasing parameter order; a sampler beyond the last unit is
// left without one (and reported) rather than aliasing another.
void K3CgEffect_GL::ReadLocations(int32_t index) {
    Pass& pass = mPasses[size_t(index)];
    int32_t unit = 0;
    for (int32_t j = pass.mParameters.FindNext(0); j >= 0 && j < kEffectParameterCount;
         j = pass.mParameters.FindNext(j + 1)) {
        char name[8];
        // Parameter 10 is looked up as VA for the vertex stage, then as FA for the fragment stage
        // by changing the first letter alone.
        std::snprintf(name, sizeof(name), "V%X", unsigned(j));
        GLint location = GL::GetUniformLocation(pass.mProgram, name);
        if (location >= 0 && !IsTextureParameter(j))
            pass.mVertexLocations[j] = location;
        name[0] = 'F';
        location = GL::GetUniformLocation(pass.mProgram, name);
        if (location < 0)
            continue;
        if (!IsTextureParameter(j)) {
            pass.mFragmentLocations[j] = location;
        } else if (unit < kTextureUnitCount) {
            // The sampler is told its unit once, here, and the array then keeps the unit in place
            // of the GL location. If textures 3 and 7 are both used, 3 gets unit 0 and 7 gets unit
            // 1; a texture whose F name is not found takes no unit.
            GL::Uniform1i(location, unit);
            pass.mFragmentLocations[j] = unit++;
        } else {
            ConsoleReport(kConsoleLevelError, kConsoleCategoryRender,
                          "effect \"%s\": pass %d: sampler %s has no texture unit left", GetEffectName(), int(index),
                          name);
        }
    }
}

// A pass that fails does not keep the later ones from being built.
void K3CgEffect_GL::BuildMissingPasses() {
    for (size_t i = 0; i < mPasses.size(); ++i)
        BuildPass(int32_t(i));
}

// The first Begin bears the cost of compiling, unless PrepareAllPasses was called earlier.
int32_t K3CgEffect_GL::Begin() {
    BuildMissingPasses();
    return GetPassCount();
}

void K3CgEffect_GL::PrepareAllPasses() { BuildMissingPasses(); }

// An index out of range leaves the current pass as it was. An unbuilt pass does become current,
// but its locations are still -1, so the setters send nothing and Draw returns early.
void K3CgEffect_GL::BeginPass(int32_t pass) {
    if (uint32_t(pass) >= mPasses.size())
        return;
    Pass& record = mPasses[size_t(pass)];
    // An unbuilt program is not linked; program 0 keeps GL quiet instead.
    GL::UseProgram(record.mbBuilt ? record.mProgram : 0);
    mpCurrentPass = &record;
}

void K3CgEffect_GL::EndPass() {
    if (!mpCurrentPass)
        return;
    GL::UseProgram(0);
    mpCurrentPass = nullptr;
}

// Already true before the first build, since AddPass creates the program objects. It says that no
// pass has failed so far, not that they are compiled.
bool K3CgEffect_GL::IsValid() const {
    if (mPasses.empty())
        return false;
    for (const Pass& pass : mPasses) {
        if (pass.mProgram == 0)
            return false;
    }
    return true;
}

// True means that the arguments were accepted, not that a shader reads the value: a stage whose
// location is -1 is skipped, and both may be.
bool K3CgEffect_GL::SetFloatParameter(int32_t parameter, float value) {
    if (!mpCurrentPass || !IsParameter(parameter))
        return false;
    if (mpCurrentPass->mVertexLocations[parameter] >= 0)
        GL::Uniform1f(mpCurrentPass->mVertexLocations[parameter], value);
    if (mpCurrentPass->mFragmentLocations[parameter] >= 0)
        GL::Uniform1f(mpCurrentPass->mFragmentLocations[parameter], value);
    return true;
}

bool K3CgEffect_GL::SetVectorParameter(int32_t parameter, const float value[4]) {
    return SetVectorArrayParameter(parameter, 1, value);
}

// Reads 4 * count floats from values, one vec4 for each element.
bool K3CgEffect_GL::SetVectorArrayParameter(int32_t parameter, int32_t count, const float* values) {
    if (!mpCurrentPass || !IsParameter(parameter) || count < 1 || !values)
        return false;
    if (mpCurrentPass->mVertexLocations[parameter] >= 0)
        GL::Uniform4fv(mpCurrentPass->mVertexLocations[parameter], count, values);
    if (mpCurrentPass->mFragmentLocations[parameter] >= 0)
        GL::Uniform4fv(mpCurrentPass->mFragmentLocations[parameter], count, values);
    return true;
}

// Matrix4 is row-major with row vectors (p' = p · M); the transposed copy read column-major by GL
// is M itself, so shaders multiply "vec4(p, 1.0) * M" as the engine does.
bool K3CgEffect_GL::SetMatrixParameter(int32_t parameter, const Matrix4* matrix) {
    if (!mpCurrentPass || !IsParameter(parameter) || !matrix)
        return false;
    // Element (r, c) goes to 4 * c + r, so (0, 3) lands at index 12. The copy is turned here
    // because OpenGL ES 2.0 accepts only GL_FALSE for the transpose argument.
    GLfloat transposed[16];
    for (int32_t r = 0; r < 4; ++r) {
        for (int32_t c = 0; c < 4; ++c)
            transposed[4 * c + r] = (*matrix)(r, c);
    }
    if (mpCurrentPass->mVertexLocations[parameter] >= 0)
        GL::UniformMatrix4fv(mpCurrentPass->mVertexLocations[parameter], 1, GL_FALSE, transposed);
    if (mpCurrentPass->mFragmentLocations[parameter] >= 0)
        GL::UniformMatrix4fv(mpCurrentPass->mFragmentLocations[parameter], 1, GL_FALSE, transposed);
    return true;
}

bool K3CgEffect_GL::SetTextureParameter(int32_t parameter, K3Texture* texture) {
    // Only texture parameters hold a unit in their fragment location.
    if (!mpCurrentPass || !IsTextureParameter(parameter))
        return false;
    // No uniform is sent, as the sampler has held its unit since the link; only the texture bound
    // to that unit changes. A negative unit means that the shader does not use the parameter or
    // that the units ran out.
    int32_t unit = mpCurrentPass->mFragmentLocations[parameter];
    if (unit < 0)
        return false;
    BindTextureUnit(unit, texture);
    return true;
}

void K3CgEffect_GL::Draw(K3RenderInst& instance) {
    if (!mpCurrentPass || !mpCurrentPass->mbBuilt || !instance.mpVertexArray)
        return;
    const Pass& pass = *mpCurrentPass;
    // Parameters, render state and vertex streams must all be in place before DrawPrimitives. The
    // pass's own masks choose which parameters and streams are supplied.
    EffectManager::ApplyParameterInterfaces(this, instance, pass.mParameters, pass.mNeededInterfaces);
    RenderDevice::SetRenderState(K3RenderStateBlock::Merge(instance.mState, pass.mStateBlock, pass.mStateMask));
    K3VertexArrayEffectData_GL::Bind(instance.mpVertexArray, this, pass.mStreamFlags);
    DrawPrimitives(instance, instance.GetIndexBuffer());
}

// Shaders are sourced now and built on first use, so loading a binary compiles nothing.
K3Effect* K3EffectBinaryDataCg_GL::CreateEffect(K3EffectBinary* binary) {
    if (!binary)
        return nullptr;
    auto* effect = new K3CgEffect_GL(binary->mEffectType, binary->mEffectFeatures, mVariance);
    // A GLSL comment that heads both stages. It needs the line break, or the first line of the
    // preamble would become part of the comment.
    const std::string nameLine = std::string("//") + EffectTypeName(binary->mEffectType) + "\n";
    effect->ReservePasses(mPasses.GetSize());
    for (const Pass& source : mPasses) {
        K3CgEffect_GL::Pass& pass = effect->AddPass(
            nameLine.data(), int32_t(nameLine.size()), source.mVertexProgram.GetData(), source.mVertexProgram.GetSize(),
            source.mFragmentProgram.GetData(), source.mFragmentProgram.GetSize());
        // These must be set before the first build: BuildPass binds attributes from mStreamFlags,
        // and ReadLocations looks up only what mParameters lists.
        pass.mStateBlock = source.mStateBlock;
        pass.mStateMask = source.mStateMask;
        pass.mStreamFlags = source.mVertexDecl.mStreamFlags;
        pass.mParameters = source.mParameters;
        pass.mNeededInterfaces = source.mNeededInterface;
    }
    return effect;
}

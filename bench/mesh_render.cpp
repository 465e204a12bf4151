// Mesh render objects on a 64 x 64 ES 2 view (the host's Mesa context, drawing straight into the
// view's render buffer). The scene: 500 agents of the renderable class on a 25 x 20 grid, each
// drawing a cube of two triangle sets (one textured, light-grouped diffuse record), and two point
// lights; all opened on the headless scene engine (SceneBenchSupport.h). The effect is built at
// start from a small effect source (position, normal, coordinates; world-view-projection, two slot
// lights, diffuse map and colour; a variant adds the CPU-lit vertex colours).
// (a) Static500: every object's Render (culling, light state, batches), the lists sorted and drawn,
//     glFinish; measured once the objects have stood still long enough for their settled lights to
//     be baked into vertex colours (the static steady state). Anchor: one program and texture bound once, then per
//     agent and set a vertex-array bind, the matrix and light uniforms and one glDrawElements; glFinish. Target: at
//     most 1.25x.
// (b) Moving500: the same with every agent moved each frame, so its lights are gathered again.
//     Anchor: the same loop over the moved transforms. Target: at most 1.6x.
// Also printed: the engine frame's CPU time per agent on the null GL backend (NullCpu500, run last
// on a world made again over that backend) and the engine-heap allocations of a steady frame (the
// last timed one). Counters: batches added, GL calls a frame, lights held in per-pixel slots.
#include "EngineVsAnchor.h"
#include "SceneBenchSupport.h"

#include "core/Color.h"
#include "core/EngineHeap.h"
#include "core/Matrix4.h"
#include "core/Set.h"
#include "core/ServiceGroup.h"
#include "meta/ContainerReflection.h"
#include "meta/HandleReflection.h"
#include "platform/host/HostGLView.h"
#include "platform/ios/FramebufferTable.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/GLRenderDevice.h"
#include "render/GlApi.h"
#include "render/K3RenderInstanceLists.h"
#include "render/K3TextureFile.h"
#include "render/LightInstance.h"
#include "render/RenderDevice.h"
#include "render/RenderObject_Mesh.h"
#include "render/PlatformViewServices.h"
#include "scene/AgentModules.h"
#include "scene/Camera.h"
#include "tools/demo_builder/EffectSource.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int32_t kAgents = 500;
constexpr int32_t kViewSize = 64;
constexpr int32_t kSetIndices = 18; // three faces of the cube a set
constexpr int32_t kSettleFrames = 900;
const char* const kSceneName = "bench_mesh_render.scene";
const char* const kCubeMesh = "bench_cube.d3dmesh";
const char* const kCrateTexture = "bench_crate.d3dtx";
const char* const kLightClassSet = "bench_light_class.prop";
constexpr uint32_t kDrawnLists = (1u << 1) | (1u << 3);

const char* const kVertexShader = R"(// Two slot lights at the vertex, then the diffuse map.
attribute vec3 A0;
attribute vec2 A1;
attribute vec3 A2;
uniform mat4 V37;
uniform vec4 VA;
uniform vec4 VB;
uniform vec4 VC;
uniform vec4 VF;
uniform vec4 V11;
varying mediump vec2 uv;
varying lowp vec3 lit;

void main() {
    gl_Position = vec4(A0, 1.0) * V37;
    vec3 d0 = normalize(vec3(VA.x, VB.x, VC.x) - A0 + vec3(0.0, 0.0, 1e-4));
    vec3 d1 = normalize(vec3(VA.y, VB.y, VC.y) - A0 + vec3(0.0, 0.0, 1e-4));
    lit = 0.2 + VF.rgb * max(dot(A2, d0), 0.0) + V11.rgb * max(dot(A2, d1), 0.0);
    uv = A1;
}
)";

// The baked variant: the CPU-lit colours (stored at 63/255) plus the lights still changing.
const char* const kVertexShaderLit = R"(attribute vec3 A0;
attribute vec2 A1;
attribute vec3 A2;
attribute vec4 A5;
uniform mat4 V37;
uniform vec4 VA;
uniform vec4 VB;
uniform vec4 VC;
uniform vec4 VF;
uniform vec4 V11;
varying mediump vec2 uv;
varying lowp vec3 lit;

void main() {
    gl_Position = vec4(A0, 1.0) * V37;
    vec3 d0 = normalize(vec3(VA.x, VB.x, VC.x) - A0 + vec3(0.0, 0.0, 1e-4));
    vec3 d1 = normalize(vec3(VA.y, VB.y, VC.y) - A0 + vec3(0.0, 0.0, 1e-4));
    lit = A5.rgb * 4.05 + VF.rgb * max(dot(A2, d0), 0.0) + V11.rgb * max(dot(A2, d1), 0.0);
    uv = A1;
}
)";

const char* const kFragmentShader = R"(uniform sampler2D F6C;
uniform lowp vec4 FB2;
varying mediump vec2 uv;
varying lowp vec3 lit;

void main() {
    gl_FragColor = texture2D(F6C, uv) * FB2 * vec4(lit, 1.0);
}
)";

// The effect source of an effect type the cube's batches ask for (its main effect and the depth
// pre-pass one) at one quality: no features, or the vertex colours of the CPU-lit (baked) state.
std::string EffectSpec(const char* type, int32_t technique, bool vertexColor) {
    return std::string("type ") + type + "\nfeatures " + (vertexColor ? "0x200" : "0x0") + "\ntechnique " +
           std::to_string(technique) + "\nrecord 7 all\npass\nstreams 0 1 2" + (vertexColor ? " 5" : "") +
           "\nparameters 55 10 11 12 15 17 108 178\nvertex " + (vertexColor ? "bench_mesh_lit.vsh" : "bench_mesh.vsh") +
           "\nfragment bench_mesh.fsh\n";
}

// A unit cube: four vertices a face, faces 0-2 in set 0 and 3-5 in set 1, both textured by record 0.
struct CubeGeometry {
    std::vector<float> mPositions, mNormals, mCoordinates;
    std::vector<uint16_t> mIndices;
};

CubeGeometry MakeCube() {
    CubeGeometry cube;
    const float kNormals[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    for (int32_t f = 0; f < 6; ++f) {
        const float* n = kNormals[f];
        // Two axes across the face.
        const float u[3] = {n[1] != 0.0f || n[2] != 0.0f ? 1.0f : 0.0f, n[0] != 0.0f ? 1.0f : 0.0f, 0.0f};
        const float v[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
        const uint16_t base = uint16_t(cube.mPositions.size() / 3);
        for (int32_t c = 0; c < 4; ++c) {
            const float su = c & 1 ? 0.5f : -0.5f, sv = c & 2 ? 0.5f : -0.5f;
            for (int32_t k = 0; k < 3; ++k) {
                cube.mPositions.push_back(0.5f * n[k] + su * u[k] + sv * v[k]);
                cube.mNormals.push_back(n[k]);
            }
            cube.mCoordinates.insert(cube.mCoordinates.end(), {c & 1 ? 1.0f : 0.0f, c & 2 ? 1.0f : 0.0f});
        }
        cube.mIndices.insert(cube.mIndices.end(), {base, uint16_t(base + 1), uint16_t(base + 2), uint16_t(base + 2),
                                                   uint16_t(base + 1), uint16_t(base + 3)});
    }
    return cube;
}

std::vector<uint8_t> MakeCubeFile(const CubeGeometry& cube) {
    D3DMesh members;
    members.mName = kCubeMesh;
    members.mBoundingBox.mMin = Vector3{-0.5f, -0.5f, -0.5f};
    members.mBoundingBox.mMax = Vector3{0.5f, 0.5f, 0.5f};
    members.mBoundingSphere.mRadius = 0.87f;
    D3DMeshTexture texture;
    texture.mName = Handle<K3Texture>(String(kCrateTexture));
    texture.mFlags.Set(D3DMeshTexture::eFlagHasNonLightmap);
    texture.mBoundingBox = members.mBoundingBox;
    texture.mBoundingSphere = members.mBoundingSphere;
    members.mTextures[eMeshTextureDiffuse].Add(texture);
    for (int32_t s = 0; s < 2; ++s) {
        D3DMeshTriangleSet set;
        set.mStartIndex = s * kSetIndices;
        set.mNumPrimitives = kSetIndices / 3;
        set.mNumTotalIndices = kSetIndices;
        set.mMinVertIndex = 12 * s;
        set.mMaxVertIndex = 12 * s + 11;
        set.mTxIndex[eMeshTextureDiffuse] = 0;
        set.mBoundingBox = members.mBoundingBox;
        set.mBoundingSphere = members.mBoundingSphere;
        members.mTriangleSets.Add(set);
    }
    MeshFileBuffers buffers;
    buffers.mIndex = MakePlainIndexBuffer(cube.mIndices);
    buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream(cube.mPositions, 3, 1);
    buffers.mStreams[D3DMesh::kSlotNormal] = MakePlainFloatStream(cube.mNormals, 3, 2);
    buffers.mStreams[D3DMesh::kSlotUV1] = MakePlainFloatStream(cube.mCoordinates, 2, 3);
    return MakeMeshFileBytes(members, buffers);
}

std::vector<uint16_t> CrateTexels() {
    std::vector<uint16_t> texels(64);
    for (size_t i = 0; i < texels.size(); ++i)
        texels[i] = ((i + i / 8) & 1) ? 0xFFFF : 0x7BEF;
    return texels;
}

const Vector3 kLightPositions[2] = {{4.0f, 3.0f, 5.0f}, {20.0f, 3.0f, 14.0f}};
const Color kLightColors[2] = {{1.0f, 0.9f, 0.7f, 1.0f}, {0.4f, 0.5f, 1.0f, 1.0f}};

// The anchor's own GL objects: the same shaders linked once, the cube in its own buffers, one vertex
// array per agent (as the engine keeps one per object) and the crate texture.
struct AnchorGl {
    GLuint mProgram = 0, mTexture = 0;
    GLuint mBuffers[4] = {};
    std::vector<GLuint> mArrays;
    GLint mMatrix = -1, mLightX = -1, mLightY = -1, mLightZ = -1, mColor0 = -1, mColor1 = -1, mDiffuse = -1,
          mMaterial = -1;

    static GLuint Compile(GLenum kind, const char* text) {
        const GLuint shader = GL::CreateShader(kind);
        GL::ShaderSource(shader, 1, &text, nullptr);
        GL::CompileShader(shader);
        return shader;
    }

    void Create(const CubeGeometry& cube) {
        mProgram = GL::CreateProgram();
        const GLuint vs = Compile(GL_VERTEX_SHADER, kVertexShader), fs = Compile(GL_FRAGMENT_SHADER, kFragmentShader);
        GL::AttachShader(mProgram, vs);
        GL::AttachShader(mProgram, fs);
        GL::BindAttribLocation(mProgram, 0, "A0");
        GL::BindAttribLocation(mProgram, 1, "A1");
        GL::BindAttribLocation(mProgram, 2, "A2");
        GL::LinkProgram(mProgram);
        GL::DeleteShader(vs);
        GL::DeleteShader(fs);
        mMatrix = GL::GetUniformLocation(mProgram, "V37");
        mLightX = GL::GetUniformLocation(mProgram, "VA");
        mLightY = GL::GetUniformLocation(mProgram, "VB");
        mLightZ = GL::GetUniformLocation(mProgram, "VC");
        mColor0 = GL::GetUniformLocation(mProgram, "VF");
        mColor1 = GL::GetUniformLocation(mProgram, "V11");
        mDiffuse = GL::GetUniformLocation(mProgram, "F6C");
        mMaterial = GL::GetUniformLocation(mProgram, "FB2");

        GL::GenBuffers(4, mBuffers);
        const std::vector<float>* streams[3] = {&cube.mPositions, &cube.mCoordinates, &cube.mNormals};
        for (int32_t s = 0; s < 3; ++s) {
            GL::BindBuffer(GL_ARRAY_BUFFER, mBuffers[s]);
            GL::BufferData(GL_ARRAY_BUFFER, GLsizeiptr(streams[s]->size() * 4), streams[s]->data(), GL_STATIC_DRAW);
        }
        mArrays.resize(kAgents);
        GL::GenVertexArraysOES(GLsizei(kAgents), mArrays.data());
        for (GLuint array : mArrays) {
            GL::BindVertexArrayOES(array);
            for (int32_t s = 0; s < 3; ++s) {
                GL::BindBuffer(GL_ARRAY_BUFFER, mBuffers[s]);
                GL::EnableVertexAttribArray(GLuint(s));
                GL::VertexAttribPointer(GLuint(s), s == 1 ? 2 : 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            }
            GL::BindBuffer(GL_ELEMENT_ARRAY_BUFFER, mBuffers[3]);
            if (array == mArrays.front())
                GL::BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(cube.mIndices.size() * 2), cube.mIndices.data(),
                               GL_STATIC_DRAW);
        }
        GL::BindVertexArrayOES(0);
        const std::vector<uint16_t> texels = CrateTexels();
        GL::GenTextures(1, &mTexture);
        GL::BindTexture(GL_TEXTURE_2D, mTexture);
        GL::TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        GL::TexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 8, 8, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, texels.data());
    }

    void Destroy() {
        if (!mProgram)
            return;
        GL::DeleteVertexArraysOES(GLsizei(mArrays.size()), mArrays.data());
        GL::DeleteBuffers(4, mBuffers);
        GL::DeleteTextures(1, &mTexture);
        GL::DeleteProgram(mProgram);
        *this = AnchorGl();
    }
};

// The world of one GL backend: the headless engine's scene of mesh agents and lights, the GL device
// on the host view (or the null backend), the camera and the lists; the anchor's GL objects.
struct MeshRenderWorld {
    bool mbMesa = false;
    bool mbReady = false;
    std::string mError;
    std::unique_ptr<HostGLView> mpView;
    std::vector<Agent*> mAgents;
    std::vector<RenderObject_Mesh*> mObjects;
    Camera mCamera;
    K3RenderInstanceLists mLists;
    CubeGeometry mCube = MakeCube();
    AnchorGl mAnchor;
    int32_t mFrame = 0;
    int32_t mInstances = 0; // batches added by the last engine frame

    ~MeshRenderWorld() {
        mLists.Clear();
        mAnchor.Destroy();
        if (RenderDevice::IsInitialized())
            RenderDevice::Shutdown();
        ShutdownSceneEngineWorld();
        mpView.reset();
    }

    bool Start(bool mesa) {
        mbMesa = mesa;
        SceneEngineWorld& world = GetSceneEngineWorld();
        if (!world.IsStarted())
            return Fail("the headless engine did not start");
        if (mesa) {
            HostViewSettings settings;
            settings.mWidth = kViewSize;
            settings.mHeight = kViewSize;
            settings.mRenderMode = eHostRenderDirect;
            String error;
            mpView = HostGLView::Create(settings, error);
            if (!mpView)
                return Fail(error.c_str());
        } else {
            UseNullGlApi();
        }
        GetGLRenderDevice().InitLayout();
        if (!RenderDevice::Initialize(nullptr))
            return Fail("the render device did not start");
        if (mesa) {
            GL::BindFramebuffer(GL_FRAMEBUFFER, GetDefaultFramebuffer());
            GL::Viewport(0, 0, kViewSize, kViewSize);
        }
        if (!ServeFiles(world))
            return false;
        if (!OpenScene(world))
            return false;
        mCamera.SetFieldOfView(90.0f);
        mCamera.SetNearClip(0.5f);
        mCamera.SetFarClip(100.0f);
        mCamera.SetWorldTransform(Transform{Quaternion(), Vector3{12.0f, 6.0f, -16.0f}});
        if (mesa)
            mAnchor.Create(mCube);
        // Builds every object, then stands still until the lights settle and are baked into the
        // vertex colours (the static steady state; ten seconds of 1/60 s frames and the fade).
        for (int32_t frame = 0; frame < kSettleFrames; ++frame)
            EngineFrame(false);
        mbReady = true;
        return true;
    }

    bool Fail(const std::string& why) {
        mError = why;
        return false;
    }

    bool ServeFiles(SceneEngineWorld& world) {
        const std::vector<uint8_t> mesh = MakeCubeFile(mCube);
        const std::vector<uint8_t> texture =
            MakeTextureFileBytes(MakeRgb565TextureContents(String(kCrateTexture), 8, 8, CrateTexels()));
        if (mesh.empty() || texture.empty())
            return Fail("the cube or its texture could not be written");
        world.Memory().SetFile(String(kCubeMesh), mesh);
        world.Memory().SetFile(String(kCrateTexture), texture);
        // The effect source beside its shaders in a temporary folder, built at both qualities.
        char pattern[] = "/tmp/qvbench-mesh-XXXXXX";
        const char* folder = mkdtemp(pattern);
        if (!folder)
            return Fail("no temporary folder for the effect source");
        const std::string dir = std::string(folder) + "/";
        std::ofstream(dir + "bench_mesh.vsh") << kVertexShader;
        std::ofstream(dir + "bench_mesh_lit.vsh") << kVertexShaderLit;
        std::ofstream(dir + "bench_mesh.fsh") << kFragmentShader;
        for (int32_t variant = 0; variant < 8; ++variant) {
            const std::string spec = dir + "effect" + std::to_string(variant) + ".fx.txt";
            std::ofstream(spec) << EffectSpec(variant & 2 ? "ScenePreZAlphaTest" : "NormalMap3Lights", variant & 1,
                                              (variant & 4) != 0);
            std::vector<uint8_t> bytes;
            std::string fileName, error;
            if (!MakeEffectBinaryFromSource(spec, bytes, fileName, error))
                return Fail("effect source: " + error);
            world.Memory().SetFile(String(fileName.c_str()), std::move(bytes));
            std::remove(spec.c_str());
        }
        std::remove((dir + "bench_mesh.vsh").c_str());
        std::remove((dir + "bench_mesh_lit.vsh").c_str());
        std::remove((dir + "bench_mesh.fsh").c_str());
        std::remove(folder);
        world.ServeSet(kLightClassSet, {GetAgentModuleTemplateName(eModuleLight)}, "Light Class Key");
        return true;
    }

    bool OpenScene(SceneEngineWorld&) {
        Scene* scene = GetBenchScene(kSceneName, kAgents);
        const Handle<PropertySet> lightClass{String(kLightClassSet)};
        for (int32_t l = 0; l < 2; ++l)
            scene->AddAgentInfo(String(("Light" + std::to_string(l)).c_str()), lightClass, kLightPositions[l],
                                Quaternion(), false);
        if (!OpenBenchScene(kSceneName))
            return Fail("the scene did not open");
        for (Scene::AgentInfo* info = scene->GetAgentList().GetFirst(); info;
             info = scene->GetAgentList().GetNext(info)) {
            Agent* agent = info->mpAgent.Get();
            PropertySet* props = agent ? agent->GetProps() : nullptr;
            if (!props)
                continue;
            if (RenderObject_Mesh* object = RenderObject_Mesh::FindForAgent(agent)) {
                props->SetKeyValue(Symbol("D3D Mesh"), Handle<D3DMesh>(String(kCubeMesh)));
                mAgents.push_back(agent);
                mObjects.push_back(object);
            } else {
                LightType point;
                point.mVal = LightType::ePointLight;
                props->SetKeyValue(Symbol("Light Type"), point);
                props->SetKeyValue(Symbol("Light Color"), kLightColors[agent->GetName() == String("Light1") ? 1 : 0]);
                props->SetKeyValue(Symbol("Light Intensity"), 1.0f);
                props->SetKeyValue(Symbol("Light Max Distance"), 60.0f);
                props->SetKeyValue(Symbol("Light Turned On"), true);
                props->SetKeyValue(Symbol("Light Dimmer"), 1.0f);
                Set<String> groups;
                groups.insert(String("default"));
                props->SetKeyValue(Symbol("Light Groups"), groups);
            }
        }
        PropertySet::ProcessPendingCallbacks();
        if (int32_t(mObjects.size()) != kAgents)
            return Fail("the scene has " + std::to_string(mObjects.size()) + " mesh objects");
        return true;
    }

    // Every agent a little up or down (far enough that its lights are gathered again).
    void MoveAgents() {
        ++mFrame;
        const float lift = (mFrame & 1) ? 0.1f : 0.0f;
        for (Agent* agent : mAgents) {
            Node* node = agent->GetNode();
            node->mLocalXform.mTrans.y = lift;
            node->Invalidate();
        }
    }

    void EngineFrame(bool finish) {
        RenderObjectInterface::RenderContext context;
        context.mpLists = &mLists;
        context.mPass = 2 | 8;
        context.mpCamera = &mCamera;
        for (RenderObject_Mesh* object : mObjects)
            object->Render(context);
        mInstances = mLists.GetCount(1) + mLists.GetCount(3);
        mLists.Sort(kDrawnLists);
        mLists.DrawLists(kDrawnLists);
        if (finish)
            GL::Finish();
        mLists.Clear();
        RenderDevice::ResetFrameHeap();
    }

    void AnchorFrame() {
        const AnchorGl& a = mAnchor;
        const Matrix4 viewProjection = mCamera.GetViewMatrix() * mCamera.GetProjectionMatrix();
        GL::UseProgram(a.mProgram);
        GL::ActiveTexture(GL_TEXTURE0);
        GL::BindTexture(GL_TEXTURE_2D, a.mTexture);
        GL::Uniform1i(a.mDiffuse, 0);
        const float material[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        GL::Uniform4fv(a.mMaterial, 1, material);
        GL::Enable(GL_DEPTH_TEST);
        GL::Enable(GL_CULL_FACE);
        for (size_t i = 0; i < mAgents.size(); ++i) {
            const Transform& world = mAgents[i]->GetWorldTransform();
            Matrix4 worldMatrix;
            Matrix4::FromRotationTranslation(worldMatrix, world.mRot, world.mTrans);
            Matrix4 wvp = worldMatrix * viewProjection;
            float x[4] = {}, y[4] = {}, z[4] = {};
            for (int32_t l = 0; l < 2; ++l) {
                x[l] = kLightPositions[l].x - world.mTrans.x;
                y[l] = kLightPositions[l].y - world.mTrans.y;
                z[l] = kLightPositions[l].z - world.mTrans.z;
            }
            GL::BindVertexArrayOES(a.mArrays[i]);
            for (int32_t s = 0; s < 2; ++s) {
                GL::UniformMatrix4fv(a.mMatrix, 1, GL_FALSE, &wvp(0, 0));
                GL::Uniform4fv(a.mLightX, 1, x);
                GL::Uniform4fv(a.mLightY, 1, y);
                GL::Uniform4fv(a.mLightZ, 1, z);
                GL::Uniform4fv(a.mColor0, 1, &kLightColors[0].r);
                GL::Uniform4fv(a.mColor1, 1, &kLightColors[1].r);
                GL::DrawElements(GL_TRIANGLES, kSetIndices, GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(uintptr_t(s * kSetIndices * 2)));
            }
        }
        GL::BindVertexArrayOES(0);
        GL::Finish();
    }
};

std::unique_ptr<MeshRenderWorld>& WorldSlot() {
    static std::unique_ptr<MeshRenderWorld> spWorld;
    return spWorld;
}

// The world over that backend, made again when the last one was over the other.
MeshRenderWorld* GetWorld(benchmark::State& state, bool mesa) {
    std::unique_ptr<MeshRenderWorld>& world = WorldSlot();
    if (world && world->mbMesa != mesa)
        world.reset();
    if (!world) {
        world = std::make_unique<MeshRenderWorld>();
        world->Start(mesa);
    }
    if (!world->mbReady) {
        state.SkipWithError(world->mError.c_str());
        return nullptr;
    }
    return world.get();
}

// `allocations`: those of the last frame (a steady one).
void ReportFrame(benchmark::State& state, MeshRenderWorld& world, uint64_t allocations, uint64_t glCalls,
                 int64_t frames) {
    const double n = frames > 0 ? double(frames) : 1.0;
    state.counters["batches"] = double(world.mInstances);
    state.counters["heap_allocs_per_frame"] = double(allocations);
    state.counters["gl_calls_per_frame"] = double(glCalls) / n;
    // Lights the objects hold in their per-pixel slots (two per object while gathered, fewer once
    // some are baked into the vertex colours).
    int32_t held = 0;
    for (RenderObject_Mesh* object : world.mObjects)
        for (const LightGroupInstance& lights : object->mLightGroupInstances)
            for (const LightGroupInstance::LightSlot& slot : lights.mMainLights)
                held += slot.mpLight ? 1 : 0;
    state.counters["slot_lights_per_object"] = double(held) / double(std::max<size_t>(world.mObjects.size(), 1));
}

template <bool Moving>
void Frame_engine(benchmark::State& state) {
    MeshRenderWorld* world = GetWorld(state, true);
    if (!world)
        return;
    uint64_t allocations = 0;
    const uint64_t calls = GetGlTotalCallCount();
    for (auto _ : state) {
        if (Moving)
            world->MoveAgents();
        const uint64_t before = EngineHeap::GetAllocationCount();
        world->EngineFrame(true);
        allocations = EngineHeap::GetAllocationCount() - before;
    }
    ReportFrame(state, *world, allocations, GetGlTotalCallCount() - calls, state.iterations());
}

template <bool Moving>
void Frame_anchor(benchmark::State& state) {
    MeshRenderWorld* world = GetWorld(state, true);
    if (!world)
        return;
    const uint64_t calls = GetGlTotalCallCount();
    for (auto _ : state) {
        if (Moving)
            world->MoveAgents();
        world->AnchorFrame();
    }
    state.counters["gl_calls_per_frame"] =
        double(GetGlTotalCallCount() - calls) / double(std::max<int64_t>(state.iterations(), 1));
}

// The engine frame on the null GL backend: the object side of the frame, per agent.
void NullCpu(benchmark::State& state) {
    MeshRenderWorld* world = GetWorld(state, false);
    if (!world)
        return;
    uint64_t allocations = 0;
    const uint64_t calls = GetGlTotalCallCount();
    for (auto _ : state) {
        const uint64_t before = EngineHeap::GetAllocationCount();
        world->EngineFrame(false);
        allocations = EngineHeap::GetAllocationCount() - before;
    }
    ReportFrame(state, *world, allocations, GetGlTotalCallCount() - calls, state.iterations());
}

// After the ratio table: the null-backend time per agent. The steady frames' heap allocations are
// judged in the table (the aims' "heap_allocs_per_frame").
class MeshRenderReporter : public EngineVsAnchorReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        EngineVsAnchorReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.error_occurred)
                continue;
            if (r.benchmark_name().rfind("NullCpu500", 0) == 0) {
                const double ns = r.GetAdjustedCPUTime() * benchmark::GetTimeUnitMultiplier(benchmark::kNanosecond) /
                                  benchmark::GetTimeUnitMultiplier(r.time_unit);
                if (mNullNs == 0.0 || ns < mNullNs)
                    mNullNs = ns;
            }
        }
    }
    void Finalize() override {
        EngineVsAnchorReporter::Finalize();
        if (mNullNs > 0.0)
            std::printf("CPU time per agent, null GL backend: %.1f ns (frame %.1f us)\n", mNullNs / kAgents,
                        mNullNs / 1000.0);
    }

private:
    double mNullNs = 0.0;
};

} // namespace

BENCHMARK(Frame_engine<false>)->Name("Static500/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_anchor<false>)->Name("Static500/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_engine<true>)->Name("Moving500/engine")->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_anchor<true>)->Name("Moving500/anchor")->Unit(benchmark::kMicrosecond);
BENCHMARK(NullCpu)->Name("NullCpu500")->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    EngineVsAnchorReporter::Targets() = {{"Static500", "<= 1.25; heap_allocs_per_frame == 0"},
                                         {"Moving500", "<= 1.6; heap_allocs_per_frame == 0"},
                                         {"NullCpu500", "heap_allocs_per_frame == 0"}};
    benchmark::Initialize(&argc, argv);
    MeshRenderReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    WorldSlot().reset();
    return 0;
}

// The movie component over the engine fixture: its keys, its file check and its reflected
// capture settings. No video is decoded on this platform.
#include "../scene/SceneTestFixture.h"
#include "common/TypeRegistrationForTests.h"

#include "animation/PlaybackController.h"
#include "common/ConsoleCapture.h"
#include "common/MeshCacheFill.h"
#include "meta/HandleReflection.h"
#include "meta/RegisterAllTypes.h"
#include "meta/MetaOperation.h"
#include "meta/TypeDescription.h"
#include "core/FileInterface_MemBuffer.h"
#include "core/ServiceGroup.h"
#include "meta/MetaStream.h"
#include "render/K3VertexBuffer.h"
#include "engine/PlatformServices.h"
#include "platform/ios/MoviePlayer.h"
#include "platform/ios/PlatformWiring.h"
#include "render/D3DMesh.h"
#include "render/D3DMeshFile.h"
#include "render/K3Texture.h"
#include "render/RenderObject_Mesh.h"
#include "render/RenderWiring.h"
#include "meta/resource/ObjectCache.h"
#include "scene/AgentModules.h"

#include <string>

namespace {

// Drives movie players on a started engine with one open scene: agents are made from class sets
// that name the movie template, and writing a key on the agent changes the player kept on its
// node. The tests then read the player, the mesh's texture instances or the console to see the
// effect. A player and the texture instance it is bound to point at each other, so the binding
// test looks at both ends. The capture settings need neither scene nor agent and are checked
// through their type descriptions alone.
class MoviePlayerTest : public SceneTest {
protected:
    void BeforeStart() override {
        // Plain text is enough here, because the player's check is about the file being there and
        // nothing decodes it.
        mTree.WriteFile("pack/default/intro.bik", "not a real movie");
        RegisterTypesForTests();
    }

    void SetUp() override {
        // The base set-up has to come first, since the scene can only be made in a running engine.
        SceneTest::SetUp();
        mpScene = MakeOpenScene("movie.scene");
    }

    // An agent deriving from the movie template, with its player (made here when the platform
    // installed in the fixture makes none).
    Agent* AddMovieAgent(const char* name, const std::string& keys = std::string()) {
        // The class set is named after the agent, as in "Screen_movie.prop", so agents with
        // different names do not share one set of keys.
        const std::string className = std::string(name) + "_movie.prop";
        Agent* agent = AddAgent(mpScene, name, MakeClassSet(className.c_str(), {Template(eModuleMoviePlayer)}, keys));
        // Harmless when the services in use have already made the player: a set-up on an agent
        // that has one adds nothing.
        if (agent)
            MoviePlayer::SetUpAgent(agent, Template(eModuleMoviePlayer));
        return agent;
    }
    // A mesh "tv.d3dmesh" with two diffuse textures, "tv_screen.d3dtx" and "tv_frame.d3dtx", put in
    // the cache (texture handles need the running cache, so it is made after the start).
    static void AddTvMesh() {
        D3DMesh tv;
        tv.mName = "tv.d3dmesh";
        for (const char* texture : {"tv_screen.d3dtx", "tv_frame.d3dtx"}) {
            D3DMeshTexture record;
            record.mName = Handle<K3Texture>(String(texture));
            record.mFlags.Set(D3DMeshTexture::eFlagHasNonLightmap);
            tv.mTextures[eMeshTextureDiffuse].Add(record);
            D3DMeshTriangleSet set;
            // The texture was added just above, so its index is the new size minus one: 0 for the
            // screen and 1 for the frame. Each texture thus has a triangle set that uses it.
            set.mTxIndex[eMeshTextureDiffuse] = tv.mTextures[eMeshTextureDiffuse].GetSize() - 1;
            set.mNumPrimitives = 1;
            // The highest index in the buffer 0, 1, 2 made below; both sets draw that same single
            // triangle.
            set.mMaxVertIndex = 2;
            tv.mTriangleSets.Add(set);
        }
        MeshFileBuffers buffers;
        buffers.mIndex = MakePlainIndexBuffer({0, 1, 2});
        buffers.mStreams[D3DMesh::kSlotPosition] = MakePlainFloatStream({0, 0, 0, 1, 0, 0, 0, 1, 0}, 3, 1);
        buffers.mStreams[D3DMesh::kSlotPosition].mUsage = K3VertexBuffer::eUsageMemory;
        // A failed ASSERT leaves only this helper, and the calling test runs on. The caller's own
        // checks on the mesh's instances then stop it.
        ASSERT_TRUE(AddMeshToCache(tv, buffers)) << "the tv mesh does not read back";
    }
    // Only looks: a null agent or a node without a player gives null, and no player is made by
    // asking.
    static MoviePlayer* PlayerOf(Agent* agent) {
        return agent ? agent->GetNode()->GetObjData<MoviePlayer>(Symbol(), false) : nullptr;
    }

    Scene* mpScene = nullptr;
};

TEST_F(MoviePlayerTest, OnlyAgentsOfTheTemplateGetOnePlayerStartingFromTheirKeys) {
    // Each key is one line of name, type and value. Both values must be in the player straight
    // after set-up, without a later key change to carry them over.
    Agent* agent = AddMovieAgent("Screen", "Movie looping | bool | true\nMovie volume scale | float | 0.5\n");
    ASSERT_NE(agent, nullptr);
    MoviePlayer* player = PlayerOf(agent);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetAgent(), agent);
    EXPECT_TRUE(player->IsLooping());
    EXPECT_FLOAT_EQ(player->GetVolumeScale(), 0.5f);
    // No movie name was among the keys, so there is nothing to play and no picture yet.
    EXPECT_FALSE(player->IsValid());
    EXPECT_FALSE(player->HasFrame());
    EXPECT_EQ(player->GetPlaneTexture0(), nullptr);
    EXPECT_EQ(player->GetPlaneTexture(2), nullptr);

    // The count is taken after the first set-up, so any increase can only come from the second
    // one.
    const int32_t records = agent->GetNode()->GetObjDataCount();
    MoviePlayer::SetUpAgent(agent, Template(eModuleMoviePlayer));
    EXPECT_EQ(agent->GetNode()->GetObjDataCount(), records) << "a second set-up adds nothing";

    // SetUpAgent is handed the movie template here as well, but this agent's class set holds only
    // the camera one. The player must depend on what the agent derives from, not on the argument
    // alone.
    Agent* plain = AddAgent(mpScene, "Plain", MakeClassSet("plain_movie_class.prop", {Template(eModuleCamera)}));
    ASSERT_NE(plain, nullptr);
    MoviePlayer::SetUpAgent(plain, Template(eModuleMoviePlayer));
    EXPECT_EQ(PlayerOf(plain), nullptr);

    // These calls run while the first agent still has its player. The count stays 0 all the same,
    // so it does not count a player merely for being set up on an agent.
    MoviePlayer::UpdateAll();
    MoviePlayer::OnSuspend(true);
    MoviePlayer::ReleaseMemory();
    EXPECT_EQ(MoviePlayer::GetPlayerCount(), 0) << "nothing plays on this platform";
}

// The agent set-up list and the cache reach the player through the platform's services.
struct MovieSeamRecorder final : PlatformServices {
    int32_t mSetUps = 0;
    int32_t mReleases = 0;
    // Counts and then does the real set-up, so the agent still ends up with a player. The memory
    // release below is only counted.
    void CreateMoviePlayerForAgent(Agent* agent, const Handle<PropertySet>& moduleTemplate) override {
        ++mSetUps;
        MoviePlayer::SetUpAgent(agent, moduleTemplate);
    }
    void ReleaseMoviePlayerMemory() override { ++mReleases; }
};

TEST_F(MoviePlayerTest, AgentSetUpAndCacheReclaimReachThePlatform) {
    MovieSeamRecorder recorder;
    {
        // The recorder serves for this block only. The block has to end before the current
        // services are read as "previous" below, or the recorder would be what gets put back.
        ScopedServiceGroup<PlatformServices> scoped(recorder);
        // AddAgent is used directly: AddMovieAgent calls SetUpAgent itself and would hide it if
        // the agent's own set-up never reached the platform.
        Agent* agent = AddAgent(mpScene, "Screen", MakeClassSet("seam_movie.prop", {Template(eModuleMoviePlayer)}));
        ASSERT_NE(agent, nullptr);
        EXPECT_EQ(recorder.mSetUps, 1);
        EXPECT_NE(PlayerOf(agent), nullptr);
        ObjectCache::Get()->FreeMemory(0, nullptr, false);
        EXPECT_EQ(recorder.mReleases, 1);
    }
    // InstallPlatformFolder replaces the global services, so the former ones are kept and put back
    // at the end. The check in between is an EXPECT because a failed ASSERT would return early and
    // skip that step.
    PlatformServices* previous = &PlatformServices::Get();
    InstallPlatformFolder();
    Agent* agent = AddAgent(mpScene, "Wall", MakeClassSet("wall_movie.prop", {Template(eModuleMoviePlayer)}));
    EXPECT_NE(PlayerOf(agent), nullptr) << "the shell's services make the player";
    PlatformServices::Install(previous);
}

TEST_F(MoviePlayerTest, MovieNameIsKeptOnlyForAnExistingFile) {
    Agent* agent = AddMovieAgent("Screen");
    MoviePlayer* player = PlayerOf(agent);
    ASSERT_NE(player, nullptr);

    // The change reaches the player within the write itself; no update runs before the checks.
    WriteKey(agent, "Movie name", String("intro.bik"));
    EXPECT_TRUE(player->IsValid());
    EXPECT_EQ(std::string(player->GetMovieName().c_str()), "intro.bik");

    {
        ConsoleCapture capture;
        // A missing file costs one console line and also clears the name. The player does not go
        // back to intro.bik, which was valid until now.
        WriteKey(agent, "Movie name", String("missing.bik"));
        ASSERT_EQ(capture.Count(), 1u);
        EXPECT_EQ(capture.Last().mLevel, 0);
        EXPECT_NE(capture.Last().mText.find("missing.bik"), std::string::npos) << "the line names the movie";
    }
    EXPECT_FALSE(player->IsValid());
    EXPECT_TRUE(player->GetMovieName().empty());

    // A good name is set again first, so that the empty name below has something to clear.
    WriteKey(agent, "Movie name", String("intro.bik"));
    EXPECT_TRUE(player->IsValid());
    {
        ConsoleCapture capture;
        WriteKey(agent, "Movie name", String());
        EXPECT_EQ(capture.Count(), 0u) << "an empty name is no error";
    }
    EXPECT_FALSE(player->IsValid());
    EXPECT_TRUE(player->GetMovieName().empty());
}

TEST_F(MoviePlayerTest, TextureNameChangesAreStoredAndTheControllerIsCounted) {
    Agent* agent = AddMovieAgent("Screen");
    MoviePlayer* player = PlayerOf(agent);
    ASSERT_NE(player, nullptr);
    WriteKey(agent, "Movie texture name", String("tv_screen"));
    EXPECT_EQ(std::string(player->GetTextureName().c_str()), "tv_screen");
    EXPECT_EQ(player->GetBoundTexture(), nullptr) << "no mesh on the agent: only the name";

    PlaybackController first;
    PlaybackController second;
    // The counts are compared with this starting value: one more while the player holds the
    // controller, two more while the copy lives as well, and back to the start once the player
    // moves on to the second controller.
    const int32_t firstHeld = first.mRefCount;
    player->SetController(&first);
    EXPECT_EQ(first.mRefCount, firstHeld + 1);
    {
        // The copy has its own block so that the release done by its destructor can be checked
        // before the player changes controller.
        MoviePlayer copy(*player);
        EXPECT_EQ(copy.GetController(), &first);
        EXPECT_EQ(first.mRefCount, firstHeld + 2) << "a copy holds its own reference";
        EXPECT_EQ(copy.GetTextureName(), player->GetTextureName());
    }
    EXPECT_EQ(first.mRefCount, firstHeld + 1);
    player->SetController(&second);
    EXPECT_EQ(first.mRefCount, firstHeld);
    EXPECT_EQ(second.mRefCount, 1);
    // Both controllers are locals and go away before the agent's player does, so the player must
    // let go of the last one here or it would be left with a dead pointer.
    player->SetController(nullptr);
    EXPECT_EQ(second.mRefCount, 0);
}

// A player binds the texture instance of its name on the agent's mesh, moves to another name, and
// hears when the instance goes away (a mesh change rebuilds the instances) or another player
// takes it, so it never holds a freed or foreign instance.
TEST_F(MoviePlayerTest, TextureNameBindsTheMeshTextureInstance) {
    // Static because their addresses are installed globally and stay installed after the test body
    // has returned.
    static RenderFolderServices renderFolder;
    static RenderSceneProvider renderScene; // the renderable module makes mesh render objects
    RenderServices::Install(&renderFolder);
    RenderSceneServices::Install(&renderScene);
    // The mesh has to be in the cache before the key that names it is written below.
    AddTvMesh();
    const std::string className = "tv_movie.prop";
    Agent* agent = AddAgent(
        mpScene, "Tv", MakeClassSet(className.c_str(), {Template(eModuleMoviePlayer), Template(eModuleRenderable)}));
    ASSERT_NE(agent, nullptr);
    MoviePlayer::SetUpAgent(agent, Template(eModuleMoviePlayer));
    MoviePlayer* player = PlayerOf(agent);
    RenderObject_Mesh* mesh = RenderObject_Mesh::FindForAgent(agent);
    ASSERT_NE(player, nullptr);
    ASSERT_NE(mesh, nullptr);
    // The texture instances come from the mesh's two texture records, so the mesh is set before
    // they are looked up.
    WriteKey(agent, "D3D Mesh", Handle<D3DMesh>(String("tv.d3dmesh")));
    RenderObject_Mesh::TextureInstance* screen = mesh->FindTextureInstanceByName(Symbol("tv_screen.d3dtx"));
    RenderObject_Mesh::TextureInstance* frame = mesh->FindTextureInstanceByName(Symbol("tv_frame.d3dtx"));
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(frame, nullptr);

    WriteKey(agent, "Movie texture name", String("tv_screen.d3dtx"));
    EXPECT_EQ(player->GetBoundTexture(), screen);
    EXPECT_EQ(screen->mpMovieSource, player);
    // Moving to another name has two sides: the new instance gets this player as its source, and
    // the old one must lose it, or two instances would claim the same player.
    WriteKey(agent, "Movie texture name", String("tv_frame.d3dtx"));
    EXPECT_EQ(player->GetBoundTexture(), frame);
    EXPECT_EQ(screen->mpMovieSource, nullptr);
    EXPECT_EQ(frame->mpMovieSource, player);

    // Another source taking the instance unbinds this player.
    MoviePlayer other;
    // The instance tells the player it had before, which then drops its pointer. The source is
    // cleared again two lines on because "other" is a local and must not stay behind in the
    // instance.
    frame->SetMovieSource(&other);
    EXPECT_EQ(player->GetBoundTexture(), nullptr);
    frame->SetMovieSource(nullptr);

    // A rebuild of the texture instances releases the binding (clean under ASan).
    WriteKey(agent, "Movie texture name", String("tv_screen.d3dtx"));
    // Makes sure that the null expected at the end comes from the rebuild and not from a binding
    // that never happened.
    ASSERT_NE(player->GetBoundTexture(), nullptr);
    // Passing through an empty handle makes writing the same mesh a real change. The screen and
    // frame pointers taken earlier are not used from here on, as the rebuild may free what they
    // point to.
    WriteKey(agent, "D3D Mesh", Handle<D3DMesh>());
    WriteKey(agent, "D3D Mesh", Handle<D3DMesh>(String("tv.d3dmesh")));
    mesh->PrepareToRender();
    EXPECT_EQ(player->GetBoundTexture(), nullptr);
}

TEST(MovieCaptureInfoTest, DefaultsAndCompressorNames) {
    MovieCaptureInfo info;
    EXPECT_EQ(info.mFPS, 30);
    EXPECT_EQ(info.mCType.mVal, MovieCaptureInfo::EnumCompressorType::eUncompressed);
    TypeDescription* description = GetTypeDescription<MovieCaptureInfo>();
    ASSERT_NE(description, nullptr);
    EXPECT_EQ(PerformMetaOperation(&info, description, nullptr, eMetaOpReserved4, nullptr), 1);

    TypeDescription* compressor = GetTypeDescription<MovieCaptureInfo::EnumCompressorType>();
    // Compared with the whole mask, so both bits must be set; either one alone fails.
    EXPECT_EQ(compressor->mFlags & 0x8008u, 0x8008u);
    struct Case {
        const char* mpText;
        int32_t mValue;
    };
    // Each name is read into its number and the number is written back as text, which checks the
    // table in both directions.
    for (const Case& c :
         {Case{"Uncompressed", 1}, Case{"CVID", 2}, Case{"IV32", 3}, Case{"MSVC", 4}, Case{"IV50", 5}}) {
        MovieCaptureInfo::EnumCompressorType value;
        String text(c.mpText);
        EXPECT_EQ(PerformMetaOperation(&value, compressor, nullptr, eMetaOpFromString, &text), 1) << c.mpText;
        EXPECT_EQ(value.mVal, c.mValue) << c.mpText;
        String back;
        EXPECT_EQ(PerformMetaOperation(&value, compressor, nullptr, eMetaOpToString, &back), 1) << c.mpText;
        EXPECT_EQ(std::string(back.c_str()), c.mpText);
    }
    // Catches the console lines of the two failures below, one for each.
    ConsoleCapture capture;
    MovieCaptureInfo::EnumCompressorType value;
    // One past the last named value, 5.
    value.mVal = 6;
    String text;
    EXPECT_NE(PerformMetaOperation(&value, compressor, nullptr, eMetaOpToString, &text), 1) << "6 has no name";
    // Differs from the accepted "IV32" in case only, and that is enough to be refused.
    String lower("iv32");
    EXPECT_NE(PerformMetaOperation(&value, compressor, nullptr, eMetaOpFromString, &lower), 1) << "names are exact";
    EXPECT_EQ(capture.Count(), 2u);
}

} // namespace

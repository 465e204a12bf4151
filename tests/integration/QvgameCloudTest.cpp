// qvgame keeping the demo's cloud file system "demo_cloud" in step with the loopback cloud service
// (in this process): a first run without a service saves as always; its save, served in the set
// beside the build's green crate, is downloaded, loaded and drawn by a second player; a third run of
// that player is told nothing changed and loads its copy. Over TLS the set syncs when the test CA is
// given, and not without it.
#include "CloudServer.h"
#include "QvgameChild.h"
#include "QvgameOutputLines.h"
#include "common/TypeRegistrationForTests.h"
#include "meta/IntrinsicTypes.h"
#include "meta/PropertySet.h"
#include "tools/demo_builder/DemoBuilder.h"
#include "platform/host/HostPng.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef DEMO_CLOUD_DIR
#define DEMO_CLOUD_DIR ""
#endif

namespace {

// Past the scene's opening and its placements, with the cloud step and a load before them.
constexpr const char* kPastTheOpening = "60";

// Runs that look at no pixels draw the small view; a run that sets --size itself keeps its own.
Outcome RunQvgame(std::vector<std::string> args) {
    if (std::find(args.begin(), args.end(), "--size") == args.end())
        args.insert(args.end(), {"--size", kSmallView});
    Child child(args);
    return child.Finish();
}

std::string ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::unique_ptr<CloudServer> Serve(const std::string& folder, bool tls, const std::string& certs) {
    CloudServerOptions options;
    options.mServeFolder = folder;
    options.mbTls = tls;
    options.mCertFolder = certs;
    auto server = std::make_unique<CloudServer>(options);
    std::string error;
    EXPECT_TRUE(server->Start(error)) << error;
    return server;
}

} // namespace

TEST(QvgameCloudTest, ServedSaveIsDownloadedLoadedAndDrawnThenKept) {
    TempTree tree;
    const std::string served = tree.Path("served");
    std::filesystem::create_directories(served);
    std::filesystem::copy(DEMO_CLOUD_DIR, served, std::filesystem::copy_options::recursive);
    const std::string t1 = tree.Path("T1"), t2 = tree.Path("T2");

    // Run 1: no service; the demo goes on as always and saves.
    const Outcome first =
        RunQvgame({"--virtual-time", "--frames", kPastTheOpening, "--user", t1, "--cache", tree.Path("C1")});
    ASSERT_EQ(first.mStatus, 0) << first.mErr;
    EXPECT_NE(first.mOut.find("demo: cloud sync false in frame "), std::string::npos) << first.mOut;
    EXPECT_NE(first.mOut.find("demo: saved demo.save\n"), std::string::npos) << first.mOut;
    const std::string save = ReadBytes(t1 + "/demo.save");
    ASSERT_FALSE(save.empty());
    std::filesystem::copy_file(t1 + "/demo.save", served + "/demo_cloud/demo_cloud.save");

    // Run 2: the set downloads, its save loads, the green crate is drawn.
    std::unique_ptr<CloudServer> server = Serve(served, false, std::string());
    const Outcome second =
        RunQvgame({"--virtual-time", "--frames", kPastTheOpening, "--user", t2, "--cache", tree.Path("C2"),
                   "--cloud-url", server->ServiceUrl(), "--size", "320x240", "--png-dir", tree.Path("frames")});
    ASSERT_EQ(second.mStatus, 0) << second.mErr << second.mOut;
    const std::vector<std::string> progress = OutputLines(second.mOut, "demo: cloud progress ");
    ASSERT_FALSE(progress.empty()) << second.mOut;
    EXPECT_EQ(progress.back(), "demo: cloud progress 1.000000") << second.mOut;
    EXPECT_NE(second.mOut.find("demo: cloud sync true in frame "), std::string::npos) << second.mOut;
    EXPECT_NE(second.mOut.find("demo: loading demo_cloud.save\n"), std::string::npos) << second.mOut;
    EXPECT_EQ(PlacementLines(second.mOut), PlacementLines(first.mOut)) << second.mOut;
    EXPECT_EQ(ReadBytes(t2 + "/SyncFs/Data/demo_cloud/demo_cloud.save"), save);
    EXPECT_EQ(server->CountRequests("/1/syncfs/demo_cloud.json"), 1);
    EXPECT_EQ(server->CountRequests("/files/demo_cloud/"), 2);
    std::vector<std::string> frames = tree.List("frames");
    ASSERT_FALSE(frames.empty());
    std::sort(frames.begin(), frames.end());
    int32_t width = 0, height = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(ReadHostPng(String(tree.Path("frames/" + frames.back()).c_str()), width, height, rgb));
    ASSERT_EQ(width, 320);
    // The crate's lit left face: green leads where the packaged grey crate shows the warm light's red.
    const uint8_t* crate = &rgb[(size_t(130) * size_t(width) + 80) * 3];
    EXPECT_GT(int(crate[1]), int(crate[0])) << "red " << int(crate[0]) << " green " << int(crate[1]);
    EXPECT_GT(int(crate[1]), int(crate[2])) << "blue " << int(crate[2]) << " green " << int(crate[1]);

    // Run 3: nothing changed on the service; one manifest request, no download, the copy loads.
    const Outcome third = RunQvgame({"--virtual-time", "--frames", kPastTheOpening, "--user", t2, "--cache",
                                     tree.Path("C2"), "--cloud-url", server->ServiceUrl()});
    ASSERT_EQ(third.mStatus, 0) << third.mErr;
    EXPECT_NE(third.mOut.find("demo: cloud sync false in frame "), std::string::npos) << third.mOut;
    EXPECT_NE(third.mOut.find("demo: loading demo_cloud.save\n"), std::string::npos) << third.mOut;
    EXPECT_EQ(PlacementLines(third.mOut), PlacementLines(first.mOut)) << third.mOut;
    EXPECT_EQ(server->CountRequests("/1/syncfs/demo_cloud.json"), 2);
    EXPECT_EQ(server->CountRequests("/files/demo_cloud/"), 2);
}

TEST(QvgameCloudTest, TlsSyncsWithTheTestCaOnly) {
    TempTree tree;
    const std::string served = tree.Path("served");
    std::filesystem::create_directories(served);
    std::filesystem::copy(DEMO_CLOUD_DIR, served, std::filesystem::copy_options::recursive);
    tree.MakeFolder("certs");
    std::unique_ptr<CloudServer> server = Serve(served, true, tree.Path("certs"));
    const Outcome without = RunQvgame({"--virtual-time", "--frames", "12", "--user", tree.Path("A"), "--cache",
                                       tree.Path("CA"), "--cloud-url", server->ServiceUrl()});
    ASSERT_EQ(without.mStatus, 0) << without.mErr;
    EXPECT_NE(without.mOut.find("demo: cloud sync false in frame "), std::string::npos) << without.mOut;
    EXPECT_EQ(server->CountRequests("/"), 0) << "no request passes an unverified handshake";
    const Outcome with =
        RunQvgame({"--virtual-time", "--frames", "12", "--user", tree.Path("B"), "--cache", tree.Path("CB"),
                   "--cloud-url", server->ServiceUrl(), "--cloud-ca", server->CaFile()});
    ASSERT_EQ(with.mStatus, 0) << with.mErr;
    EXPECT_NE(with.mOut.find("demo: cloud sync true in frame "), std::string::npos) << with.mOut;
    EXPECT_EQ(ReadBytes(tree.Path("B") + "/SyncFs/Data/demo_cloud/crate.d3dtx"),
              ReadBytes(served + "/demo_cloud/crate.d3dtx"));
}

// The platform rows over the shell's bridges as a player drives them through scripted input: the
// login box answered, the keyboard typed into and sent, the remote-notification token delivered and
// a URL handed to the game.
TEST(QvgamePlatformRowsTest, ScriptedInputReachesTheRowsCallbacks) {
    RegisterTypesForTests();
    TempTree tree;
    tree.WriteFile("pack/default/_boot.lua",
                   "function OnKey(text, done) print('rows: key ' .. text .. ' ' .. tostring(done)) end\n"
                   "function OnToken(token) print('rows: token ' .. token) end\n"
                   "ShowPasswordBox('', 'Who?')\n"
                   "PlatformShowKeyboard('text', 'ab', 'OnKey')\n"
                   "PlatformRegisterNotification('OnToken')\n"
                   "ThreadStart(function()\n"
                   "  while not IsPasswordBoxFinished() do Yield() end\n"
                   "  local name, password = GetPasswordBoxResults()\n"
                   "  print('rows: login ' .. tostring(name) .. ' ' .. tostring(password))\n"
                   "  while PlatformGetLaunchURL() == '' do Yield() end\n"
                   "  print('rows: url ' .. PlatformGetLaunchURL())\n"
                   "  Sleep(0.1)\n"
                   "  EngineQuit()\n"
                   "end)\n");
    PropertySet general;
    std::string error;
    ASSERT_TRUE(ParsePropertySource("Usage Launch Count | int | 0\nUsage Shutdown Count | int | 0\n", general, error));
    ASSERT_TRUE(WritePropertySetFile(general, tree.Path("pack/default/prefs_general.prop")));
    PropertySet window;
    ASSERT_TRUE(ParsePropertySource("Window Size | Vector2 | 640,480\n", window, error));
    ASSERT_TRUE(WritePropertySetFile(window, tree.Path("pack/default/prefs_gamewindow.prop")));
    const std::string token(64, 'a');
    tree.WriteFile("rows.input", "@3 alert ok me secret\n"
                                 "@4 kbd type c\n"
                                 "@5 kbd return\n"
                                 "@6 token " +
                                     token +
                                     "\n"
                                     "@8 url qvtest://open/this\n");
    const Outcome run =
        RunQvgame({"--pack", tree.Path("pack"), "--virtual-time", "--frames", "200", "--input", tree.Path("rows.input"),
                   "--user", tree.Path("user"), "--cache", tree.Path("cache")});
    ASSERT_EQ(run.mStatus, 0) << run.mErr << run.mOut;
    EXPECT_NE(run.mOut.find("rows: login me secret\n"), std::string::npos) << run.mOut;
    EXPECT_NE(run.mOut.find("rows: key abc false\n"), std::string::npos) << run.mOut;
    EXPECT_NE(run.mOut.find("rows: key abc true\n"), std::string::npos) << run.mOut;
    EXPECT_NE(run.mOut.find("rows: token " + token + "\n"), std::string::npos) << run.mOut;
    EXPECT_NE(run.mOut.find("rows: url qvtest://open/this\n"), std::string::npos) << run.mOut;
}

// The HTTP client against the loopback server: in-memory replies and their failures, file downloads
// with their shortcuts, resumption and retries, TLS verification, and the reply header sink.
#include "NetTestSupport.h"
#include "net/CloudSettings.h"
#include "net/HttpClient.h"
#include "tests/common/BoundedWait.h"
#include "tests/common/ConsoleCapture.h"

#include <curl/curl.h>

namespace {

// The fixture for tests against a plain-HTTP loopback server. The test bodies declare their
// clients as locals, so those are gone before TearDown shuts the library down, while the server
// and its tree live until the fixture itself is destroyed.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        HttpClient::GlobalInit();
        // Cloud settings are process-wide, so they are reset before and after the test; a CA file
        // set by one test would otherwise decide the TLS checks of the next.
        ResetCloudSettingsForTests();
    }
    void TearDown() override {
        ResetCloudSettingsForTests();
        HttpClient::GlobalShutdown();
    }

    String Url(const std::string& path) const { return String((mpServer->BaseUrl() + path).c_str()); }

    TempTree mTree;
    // Must stay below mTree: members are built in order of declaration and destroyed in reverse,
    // so the tree exists when the server starts in it and outlasts the server.
    std::unique_ptr<CloudServer> mpServer = StartCloudServer(mTree);
};

// The body after the echo's header lines.
std::string EchoBody(const std::string& echo) {
    // The first blank line ends the headers; later ones belong to the body. For "A: 1\n\nxy" the
    // blank is found at 4 and the body starts at 6, giving "xy". An echo without a blank line
    // gives an empty body.
    const size_t blank = echo.find("\n\n");
    return blank == std::string::npos ? std::string() : echo.substr(blank + 2);
}

bool EchoHasLine(const std::string& echo, const std::string& line) {
    // The newline put in front lets the first line match as well, and the one behind demands the
    // whole line: "Accept: x" is not found in "Accept: xy\n". The comparison is exact, so case and
    // trailing spaces count.
    return ("\n" + echo).find("\n" + line + "\n") != std::string::npos;
}

} // namespace

TEST_F(HttpClientTest, FetchStringRepliesAndFailures) {
    struct Case {
        const char* mPath;
        const char* mReply;
        // An empty string means that the last error is not checked for that row; other text must
        // match exactly.
        const char* mLastError; // null: the sentinel set before the fetch stays
    };
    const Case cases[] = {
        {"/status/200", "status 200", ""},
        {"/status/404", "", "status 404"},
        {"/status/500", "", "status 500"},
        {"/status/204", "", nullptr},
        // Redirects are not followed: the 302 has no body.
        {"/hop/1/status/200", "", nullptr},
        {"/percent", "100% %s %d %% %n", ""},
    };
    for (const Case& test : cases) {
        HttpClient client;
        // The last error lives outside the client, so a new client does not clear it. A known text
        // set beforehand tells a fetch that left it alone from one that wrote an empty string.
        HttpSetLastError(String("sentinel"));
        const String reply = client.FetchString(Url(test.mPath), HttpClient::kMethodGet, nullptr, nullptr);
        EXPECT_STREQ(reply.c_str(), test.mReply) << test.mPath;
        if (test.mLastError && *test.mLastError) {
            EXPECT_STREQ(HttpGetLastError().c_str(), test.mLastError) << test.mPath;
        } else if (!test.mLastError) {
            EXPECT_STREQ(HttpGetLastError().c_str(), "sentinel") << test.mPath;
        }
    }
}

TEST_F(HttpClientTest, FetchStringRefusesOtherSchemesAndClosedPorts) {
    // The address is put together while the server still runs, because its port is needed; once
    // stopped, nothing listens there and the connection is refused.
    const std::string closed = "http://127.0.0.1:" + std::to_string(mpServer->Port()) + "/echo";
    mpServer->Stop();
    struct Case {
        std::string mUrl;
        int32_t mCode;
    } cases[] = {
        {closed, int32_t(CURLE_COULDNT_CONNECT)},
        {"file:///etc/hostname", int32_t(CURLE_UNSUPPORTED_PROTOCOL)},
        {"ftp://127.0.0.1:9/x", int32_t(CURLE_UNSUPPORTED_PROTOCOL)},
    };
    for (const Case& test : cases) {
        HttpClient client;
        EXPECT_STREQ(client.FetchString(String(test.mUrl.c_str()), HttpClient::kMethodGet, nullptr, nullptr).c_str(),
                     "");
        // The number is libcurl's own result code, so a refused connection reads "FetchString Curl
        // Error Code: 7" and a refused scheme ends in 1.
        EXPECT_EQ(std::string(HttpGetLastError().c_str()), "FetchString Curl Error Code: " + std::to_string(test.mCode))
            << test.mUrl;
    }
}

TEST_F(HttpClientTest, HeaderListsAndBodies) {
    HttpClient client;
    // A custom list replaces the defaults; the tag goes first.
    HttpHeaderList custom = {String("Accept: x"), String("X-Mine: 1")};
    // The tag is given bare and goes out in quotes, as the next check shows: v1 becomes
    // If-None-Match: "v1".
    client.SetETag(String("v1"));
    std::string echo = client.FetchString(Url("/echo"), HttpClient::kMethodGet, nullptr, &custom).c_str();
    // Both searches give the same position when the three lines stand together, in this order, at
    // the tag. They would also be equal if neither were found, which the next check rules out.
    EXPECT_EQ(echo.find("If-None-Match: \"v1\"\nAccept: x\nX-Mine: 1\n"), echo.find("If-None-Match"));
    EXPECT_NE(echo.find("If-None-Match"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("X-QVG-"), std::string::npos) << echo;
    // The tag was consumed; an empty list sends no lines of the engine's.
    HttpHeaderList none;
    // An empty list is not the same as a null one: null asks for the default lines, as the last
    // fetch of this test does.
    echo = client.FetchString(Url("/echo"), HttpClient::kMethodGet, nullptr, &none).c_str();
    EXPECT_EQ(echo.find("If-None-Match"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("X-QVG-"), std::string::npos) << echo;
    EXPECT_EQ(echo.find("Authorization"), std::string::npos) << echo;
    // Bodies go with their length, a NUL inside included; PUT sends its body too.
    const String body("a\0b%", 4);
    const String posted = client.FetchString(Url("/echo"), HttpClient::kMethodPost, &body, &none);
    // The reply is copied with its size, since building the string from c_str() alone would stop
    // at the NUL and leave "a" of the four bytes.
    EXPECT_EQ(EchoBody(std::string(posted.c_str(), posted.size())), std::string("a\0b%", 4));
    const String put = client.FetchString(Url("/echo"), HttpClient::kMethodPut, &body, &none);
    EXPECT_EQ(EchoBody(std::string(put.c_str(), put.size())), std::string("a\0b%", 4));
    // The default list without an engine: seven lines, empty credentials to a server that is not the
    // cloud service.
    echo = client.FetchString(Url("/echo"), HttpClient::kMethodGet, nullptr, nullptr).c_str();
    EXPECT_TRUE(EchoHasLine(echo, "User-Agent: HIKEY_SE_GHH_HE")) << echo;
    // The space after 0:0 is part of the expected line; EchoHasLine compares up to the newline, so
    // dropping it makes the check fail.
    EXPECT_TRUE(EchoHasLine(echo, "Authorization: QVG 0:0 ")) << echo;
}

TEST_F(HttpClientTest, ReplyHeadersCollectRepeatedLines) {
    HttpClient client;
    // The reply text is ignored here; the headers stay on the client after the fetch and are what
    // the test reads.
    client.FetchString(Url("/cookies"), HttpClient::kMethodGet, nullptr, nullptr);
    const auto it = client.GetResponseHeaders().find(String("Set-Cookie"));
    ASSERT_NE(it, client.GetResponseHeaders().end());
    // Values are kept raw, from just after the colon through the line end, and a repeated name
    // appends to the earlier value. Set-Cookie: a=1 followed by Set-Cookie: b=2 therefore gives
    // one entry with two CRLFs in it.
    EXPECT_STREQ(it->second.c_str(), " a=1\r\n b=2\r\n");
}

// ---- FetchFile --------------------------------------------------------------------------------------

class HttpFetchFileTest : public HttpClientTest {
protected:
    void SetUp() override {
        // GoogleTest calls just this override, so the base set-up has to be called by hand, and
        // first.
        HttpClientTest::SetUp();
        mpFolder = OpenFolder(mTree, "files");
        // 5000 is the full size the other numbers in these tests are measured against: a part of
        // 1200 is short of it, one of 6000 is beyond it.
        mContent = PatternBytes(5000, 7);
        mpServer->SetContent("c", mContent);
    }
    std::string Local(const std::string& name) const { return mTree.Path("files/" + name); }
    // A negative size means that the client is not told how long the file will be. Zero is a real
    // size and is passed on, which the empty-file shortcut depends on.
    bool Fetch(HttpClient& client, const std::string& name, int32_t expected = -1) {
        if (expected >= 0)
            client.SetExpectedSize(expected);
        return client.FetchFile(String(mpServer->ContentUrl("c").c_str()), Ptr<FileSys_Directory>(mpFolder.get()),
                                String(name.c_str()), nullptr, nullptr);
    }
    std::string RangeOfRequest(size_t index) const {
        const std::vector<CloudRequest> requests = mpServer->GetRequests();
        return index < requests.size() ? requests[index].Header("Range") : std::string("<none>");
    }

    // Destroyed before the base fixture's mTree, so the folder object does not outlive the
    // directory on disk.
    std::unique_ptr<DirectoryiPhone> mpFolder;
    std::string mContent;
};

TEST_F(HttpFetchFileTest, ShortcutsMakeNoRequest) {
    HttpClient client;
    // Expected size 0: an empty file with the empty message's digest.
    WriteWholeFile(Local("empty"), "old");
    // The file was written straight to disk and not through mpFolder, so the folder is opened
    // again and the fetch starts from one opened after the file existed. The same step follows the
    // other direct writes.
    mpFolder->Open(String(mTree.Path("files").c_str()), false, 0);
    EXPECT_TRUE(Fetch(client, "empty", 0));
    EXPECT_STREQ(client.GetMD5().c_str(), HttpClient::EmptyMD5());
    EXPECT_EQ(ReadWholeFile(Local("empty")), "");
    // A local file of the expected size is taken whatever it holds.
    const std::string other = PatternBytes(5000, 99);
    // Same length as the server's content but other bytes. The digest checked below is that of
    // these local bytes, which proves that the size alone decided and nothing was downloaded.
    WriteWholeFile(Local("same"), other);
    mpFolder->Open(String(mTree.Path("files").c_str()), false, 0);
    EXPECT_TRUE(Fetch(client, "same", 5000));
    EXPECT_EQ(std::string(client.GetMD5().c_str()), CloudServer::Md5Hex(other));
    // Request paths start with a slash, so this counts the requests of both fetches together.
    EXPECT_EQ(mpServer->CountRequests("/"), 0);
}

TEST_F(HttpFetchFileTest, PartialFilesResumeOrRestart) {
    struct Case {
        const char* mName;
        size_t mLocal;                    // bytes in "<name>.part" before the fetch
        bool mbIgnoreRanges;              // the server answers a range with the whole content
        // The length of the list is also the number of requests expected. In "no_ranges" the
        // client asks for bytes=1200-, gets the whole content instead, and asks again without a
        // range, hence the empty second entry.
        std::vector<std::string> mRanges; // the Range line of each request
    };
    const Case cases[] = {
        {"shorter", 1200, false, {"bytes=1200-"}},
        {"no_ranges", 1200, true, {"bytes=1200-", ""}},
    };
    for (const Case& test : cases) {
        mpServer->SetIgnoreRanges(test.mbIgnoreRanges);
        // The server's request log keeps growing from row to row, so the requests of this row are
        // found by their distance from the count taken here.
        const size_t before = mpServer->GetRequests().size();
        // The part has to be a true prefix of the content: in "shorter" its 1200 bytes are kept
        // and 3800 are added to reach 5000.
        WriteWholeFile(Local(std::string(test.mName) + ".part"), mContent.substr(0, test.mLocal));
        mpFolder->Open(String(mTree.Path("files").c_str()), false, 0);
        HttpClient client;
        ASSERT_TRUE(Fetch(client, test.mName, int32_t(mContent.size()))) << test.mName;
        EXPECT_EQ(ReadWholeFile(Local(test.mName)), mContent) << test.mName;
        EXPECT_FALSE(FileExists(Local(std::string(test.mName) + ".part"))) << test.mName;
        // The digest covers the finished file, the bytes already on disk included, and not just
        // those received in this fetch.
        EXPECT_EQ(std::string(client.GetMD5().c_str()), CloudServer::Md5Hex(mContent)) << test.mName;
        // An assertion rather than an expectation, because the loop below reads the log by these
        // indexes.
        ASSERT_EQ(mpServer->GetRequests().size() - before, test.mRanges.size()) << test.mName;
        for (size_t i = 0; i < test.mRanges.size(); ++i)
            EXPECT_EQ(RangeOfRequest(before + i), test.mRanges[i]) << test.mName;
    }
    // A part longer than the final size is discarded and the whole fetched from the start.
    mpServer->SetIgnoreRanges(false);
    // The filler differs from the content, so leftover bytes would show in the comparison. With
    // 6000 bytes against a final size of 5000, the client can tell without asking the server that
    // the part is of no use.
    WriteWholeFile(Local("longer.part"), PatternBytes(6000, 3));
    mpFolder->Open(String(mTree.Path("files").c_str()), false, 0);
    HttpClient client;
    const size_t before = mpServer->GetRequests().size();
    ASSERT_TRUE(Fetch(client, "longer", int32_t(mContent.size())));
    EXPECT_EQ(ReadWholeFile(Local("longer")), mContent);
    EXPECT_EQ(RangeOfRequest(before), "");
}

TEST_F(HttpFetchFileTest, RangePastTheEndIsFetchedAgainFromTheStart) {
    // The content shrank on the server: the part is longer than what it has now.
    mpServer->SetContent("c", "abc");
    // Five bytes are fewer than the expected ten, so the client sees a part worth resuming and
    // asks from byte 5. The server has just three bytes, which the client learns from the reply to
    // that request.
    WriteWholeFile(Local("gone.part"), "abcde");
    mpFolder->Open(String(mTree.Path("files").c_str()), false, 0);
    HttpClient client;
    // The fetch succeeds with three bytes although ten were announced: the expected size steers
    // shortcuts and resumption, and does not turn this complete reply into a failure.
    ASSERT_TRUE(Fetch(client, "gone", 10));
    EXPECT_EQ(ReadWholeFile(Local("gone")), "abc");
    ASSERT_EQ(mpServer->GetRequests().size(), 2u);
    EXPECT_EQ(RangeOfRequest(0), "bytes=5-");
    EXPECT_EQ(RangeOfRequest(1), "");
}

TEST_F(HttpFetchFileTest, FailuresNameTheirCauseAndKeepNoErrorPage) {
    HttpClient client;
    // An error status: "ErrorConnection", and the page is not kept anywhere.
    EXPECT_FALSE(
        client.FetchFile(Url("/status/404"), Ptr<FileSys_Directory>(mpFolder.get()), String("page"), nullptr, nullptr));
    EXPECT_STREQ(HttpGetLastError().c_str(), "ErrorConnection");
    EXPECT_FALSE(FileExists(Local("page")));
    EXPECT_FALSE(FileExists(Local("page.part")));
    // A file that cannot be written: "ErrorFile".
    mTree.MakeFolder("files/blocked.part");
    // A folder stands where "blocked.part" would be created, so opening the part for writing fails
    // whatever the server sends.
    EXPECT_FALSE(Fetch(client, "blocked"));
    EXPECT_STREQ(HttpGetLastError().c_str(), "ErrorFile");
    // A connection cut short keeps what arrived for the next try, when the final size is known.
    ContentFault cut;
    // The server closes the connection after 700 of the 5000 bytes.
    cut.mCloseAfter = 700;
    mpServer->SetContentFault("c", cut);
    EXPECT_FALSE(Fetch(client, "cut", int32_t(mContent.size())));
    EXPECT_EQ(ReadWholeFile(Local("cut.part")), mContent.substr(0, 700));
    // The final name appears on success alone, so a caller that finds "cut" need not wonder
    // whether it is complete.
    EXPECT_FALSE(FileExists(Local("cut")));
    // The same size is given again, so the 700-byte part counts as unfinished and the file must
    // come out whole, with no byte lost or doubled at the join.
    ASSERT_TRUE(Fetch(client, "cut", int32_t(mContent.size())));
    EXPECT_EQ(ReadWholeFile(Local("cut")), mContent);
}

TEST_F(HttpFetchFileTest, StalledTransferIsAbandoned) {
    ContentFault stall;
    stall.mbStall = true;
    mpServer->SetContentFault("c", stall);
    HttpClient client;
    // Nothing in the test ends the stall, so the client itself must give up; without its own limit
    // this call would hang the run.
    EXPECT_FALSE(Fetch(client, "stalled"));
    EXPECT_FALSE(FileExists(Local("stalled")));
}

TEST_F(HttpFetchFileTest, RedirectsAreFollowedAndTheLastTagCounts) {
    mpServer->SetContentRedirects(2);
    HttpClient client;
    ASSERT_TRUE(Fetch(client, "moved"));
    EXPECT_EQ(ReadWholeFile(Local("moved")), mContent);
    // The client returns the tag without its quotes. It is the content's own tag, from the last
    // reply, and not one left from a hop.
    EXPECT_EQ(std::string(client.GetETag().c_str()), "c-" + CloudServer::Md5Hex(mContent));
    // Two hops, two requests: unlike FetchString, which stops at a 302, FetchFile follows
    // redirects.
    EXPECT_EQ(mpServer->CountRequests("/hop/"), 2);
    // Redirects to other schemes are refused.
    for (const char* path : {"/to-ftp", "/to-file"}) {
        EXPECT_FALSE(
            client.FetchFile(Url(path), Ptr<FileSys_Directory>(mpFolder.get()), String("elsewhere"), nullptr, nullptr))
            << path;
        EXPECT_FALSE(FileExists(Local("elsewhere"))) << path;
    }
}

TEST_F(HttpFetchFileTest, NotModifiedIsAFailure) {
    mpServer->SetManifest("set", "{}", "t1");
    HttpClient client;
    // The same tag as the manifest's, so the conditional request is answered with 304 and no body.
    client.SetETag(String("t1"));
    EXPECT_FALSE(client.FetchFile(String((mpServer->ServiceUrl() + "set.json").c_str()),
                                  Ptr<FileSys_Directory>(mpFolder.get()), String("set.json"), nullptr, nullptr));
    EXPECT_STREQ(HttpGetLastError().c_str(), "ErrorConnection");
    // "ErrorConnection" is also what a 404 leaves behind, so the response code is how a caller
    // recognises an unchanged file.
    EXPECT_EQ(client.GetResponseCode(), 304);
}

// ---- Redirect rules --------------------------------------------------------------------------------

// Each hop keeps the service URL's rule: https anywhere, plain http only to the loopback host; a hop
// that breaks it is refused before anything is sent to it, with a console line.
TEST_F(HttpFetchFileTest, RedirectsKeepTheServiceUrlRule) {
    // Declared before the servers that use them, so they are destroyed after those servers.
    TempTree secureTree, elsewhereTree;
    std::unique_ptr<CloudServer> secure = StartCloudServer(secureTree, true);
    // Another loopback address than the one the rule allows for plain http.
    std::unique_ptr<CloudServer> elsewhere = StartCloudServer(elsewhereTree, false, std::string(), false, "127.0.0.2");
    // Without this the secure server's certificate would be refused at the first request, and the
    // rows starting from it would not reach their redirect.
    SetCloudCaFile(String(secure->CaFile().c_str()));
    secure->SetContent("c", mContent);
    elsewhere->SetContent("c", mContent);
    const std::string plainElsewhere = elsewhere->ContentUrl("c");
    // Guards the set-up: the 17 characters are scheme, address and colon. If the server had come
    // up on the usual loopback address, the refusals below would test nothing.
    ASSERT_EQ(plainElsewhere.compare(0, 17, "http://127.0.0.2:"), 0);
    secure->SetRedirect("plain", plainElsewhere);
    secure->SetRedirect("secure", secure->ContentUrl("c"));
    mpServer->SetRedirect("plain", plainElsewhere);
    mpServer->SetRedirect("near", mpServer->ContentUrl("c"));
    struct Case {
        CloudServer* mpFrom;
        const char* mId;
        // What counts is the target of the hop: the second loopback address is refused from both
        // servers, while https to https and plain http to the usual loopback host are followed.
        bool mbFollowed;
    } cases[] = {
        {secure.get(), "plain", false},
        {secure.get(), "secure", true},
        {mpServer.get(), "plain", false},
        {mpServer.get(), "near", true},
    };
    for (const Case& test : cases) {
        const std::string url = test.mpFrom->BaseUrl() + "/moved/" + test.mId;
        // The prefix separates the two rows named "plain": a file left by one would otherwise
        // satisfy or spoil the existence check of the other.
        const std::string name = std::string(test.mpFrom == secure.get() ? "s_" : "p_") + test.mId;
        ConsoleCapture capture;
        HttpClient client;
        EXPECT_EQ(client.FetchFile(String(url.c_str()), Ptr<FileSys_Directory>(mpFolder.get()), String(name.c_str()),
                                   nullptr, nullptr),
                  test.mbFollowed)
            << url;
        EXPECT_EQ(FileExists(Local(name)), test.mbFollowed) << url;
        if (!test.mbFollowed) {
            // Exactly one line, and an assertion, since Last() needs a captured line to return.
            ASSERT_EQ(capture.Count(), 1u) << url;
            EXPECT_NE(capture.Last().mText.find("127.0.0.2"), std::string::npos) << capture.Last().mText;
        }
    }
    // Failing the fetch is not enough: the refused host must not have seen a request, not even one
    // whose reply was thrown away.
    EXPECT_TRUE(elsewhere->GetRequests().empty());
}

// The lines' credentials go only to the origin they were made for.
TEST_F(HttpFetchFileTest, CredentialsStayWithTheirOrigin) {
    TempTree otherTree;
    // Two running servers on the loopback host cannot share a port, so they differ in origin by
    // port alone, and that is enough to hold the credentials back.
    std::unique_ptr<CloudServer> other = StartCloudServer(otherTree);
    other->SetContent("c", mContent);
    mpServer->SetRedirect("away", other->ContentUrl("c"));
    mpServer->SetRedirect("here", mpServer->ContentUrl("c"));
    // "cookie" is in lower case on purpose of the check: header names ignore case, so it must be
    // held back like "Cookie". X-Keep is no credential and has to survive the hop.
    const HttpHeaderList lines = {String("Authorization: QVG 1:1 ab"), String("cookie: k=v"), String("X-Keep: 1")};
    for (const char* id : {"away", "here"}) {
        HttpClient client;
        ASSERT_TRUE(client.FetchFile(Url(std::string("/moved/") + id), Ptr<FileSys_Directory>(mpFolder.get()),
                                     String(id), &lines, nullptr));
    }
    const std::vector<CloudRequest> away = other->GetRequests();
    ASSERT_EQ(away.size(), 1u);
    EXPECT_EQ(away[0].Header("X-Keep"), "1");
    EXPECT_EQ(away[0].Header("Authorization"), "");
    EXPECT_EQ(away[0].Header("Cookie"), "");
    const std::vector<CloudRequest> here = mpServer->GetRequests();
    // The log holds /moved/away, /moved/here and then the content, so index 2 is the request made
    // after the redirect within the same origin, which keeps its credentials.
    ASSERT_EQ(here.size(), 3u);
    EXPECT_EQ(here[2].Header("Authorization"), "QVG 1:1 ab");
    EXPECT_EQ(here[2].Header("Cookie"), "k=v");
}

// ---- TLS --------------------------------------------------------------------------------------------

TEST(HttpTlsTest, VerifiesThePeerAgainstTheCaFile) {
    // There is no fixture here, so the test does its own set-up, and must reset the settings and
    // shut down at its end.
    HttpClient::GlobalInit();
    ResetCloudSettingsForTests();
    TempTree tree;
    std::unique_ptr<CloudServer> server = StartCloudServer(tree, true);
    const String url((server->BaseUrl() + "/status/200").c_str());
    {
        HttpClient client;
        EXPECT_STREQ(client.FetchString(url, HttpClient::kMethodGet, nullptr, nullptr).c_str(), "");
        // 60 is libcurl's code for a peer that failed verification. No CA file is set yet, so the
        // server's own issuer is unknown.
        EXPECT_STREQ(HttpGetLastError().c_str(), "FetchString Curl Error Code: 60");
    }
    SetCloudCaFile(String(server->CaFile().c_str()));
    {
        HttpClient client;
        EXPECT_STREQ(client.FetchString(url, HttpClient::kMethodGet, nullptr, nullptr).c_str(), "status 200");
    }
    // A certificate for another name fails even with the CA.
    TempTree otherTree;
    std::unique_ptr<CloudServer> other = StartCloudServer(otherTree, true, std::string(), true);
    // The CA is switched to the one that issued this certificate, leaving the wrong name as the
    // sole ground for refusal.
    SetCloudCaFile(String(other->CaFile().c_str()));
    {
        HttpClient client;
        EXPECT_STREQ(client
                         .FetchString(String((other->BaseUrl() + "/status/200").c_str()), HttpClient::kMethodGet,
                                      nullptr, nullptr)
                         .c_str(),
                     "");
        EXPECT_STREQ(HttpGetLastError().c_str(), "FetchString Curl Error Code: 60");
    }
    ResetCloudSettingsForTests();
    HttpClient::GlobalShutdown();
}

// A refusal says why in one console line: libcurl's reason, whatever the transfer.
TEST(HttpTlsTest, RefusalsSayWhy) {
    HttpClient::GlobalInit();
    struct Case {
        const char* mWhat;
        bool mbTrustCa;
        bool mbWrongName;
        bool mbExpired;
        // A fragment of the reason, looked for anywhere in the line. Each row breaks one thing:
        // the last two trust the CA, so the name or the date is what fails.
        const char* mReason;
    } cases[] = {
        {"unknown issuer", false, false, false, "unable to get local issuer certificate"},
        {"name mismatch", true, true, false, "subject name"},
        {"expired", true, false, true, "certificate has expired"},
    };
    for (const Case& test : cases) {
        // Clears the CA file of the row before, so a row that trusts none really starts without
        // one.
        ResetCloudSettingsForTests();
        TempTree tree;
        CloudServerOptions options;
        options.mbTls = true;
        // The folder is made before Start, which needs somewhere to put the certificate files.
        tree.MakeFolder("certs");
        options.mCertFolder = tree.Path("certs");
        options.mbWrongCertName = test.mbWrongName;
        options.mbExpiredCert = test.mbExpired;
        CloudServer server(options);
        std::string error;
        ASSERT_TRUE(server.Start(error)) << error;
        server.SetContent("c", "bytes");
        if (test.mbTrustCa)
            SetCloudCaFile(String(server.CaFile().c_str()));
        // Both ways of fetching are tried against the same server, because each has to report the
        // refusal itself.
        for (const bool file : {false, true}) {
            // A fresh capture for each fetch, so the count of one below cannot include the line of
            // the other.
            ConsoleCapture capture;
            HttpClient client;
            const String url(server.ContentUrl("c").c_str());
            if (file) {
                std::unique_ptr<DirectoryiPhone> folder = OpenFolder(tree, "files");
                EXPECT_FALSE(
                    client.FetchFile(url, Ptr<FileSys_Directory>(folder.get()), String("c"), nullptr, nullptr));
            } else {
                EXPECT_STREQ(client.FetchString(url, HttpClient::kMethodGet, nullptr, nullptr).c_str(), "");
                EXPECT_STREQ(HttpGetLastError().c_str(), "FetchString Curl Error Code: 60");
            }
            ASSERT_EQ(capture.Count(), 1u) << test.mWhat;
            const std::string& line = capture.Last().mText;
            EXPECT_NE(line.find(test.mReason), std::string::npos) << test.mWhat << ": " << line;
            // The line also names the server, so that someone reading the console can tell which
            // address was refused.
            EXPECT_NE(line.find(server.BaseUrl()), std::string::npos) << line;
        }
    }
    ResetCloudSettingsForTests();
    HttpClient::GlobalShutdown();
}

// ---- The header sink and the tag ---------------------------------------------------------------------

TEST(HttpHeaderSinkTest, LinesTable) {
    struct Case {
        // The lines go in one by one with their CRLF, the way libcurl hands headers to its
        // callback. Rows have at least two, since the failure messages use the second as a label.
        std::vector<const char*> mLines;
        // Spelled as the server sent it: the map key keeps its case, while the tag lookup finds
        // "etag" as well.
        const char* mKey;
        const char* mValue; // null: the key is absent
        // Empty when there is no usable strong tag: a weak W/ tag, a lone quote and an empty pair
        // of quotes all give an empty string.
        const char* mETag;
    };
    // In the first row the closing blank line is added to the value of the last key, hence its two
    // CRLFs; reading the tag must cope with that. A new status line empties the map, which is how
    // the tag of the 302 disappears.
    const Case cases[] = {
        {{"HTTP/1.1 200 OK\r\n", "ETag: \"abc\"\r\n", "\r\n"}, "ETag", " \"abc\"\r\n\r\n", "abc"},
        {{"HTTP/1.1 200 OK\r\n", "ETag: W/\"abc\"\r\n"}, "ETag", " W/\"abc\"\r\n", ""},
        {{"HTTP/1.1 200 OK\r\n", "etag:\t\"lower\" \r\n"}, "etag", "\t\"lower\" \r\n", "lower"},
        {{"HTTP/1.1 200 OK\r\n", "ETag: \"\r\n"}, "ETag", " \"\r\n", ""},
        {{"HTTP/1.1 200 OK\r\n", "ETag: \"\"\r\n"}, "ETag", " \"\"\r\n", ""},
        // A continuation line belongs to the key before it.
        {{"HTTP/1.1 200 OK\r\n", "X-Long: a\r\n", " b\r\n"}, "X-Long", " a\r\n b\r\n", ""},
        // A line without a colon is a key of its own.
        {{"HTTP/1.1 200 OK\r\n", "Odd\r\n"}, "Odd\r\n", "", ""},
        // A 100 block and a redirect block leave nothing for the final reply.
        {{"HTTP/1.1 100 Continue\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "X-Final: 1\r\n"}, "X-Final", " 1\r\n", ""},
        {{"HTTP/1.1 302 Found\r\n", "ETag: \"hop\"\r\n", "\r\n", "HTTP/1.1 200 OK\r\n", "\r\n"}, "ETag", nullptr, ""},
    };
    for (const Case& test : cases) {
        HttpHeaderMap headers;
        // The sink writes into the map it is given, so the map must outlive it and can be read
        // directly afterwards.
        HttpHeaderSink sink(headers);
        for (const char* line : test.mLines)
            EXPECT_TRUE(sink.OnHeaderLine(line, std::strlen(line)));
        const auto it = headers.find(String(test.mKey));
        if (test.mValue) {
            ASSERT_NE(it, headers.end()) << test.mLines[1];
            EXPECT_STREQ(it->second.c_str(), test.mValue) << test.mLines[1];
        } else {
            EXPECT_EQ(it, headers.end());
        }
        // The tag is read from the raw value, so blanks, tabs and line ends around the quotes have
        // to be skipped: a tab, "lower" in quotes, a space and CRLF still give lower.
        EXPECT_STREQ(HttpClient::GetETag(headers).c_str(), test.mETag) << test.mLines[1];
    }
}

TEST(HttpHeaderSinkTest, StopsPastTheLimit) {
    HttpHeaderMap headers;
    HttpHeaderSink sink(headers);
    // 17 is the length of the status line with its CRLF.
    EXPECT_TRUE(sink.OnHeaderLine("HTTP/1.1 200 OK\r\n", 17));
    // 7 bytes of name, colon and space, 1000 of filler and 2 of line end make 1009 bytes.
    const std::string line = "X-Big: " + std::string(1000, 'x') + "\r\n";
    bool accepted = true;
    // Stops at the first refusal. If all thousand lines were taken, that would be 1,009,000 bytes,
    // so the limit has to lie below that for the test to pass; raising it further means raising
    // this count.
    for (int i = 0; i < 1000 && accepted; ++i)
        accepted = sink.OnHeaderLine(line.data(), line.size());
    EXPECT_FALSE(accepted);
}

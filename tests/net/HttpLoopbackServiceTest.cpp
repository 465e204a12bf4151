// The loopback cloud service itself (tools/cloud_server), spoken to over raw sockets: what it serves
// stays inside its folder, it answers many clients at once, it refuses what would change it and
// malformed requests, and it answers Range as HTTP says.
#include "NetTestSupport.h"
#include "net/HttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

namespace {

// A plain connection to the service.
class RawConnection {
public:
    // A failed socket call leaves mSocket at -1, so connect is not tried and IsConnected reports
    // false. The port comes in host byte order and is converted here.
    explicit RawConnection(int32_t port) {
        mSocket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        mbConnected = mSocket >= 0 && connect(mSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~RawConnection() {
        if (mSocket >= 0)
            close(mSocket);
    }
    bool IsConnected() const { return mbConnected; }
    // MSG_NOSIGNAL matters because the service may close first: writing to a closed connection
    // then returns -1 instead of ending the whole test process with SIGPIPE. A partial write also
    // counts as failure.
    bool Send(const std::string& text) {
        return send(mSocket, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    // Everything until the service closes (bounded: it closes within its own limits).
    std::string ReadAll() {
        std::string reply;
        char buffer[4096];
        for (;;) {
            pollfd entry{mSocket, POLLIN, 0};
            // The 30 s limit starts again for each piece that arrives, so it bounds silence and
            // not the whole reply. A timeout leaves a visible mark at the end of the text, which
            // makes any exact comparison of the body fail.
            if (poll(&entry, 1, 30000) <= 0)
                return reply + "<no close>";
            const ssize_t got = recv(mSocket, buffer, sizeof(buffer), 0);
            // Zero is an orderly close and -1 an error such as a reset; both end the reply with
            // what has arrived so far.
            if (got <= 0)
                return reply;
            reply.append(buffer, size_t(got));
        }
    }

private:
    int mSocket = -1;
    bool mbConnected = false;
};

// Uses a new connection for each request and depends on the service closing it after the answer,
// since ReadAll has no other sign of the end. The result of Send is ignored: a request refused
// part-way is judged by its reply alone.
std::string Exchange(const CloudServer& server, const std::string& request) {
    RawConnection connection(server.Port());
    EXPECT_TRUE(connection.IsConnected());
    connection.Send(request);
    return connection.ReadAll();
}

// When there is no line break, find gives npos and the whole reply comes back, so a failed
// comparison prints everything received.
std::string StatusLine(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

// The 4 skips the blank line's "\r\n\r\n". A reply without that blank line yields an empty body.
std::string Body(const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : reply.substr(end + 4);
}

// `more` must hold complete header lines, each with its own "\r\n", because the last "\r\n" added
// here is the empty line that ends the head. "Range: bytes=0-3\r\n" is one such value.
std::string Get(const CloudServer& server, const std::string& target, const std::string& more = std::string()) {
    return Exchange(server, "GET " + target + " HTTP/1.1\r\nHost: x\r\n" + more + "\r\n");
}

} // namespace

TEST(HttpLoopbackServiceTest, NothingOutsideTheServeFolderIsListedOrServed) {
    TempTree tree;
    tree.WriteFile("served/set/inside.save", "inside");
    tree.WriteFile("secret/outside.save", "outside");
    ASSERT_EQ(symlink(tree.Path("secret/outside.save").c_str(), tree.Path("served/set/link.save").c_str()), 0);
    // A relative link target is resolved from the link's own folder, so this one leads to
    // served/set/inside.save. The two absolute links lead into secret, one to a file and one to
    // the folder itself.
    ASSERT_EQ(symlink("inside.save", tree.Path("served/set/near.save").c_str()), 0);
    ASSERT_EQ(symlink(tree.Path("secret").c_str(), tree.Path("served/away").c_str()), 0);
    std::unique_ptr<CloudServer> server = StartCloudServer(tree, false, tree.Path("served"));
    // The set lists its own file and the link that stays inside; the link out is not there.
    const std::string manifest = Body(Get(*server, "/1/syncfs/set.json"));
    // The quotes make these match whole JSON strings. The name of the outward link is searched for
    // without quotes, so it may not turn up inside a longer string such as a URL either.
    EXPECT_NE(manifest.find("\"inside.save\""), std::string::npos) << manifest;
    EXPECT_NE(manifest.find("\"near.save\""), std::string::npos) << manifest;
    EXPECT_EQ(manifest.find("link.save"), std::string::npos) << manifest;
    struct Case {
        const char* mTarget;
        const char* mStatus;
    } cases[] = {
        {"/files/set/inside.save", "HTTP/1.1 200 OK"},
        {"/files/set/near.save", "HTTP/1.1 200 OK"},
        {"/files/set/link.save", "HTTP/1.1 404 Not Found"},
        {"/1/syncfs/away.json", "HTTP/1.1 404 Not Found"},
        {"/files/away/outside.save", "HTTP/1.1 404 Not Found"},
        {"/files/set/..%2f..%2fsecret%2foutside.save", "HTTP/1.1 404 Not Found"},
    };
    // In the last row %2f decodes to a slash, giving set/../../secret/outside.save, which climbs
    // from served/set to the tree's root and down into secret. It has to be refused just like the
    // links.
    for (const Case& test : cases) {
        const std::string reply = Get(*server, test.mTarget);
        EXPECT_EQ(StatusLine(reply), test.mStatus) << test.mTarget;
        // The word is the secret file's content but also part of two targets, so a 404 reply that
        // repeated the requested path would fail here too.
        EXPECT_EQ(reply.find("outside"), std::string::npos) << test.mTarget;
    }
}

TEST(HttpLoopbackServiceTest, IdleAndSlowClientsDoNotHoldTheService) {
    TempTree tree;
    std::unique_ptr<CloudServer> server = StartCloudServer(tree);
    // Twenty clients that never send, twenty that send a request a byte short of its end.
    std::vector<std::unique_ptr<RawConnection>> holders;
    for (int32_t i = 0; i < 40; ++i) {
        // RawConnection closes its socket when destroyed and has no move of its own. Held by
        // value, a growing vector would copy the descriptor and close it with the old element, so
        // the vector holds pointers.
        holders.push_back(std::make_unique<RawConnection>(server->Port()));
        ASSERT_TRUE(holders.back()->IsConnected());
        // Even numbers stay silent. Odd ones stop after the final "\r", so the service cannot yet
        // tell that the head is complete.
        if (i % 2)
            holders.back()->Send("GET /status/200 HTTP/1.1\r\nHost: x\r\n\r");
    }
    // A client behind them is answered within its own limits (30 s, connect 3 s), as if alone.
    HttpClient::GlobalInit();
    {
        // The inner block destroys the client before GlobalShutdown runs, while the forty holders
        // are still connected.
        HttpClient client;
        const String reply = client.FetchString(String((server->BaseUrl() + "/status/200").c_str()),
                                                HttpClient::kMethodGet, nullptr, nullptr);
        EXPECT_STREQ(reply.c_str(), "status 200") << HttpGetLastError().c_str();
    }
    HttpClient::GlobalShutdown();
    // The idle and slow ones are let go.
    for (auto& holder : holders)
        EXPECT_NE(holder->ReadAll(), "<no close>");
}

TEST(HttpLoopbackServiceTest, MethodsThatWouldChangeItAndMalformedRequestsAreRefused) {
    TempTree tree;
    tree.WriteFile("served/set/a.save", "a");
    std::unique_ptr<CloudServer> server = StartCloudServer(tree, false, tree.Path("served"));
    server->SetContent("c", "content");
    for (const char* method : {"PUT", "POST", "DELETE", "PATCH"}) {
        for (const char* target : {"/content/c", "/files/set/a.save", "/1/syncfs/set.json", "/status/200"}) {
            // The two body bytes match Content-Length, so the request is well formed and only its
            // method can be the reason for the refusal.
            const std::string reply = Exchange(*server, std::string(method) + " " + target +
                                                            " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab");
            EXPECT_EQ(StatusLine(reply), "HTTP/1.1 405 Method Not Allowed") << method << " " << target;
            EXPECT_NE(reply.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << method << " " << target;
        }
    }
    // HEAD answers the head alone; the test route /echo takes any method.
    const std::string head = Exchange(*server, "HEAD /content/c HTTP/1.1\r\n\r\n");
    EXPECT_EQ(StatusLine(head), "HTTP/1.1 200 OK");
    // The length is that of "content", 7 bytes, although no body follows it.
    EXPECT_NE(head.find("Content-Length: 7\r\n"), std::string::npos) << head;
    EXPECT_EQ(Body(head), "");
    // The echo is one line for each header, then an empty line, then the body: "Content-Length:
    // 2\n", "\n", "ab".
    EXPECT_EQ(Body(Exchange(*server, "POST /echo HTTP/1.1\r\nContent-Length: 2\r\n\r\nab")), "Content-Length: 2\n\nab");
    // Rows expecting 413 and 501 show that the refusal comes from the head: the 23-digit length
    // exceeds 64 bits and no body is ever sent for it, so waiting for one would end in a timeout.
    // The 431 row needs a string built at run time, hence the std::string member.
    struct Case {
        const char* mWhat;
        std::string mRequest;
        const char* mStatus;
    } cases[] = {
        {"no version", "GET /content/c\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"absolute target", "GET http://h/content/c HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"folded line", "GET /content/c HTTP/1.1\r\nA: b\r\n c\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"space before colon", "GET /content/c HTTP/1.1\r\nA : b\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"bare line feed", "GET /content/c HTTP/1.1\r\nA: b\nC: d\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"two lengths", "POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         "HTTP/1.1 400 Bad Request"},
        {"signed length", "POST /echo HTTP/1.1\r\nContent-Length: -1\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"huge body", "POST /echo HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         "HTTP/1.1 413 Content Too Large"},
        {"chunked body", "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         "HTTP/1.1 501 Not Implemented"},
        {"huge head", "GET /content/c HTTP/1.1\r\nX: " + std::string(70000, 'x') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(StatusLine(Exchange(*server, test.mRequest)), test.mStatus) << test.mWhat;
}

TEST(HttpLoopbackServiceTest, RangesAreAnsweredAsHttpSays) {
    TempTree tree;
    std::unique_ptr<CloudServer> server = StartCloudServer(tree);
    // Ten digits, so each byte's value is its own offset and the expected bodies can be read
    // straight from the range.
    server->SetContent("c", "0123456789");
    server->SetContent("empty", "");
    // Offsets are inclusive and cut to the content: "-3" starts at 10 - 3 = 7 and gives 7-9, "-30"
    // starts at 0, and "8-100" ends at 9. A first offset of 10 or more, or a suffix of 0, selects
    // nothing and gives 416. A list gives 200 if a part can be served, but 416 if none can, as
    // with "10-12,20-". The unit's case does not matter, while blanks around the equals sign make
    // the header ignored.
    struct Case {
        const char* mId;
        const char* mRange;
        const char* mStatus;
        const char* mBody;
        const char* mContentRange; // "" for none
    } cases[] = {
        {"c", "bytes=0-3", "HTTP/1.1 206 Partial Content", "0123", "bytes 0-3/10"},
        {"c", "bytes=4-", "HTTP/1.1 206 Partial Content", "456789", "bytes 4-9/10"},
        {"c", "bytes=-3", "HTTP/1.1 206 Partial Content", "789", "bytes 7-9/10"},
        {"c", "bytes=-30", "HTTP/1.1 206 Partial Content", "0123456789", "bytes 0-9/10"},
        {"c", "bytes=8-100", "HTTP/1.1 206 Partial Content", "89", "bytes 8-9/10"},
        {"c", "BYTES = 2-2", "HTTP/1.1 200 OK", "0123456789", ""},
        {"c", "Bytes=2-2", "HTTP/1.1 206 Partial Content", "2", "bytes 2-2/10"},
        // Several ranges: the whole, as a server may answer; an unreadable or inverted one is ignored.
        {"c", "bytes=0-1,4-5", "HTTP/1.1 200 OK", "0123456789", ""},
        {"c", "bytes=5-2", "HTTP/1.1 200 OK", "0123456789", ""},
        {"c", "bytes=x-", "HTTP/1.1 200 OK", "0123456789", ""},
        {"c", "items=0-1", "HTTP/1.1 200 OK", "0123456789", ""},
        // Nothing of it can be served.
        {"c", "bytes=10-", "HTTP/1.1 416 Range Not Satisfiable", "", "bytes */10"},
        {"c", "bytes=-0", "HTTP/1.1 416 Range Not Satisfiable", "", "bytes */10"},
        {"c", "bytes=10-12,20-", "HTTP/1.1 416 Range Not Satisfiable", "", "bytes */10"},
        {"c", "bytes=99999999999999999999999-", "HTTP/1.1 416 Range Not Satisfiable", "", "bytes */10"},
        {"empty", "bytes=0-", "HTTP/1.1 416 Range Not Satisfiable", "", "bytes */0"},
    };
    for (const Case& test : cases) {
        const std::string reply =
            Get(*server, std::string("/content/") + test.mId, std::string("Range: ") + test.mRange + "\r\n");
        EXPECT_EQ(StatusLine(reply), test.mStatus) << test.mRange;
        EXPECT_EQ(Body(reply), test.mBody) << test.mRange;
        const std::string contentRange = std::string("\r\nContent-Range: ") + test.mContentRange + "\r\n";
        EXPECT_EQ(reply.find(contentRange) != std::string::npos, *test.mContentRange != '\0') << reply;
    }
}

// qvtool manifest-dump on a manifest the loopback service serves from a folder, fetched as the
// engine fetches it, and on a damaged one.
#include "NetTestSupport.h"
#include "net/HttpClient.h"
#include "tools/qvtool/QvToolCommands.h"

#include <cstdio>

namespace {

// The command's output and exit code for these arguments.
std::string DumpOutput(std::vector<std::string> arguments, int& code) {
    // The pointers reach into the strings of the by-value vector, which therefore has to stay
    // unchanged until the command returns.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    code = QvToolManifestDumpTo(out, int(argv.size()), argv.data());
    // The stream's text and size are only settled by a flush or close, so the close comes before
    // they are read. The buffer then belongs to the caller, hence the free.
    std::fclose(out);
    std::string result(text ? text : "", size);
    std::free(text);
    return result;
}

} // namespace

TEST(ManifestDumpTest, PrintsAServedManifest) {
    TempTree tree;
    tree.MakeFolder("served/set");
    // Two files with the same bytes share an MD5, which gives the dump a chain of two entries; the
    // third stands alone. The sizes 4 + 4 + 6 make the total of 14.
    WriteWholeFile(tree.Path("served/set/a.save"), "same");
    WriteWholeFile(tree.Path("served/set/b.save"), "same");
    WriteWholeFile(tree.Path("served/set/c.txt"), "other!");
    std::unique_ptr<CloudServer> server = StartCloudServer(tree, false, tree.Path("served"));
    std::unique_ptr<DirectoryiPhone> meta = OpenFolder(tree, "meta");
    HttpClient::GlobalInit();
    {
        // The inner scope destroys the client before the global shutdown runs.
        HttpClient client;
        ASSERT_TRUE(client.FetchFile(String((server->ServiceUrl() + "set.json").c_str()),
                                     Ptr<FileSys_Directory>(meta.get()), String("set.json"), nullptr, nullptr));
    }
    HttpClient::GlobalShutdown();
    int code = -1;
    const std::string file = tree.Path("meta/set.json");
    const std::string same = CloudServer::Md5Hex("same");
    const std::string other = CloudServer::Md5Hex("other!");
    const std::string files = server->BaseUrl() + "/files/set/";
    // The file's own name heads the dump in every form.
    const std::string expected = std::string("set.json") + ": manifest valid, fsk \"fsk-set\", total 14, 3 entries\n" +
                                 "  entry 0 \"a.save\" 4 bytes md5 " + same + " url " + files + "a.save\n" +
                                 "  entry 1 \"b.save\" 4 bytes md5 " + same + " url " + files + "b.save\n" +
                                 "  entry 2 \"c.txt\" 6 bytes md5 " + other + " url " + files + "c.txt\n";
    // Chains are listed in ascending order of their MD5 text, so the expected order is picked by
    // comparing the two sums. Within a chain the later entry comes first: b.save, then a.save.
    const std::string chains = same < other
                                   ? "  md5 " + same + ": \"b.save\" -> \"a.save\"\n  md5 " + other + ": \"c.txt\"\n"
                                   : "  md5 " + other + ": \"c.txt\"\n  md5 " + same + ": \"b.save\" -> \"a.save\"\n";
    EXPECT_EQ(DumpOutput({"manifest-dump", file}, code), expected + chains);
    EXPECT_EQ(code, 0);
    // With --home the name is looked up in that folder, and the output must match the full-path
    // form exactly.
    EXPECT_EQ(DumpOutput({"manifest-dump", "--home", tree.Path("meta"), "set.json"}, code), expected + chains);
    EXPECT_EQ(code, 0);
    // A damaged manifest is shown as invalid with what it held before the damage.
    WriteWholeFile(tree.Path("bad.json"), "{\"objects\": [{\"name\": \"../x\", \"url\": \"http://h/\", \"md5\": \"" +
                                              same + "\", \"content-length\": 1}]}");
    // The entry has the same fields as those that pass in the large-entries test; what sets it
    // apart is a name that climbs out of its folder with "..".
    const std::string bad = DumpOutput({"manifest-dump", tree.Path("bad.json")}, code);
    EXPECT_NE(bad.find("manifest invalid"), std::string::npos) << bad;
    EXPECT_EQ(code, 1);
    // Without a file argument the exit code is 2, distinct from 0 for a valid manifest and 1 for
    // an invalid one. The output is not checked.
    DumpOutput({"manifest-dump"}, code);
    EXPECT_EQ(code, 2);
}

// Two entries whose sizes pass 2^31 - 1 together: the total is their sum's low 32 bits, unsigned.
TEST(ManifestDumpTest, TotalOfTwoLargeEntries) {
    TempTree tree;
    const std::string md5 = CloudServer::Md5Hex("x");
    const std::string big = "\"url\": \"http://h/\", \"md5\": \"" + md5 + "\", \"content-length\": 2147483647}";
    WriteWholeFile(tree.Path("big.json"),
                   "{\"objects\": [{\"name\": \"a\", " + big + ", {\"name\": \"b\", " + big + "]}");
    int code = -1;
    const std::string dump = DumpOutput({"manifest-dump", tree.Path("big.json")}, code);
    // Twice 2147483647 is 4294967294, which still fits 32 unsigned bits but would print as -2 if
    // signed. The text has no fsk, so the dump shows an empty one. Only the first line is
    // compared, leaving out the entries and their chain.
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "big.json: manifest valid, fsk \"\", total 4294967294, 2 entries");
    EXPECT_EQ(code, 0);
}

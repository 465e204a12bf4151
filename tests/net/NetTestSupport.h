#pragma once
// What the networking tests share: a loopback cloud server started per test, a device folder over a
// temporary tree, and small file helpers.
#include "CloudServer.h"
#include "core/Ptr.h"
#include "core/String.h"
#include "meta/resource/DirectoryiPhone.h"
#include "resource/TempTree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>

// A server on its own thread for the test's lifetime; TLS material goes to the tree's "certs" folder.
// It listens on the loopback address given (another one than 127.0.0.1 stands for a host elsewhere).
inline std::unique_ptr<CloudServer> StartCloudServer(const TempTree& tree, bool tls = false,
                                                     const std::string& serveFolder = std::string(),
                                                     bool wrongName = false,
                                                     const std::string& address = CloudServerOptions().mBindAddress) {
    CloudServerOptions options;
    options.mBindAddress = address;
    options.mbTls = tls;
    options.mServeFolder = serveFolder;
    options.mbWrongCertName = wrongName;
    if (tls) {
        tree.MakeFolder("certs");
        options.mCertFolder = tree.Path("certs");
    }
    auto server = std::make_unique<CloudServer>(options);
    std::string error;
    EXPECT_TRUE(server->Start(error)) << error;
    return server;
}

inline std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// A device folder opened over an existing path of the tree.
inline std::unique_ptr<DirectoryiPhone> OpenFolder(const TempTree& tree, const std::string& relative) {
    tree.MakeFolder(relative);
    auto folder = std::make_unique<DirectoryiPhone>();
    EXPECT_TRUE(folder->Open(String(tree.Path(relative).c_str()), false, 0));
    return folder;
}

// Bytes of a given length whose content depends on the seed.
inline std::string PatternBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = char(state >> 24);
    }
    return bytes;
}

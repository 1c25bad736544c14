// stationshapes.py for tests: a loopback server answering any path and query
// with the status line, headers and body a real station would send, at a
// stream's pace, or stalling and trickling on purpose.
//
// Nothing here asserts: failure shows in ok().
#pragma once

#include "support/process.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace wavelark::test {

struct ShapeRoute {
    // What the route answers: a request's path and query exactly ("target"),
    // or its path whatever the query ("path").
    std::string target;
    std::string path;
    std::string status = "HTTP/1.0 200 OK";
    std::vector<std::pair<std::string, std::string>> headers;
    // The body: a text, or a file's bytes (from `offset` on).
    std::string text;
    std::filesystem::path file;
    // Body bytes a second after the first `burst` (0: all at once).
    int rate = 0;
    int burst = 65536;
    bool loop = false;
    // "send"; "silent" (never answers); "stall" (headers, then nothing);
    // "trickle" (headers, then a body byte every `every` seconds).
    std::string mode = "send";
    double every = 2;
};

class ShapeServer {
public:
    // Serves `routes` on `address`:`port` (port 0: a free one on 127.0.0.1),
    // and files under `root` for paths no route names.
    explicit ShapeServer(std::vector<ShapeRoute> routes, std::string address = "127.0.0.1", int port = 0,
                         std::filesystem::path root = {});
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // "http://ADDRESS:PORT" + target; the port is left out when it is 80.
    std::string url(const std::string& target) const;
    // The targets of the requests seen so far, in order.
    std::vector<std::string> requests() const;
    std::string log() const;

private:
    TempDir m_dir;
    std::string m_address;
    int m_port = 0;
    ChildProcess m_process;
    bool m_ok = false;
};

} // namespace wavelark::test

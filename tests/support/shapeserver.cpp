#include "support/shapeserver.h"

#include <sstream>

namespace wavelark::test {

namespace {

std::string jsonString(const std::string& text)
{
    std::ostringstream out;
    out << '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c < 0x20 || c >= 0x7F) {
            // Bytes stand for Latin-1 characters; the server sends them back as bytes.
            static const char hex[] = "0123456789abcdef";
            out << "\\u00" << hex[c >> 4] << hex[c & 15];
        } else
            out << c;
    }
    out << '"';
    return out.str();
}

std::string routesJson(const std::vector<ShapeRoute>& routes)
{
    std::ostringstream out;
    out << "[\n";
    int n = 0;
    for (const ShapeRoute& r : routes) {
        if (n++)
            out << ",\n";
        out << "{\"status\": " << jsonString(r.status) << ", \"mode\": " << jsonString(r.mode)
            << ", \"rate\": " << r.rate << ", \"burst\": " << r.burst << ", \"loop\": " << (r.loop ? "true" : "false")
            << ", \"every\": " << r.every;
        if (!r.target.empty())
            out << ", \"target\": " << jsonString(r.target);
        if (!r.path.empty())
            out << ", \"path\": " << jsonString(r.path);
        out << ", \"headers\": [";
        for (std::size_t i = 0; i < r.headers.size(); ++i)
            out << (i ? ", " : "") << "[" << jsonString(r.headers[i].first) << ", " << jsonString(r.headers[i].second)
                << "]";
        out << "]";
        if (!r.file.empty())
            out << ", \"file\": " << jsonString(r.file.string());
        else
            out << ", \"text\": " << jsonString(r.text);
        out << "}";
    }
    out << "\n]\n";
    return out.str();
}

} // namespace

ShapeServer::ShapeServer(std::vector<ShapeRoute> routes, std::string address, int port, std::filesystem::path root)
    : m_address(std::move(address)), m_port(port != 0 ? port : freeLoopbackPort())
{
    const auto routesFile = m_dir / "routes.json";
    writeFile(routesFile, routesJson(routes));
    const auto ready = m_dir / "ready";
    m_process = ChildProcess({"python3", WAVELARK_TEST_TOOLS "/stationshapes.py", "--bind", m_address, "--port",
                              std::to_string(m_port), "--routes", routesFile.string(), "--root", root.string(), "--log",
                              (m_dir / "requests.log").string(), "--ready", ready.string()},
                             {}, m_dir / "server.log");
    m_ok =
        waitUntil([&] { return std::filesystem::exists(ready) || !m_process.running(); }, std::chrono::seconds(20)) &&
        m_process.running();
}

std::string ShapeServer::url(const std::string& target) const
{
    const std::string port = m_port == 80 ? std::string() : ":" + std::to_string(m_port);
    return "http://" + m_address + port + target;
}

std::vector<std::string> ShapeServer::requests() const
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir.path() / "requests.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string ShapeServer::log() const
{
    return readFile(m_dir.path() / "server.log");
}

} // namespace wavelark::test

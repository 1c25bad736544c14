// The stand-in name server (tests/tools/fakedns.py) on a free loopback port,
// and the questions it was asked. Header-only: it reads the question log with
// Qt Core's JSON classes, so only test programs that link Qt Core include it.
//
// Nothing here asserts: ok() says whether the server came up.
#pragma once

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/process.h"

namespace wavelark::test {

class FakeDns {
public:
    // `tableJson`: the records it answers with (see fakedns.py).
    explicit FakeDns(const std::string& tableJson) : m_port(freeLoopbackPort())
    {
        writeFile(m_dir / "table.json", tableJson);
        m_server = ChildProcess({"python3", std::string(WAVELARK_TEST_TOOLS) + "/fakedns.py", std::to_string(m_port),
                                 (m_dir / "log").string(), (m_dir / "table.json").string()},
                                {}, m_dir / "server.log");
        m_ok = waitUntil([this] { return std::filesystem::exists(m_dir / "log" / "ready"); }, std::chrono::seconds(20));
    }

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // The server as WAVELARK_TEST_DNS names it.
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

    // The questions asked so far: name and record kind ("SRV", "A", ...).
    std::vector<std::pair<std::string, std::string>> questions() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        const std::filesystem::path log = m_dir / "log" / "queries.jsonl";
        if (!std::filesystem::exists(log))
            return out;
        std::istringstream in(readFile(log));
        for (std::string line; std::getline(in, line);) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            out.emplace_back(o.value(QStringLiteral("name")).toString().toStdString(),
                             o.value(QStringLiteral("type")).toVariant().toString().toStdString());
        }
        return out;
    }

private:
    TempDir m_dir;
    int m_port;
    ChildProcess m_server;
    bool m_ok = false;
};

} // namespace wavelark::test

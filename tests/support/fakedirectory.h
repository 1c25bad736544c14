// The stand-in station directory (tests/tools/fakedirectory.py) on a free
// loopback port, and the requests it saw. Header-only: it reads the
// server's request log with Qt Core's JSON classes, so only test programs
// that link Qt Core include it.
//
// Nothing here asserts: ok() says whether the server came up.
#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/process.h"

// Failures show texts, not their UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace wavelark::test {

struct DirectoryRequest {
    std::string event; // "request", or "closed" when a held client left
    std::string path;
    std::string rawQuery; // as sent, percent-encoded
    std::string agent;
    QMap<QString, QStringList> query; // decoded by the server

    QString value(const char* key) const
    {
        const QStringList values = query.value(QString::fromLatin1(key));
        return values.isEmpty() ? QString() : values.front();
    }
};

class FakeDirectory {
public:
    // `stationsJson`: the JSON list of stations a normal search answers from.
    // `option`: "--stall" or "--refuse" for a server that fails every search
    // (see fakedirectory.py).
    explicit FakeDirectory(const std::string& stationsJson, const std::string& option = "") : m_port(freeLoopbackPort())
    {
        writeFile(m_dir / "stations.json", stationsJson);
        std::vector<std::string> argv{"python3", std::string(WAVELARK_TEST_TOOLS) + "/fakedirectory.py"};
        if (!option.empty())
            argv.push_back(option);
        for (const std::string& arg :
             {std::to_string(m_port), (m_dir / "log").string(), (m_dir / "stations.json").string()})
            argv.push_back(arg);
        m_server = ChildProcess(argv, {}, m_dir / "server.log");
        m_ok = waitUntil([this] { return std::filesystem::exists(m_dir / "log" / "ready"); }, std::chrono::seconds(20));
    }

    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    // The "Directory Server" setting that reaches this server; with a mode
    // (see fakedirectory.py) every search gets that kind of answer.
    std::string base(const std::string& mode = "") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + (mode.empty() ? "" : "/" + mode);
    }

    std::vector<DirectoryRequest> log() const
    {
        std::vector<DirectoryRequest> out;
        std::istringstream in(readFile(m_dir / "log" / "requests.jsonl"));
        for (std::string line; std::getline(in, line);) {
            const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
            DirectoryRequest r;
            r.event = o.value(QStringLiteral("event")).toString().toStdString();
            r.path = o.value(QStringLiteral("path")).toString().toStdString();
            r.rawQuery = o.value(QStringLiteral("raw")).toString().toStdString();
            r.agent = o.value(QStringLiteral("agent")).toString().toStdString();
            const QJsonObject query = o.value(QStringLiteral("query")).toObject();
            for (auto it = query.begin(); it != query.end(); ++it) {
                QStringList values;
                for (const auto& v : it.value().toArray())
                    values << v.toString();
                r.query.insert(it.key(), values);
            }
            out.push_back(std::move(r));
        }
        return out;
    }

    // The requests (not "closed" events) whose path contains `part`.
    std::vector<DirectoryRequest> requests(const std::string& part) const
    {
        std::vector<DirectoryRequest> out;
        for (DirectoryRequest& r : log()) {
            if (r.event == "request" && r.path.find(part) != std::string::npos)
                out.push_back(std::move(r));
        }
        return out;
    }
    std::vector<DirectoryRequest> searches() const { return requests("/json/stations/search"); }
    // Held requests whose client has gone.
    int closedCount() const
    {
        int n = 0;
        for (const DirectoryRequest& r : log())
            n += r.event == "closed" ? 1 : 0;
        return n;
    }

private:
    TempDir m_dir;
    int m_port;
    ChildProcess m_server;
    bool m_ok = false;
};

} // namespace wavelark::test

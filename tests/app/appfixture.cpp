#include "app/appfixture.h"

#include <cstring>
#include <regex>
#include <sstream>

#include "support/id3v2.h"

namespace wavelark::test {

const std::vector<fs::path>& songFiles()
{
    static TempDir dir;
    static const std::vector<fs::path> files = [] {
        std::vector<fs::path> made;
        const int tones[] = {330, 440, 550, 660};
        for (int k = 1; k <= 4; ++k) {
            const fs::path wav = dir / ("song" + std::to_string(k) + ".wav");
            const fs::path mp3 = dir / ("song" + std::to_string(k) + ".mp3");
            // Each song ends in a short silence, as songs on a station do:
            // its title's block comes as the music changes.
            runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "4", "sine",
                        std::to_string(tones[k - 1]), "vol", "0.5", "pad", "0", "0.25"});
            // -t: no Xing/LAME frame; no tag options: no ID3 tags.
            runCommand({"lame", "--quiet", "-b", "128", "--cbr", "-t", wav.string(), mp3.string()});
            made.push_back(mp3);
        }
        return made;
    }();
    return files;
}

SongStation::SongStation(const std::vector<std::string>& extraArgs, std::vector<fs::path> songs)
    : m_port(freeLoopbackPort()), m_songCount(static_cast<int>(songs.size()))
{
    for (std::size_t i = 0; i + 1 < extraArgs.size(); ++i) {
        if (extraArgs[i] == "--metaint")
            m_metaint = std::stoul(extraArgs[i + 1]);
    }
    std::vector<std::string> argv{"python3", std::string(WAVELARK_TEST_TOOLS) + "/icysongs.py", std::to_string(m_port)};
    for (const auto& s : songs)
        argv.push_back(s.string());
    argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
    argv.push_back("--expect");
    argv.push_back((m_dir / "expect").string());
    m_server = ChildProcess(argv, {}, m_dir / "server.log");
    EXPECT_TRUE(waitUntil([this] { return fs::exists(m_dir / "expect" / "ready"); }, std::chrono::seconds(20)))
        << "icysongs.py did not start";
}

std::string SongStation::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

std::optional<SongStation::Gap> SongStation::gap() const
{
    std::istringstream in(readFile(m_dir / "expect" / "gap.txt"));
    Gap gap;
    if (!(in >> gap.song >> gap.kept >> gap.resume >> gap.frame))
        return std::nullopt;
    return gap;
}

std::string SongStation::songBytes(int k) const
{
    return readFile(m_dir / "expect" / ("song" + std::to_string(k) + ".bin"));
}

std::string SongStation::leadIn() const
{
    const std::string last = songBytes(m_songCount);
    return last.substr(last.size() - m_metaint);
}

std::vector<std::string> SongStation::requests() const
{
    return logLines("request: ");
}

std::vector<std::string> SongStation::closed() const
{
    return logLines("closed: ");
}

std::vector<std::string> SongStation::logLines(const std::string& prefix) const
{
    std::vector<std::string> lines;
    std::istringstream in(readFile(m_dir / "server.log"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(prefix, 0) == 0)
            lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

AppHome::AppHome(std::map<std::string, std::string> options, const std::vector<std::string>& stations,
                 const std::vector<std::string>& fixed)
{
    if (!options.count("Music Dir"))
        options["Music Dir"] = music().string();
    std::string ini = "[Main Options]\r\n";
    for (const auto& [key, value] : options)
        ini += key + "=" + value + "\r\n";
    writeFile(m_dir / "Wavelark.ini", ini);
    std::string list = "[Fixed List]\r\n";
    for (std::size_t i = 0; i < fixed.size(); ++i)
        list += "Fixed " + std::to_string(i + 1) + "=" + fixed[i] + "\r\n";
    list += "\r\n[Server List]\r\n";
    for (std::size_t i = 0; i < stations.size(); ++i)
        list += "Station " + std::to_string(i + 1) + "=" + stations[i] + "\r\n";
    writeFile(m_dir / "servers.lst", list);
}

std::map<std::string, std::string> AppHome::saved() const
{
    std::map<std::string, std::string> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(music(), ec); !ec && it != fs::recursive_directory_iterator();
         ++it) {
        if (it->is_regular_file())
            files[fs::relative(it->path(), music()).string()] = withoutId3v2(readFile(it->path()));
    }
    return files;
}

fs::path programFolder()
{
    return fs::path(WAVELARK_BINARY_DIR) / "src";
}

ChildProcess startApp(const AppHome& home, const std::vector<std::string>& args, std::map<std::string, std::string> env,
                      RunAs user)
{
    return startProgram(programFolder() / "wavelark", home, args, std::move(env), user);
}

ChildProcess startProgram(const fs::path& program, const AppHome& home, const std::vector<std::string>& args,
                          std::map<std::string, std::string> env, RunAs user)
{
    if (!env.count("WAVELARK_HOME"))
        env["WAVELARK_HOME"] = home.path().string();
    env["XDG_RUNTIME_DIR"] = home.path().string();
    if (!env.count("PULSE_SERVER"))
        env["PULSE_SERVER"] = "unix:" + (home.path() / "no-sound-server").string();
    std::vector<std::string> argv;
    if (user == RunAs::Nobody) {
        fs::permissions(home.path(), fs::perms::all);
        argv = {"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"};
    }
    argv.push_back("env");
    // Never the developer's own display or session bus: only what the test names.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"}) {
        if (!env.count(name))
            argv.insert(argv.end(), {"-u", name});
    }
    argv.push_back(program.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess(argv, env, home.path() / "app.log");
}

std::string id3v1(const std::string& song, const std::string& artist)
{
    std::string tag(128, '\0');
    std::memcpy(tag.data(), "TAG", 3);
    std::memcpy(tag.data() + 3, song.data(), std::min<std::size_t>(song.size(), 30));
    std::memcpy(tag.data() + 33, artist.data(), std::min<std::size_t>(artist.size(), 30));
    const std::string comment = "Wavelark recorded";
    std::memcpy(tag.data() + 97, comment.data(), comment.size());
    return tag;
}

std::string iniValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind(key + "=", 0) == 0)
            return line.substr(key.size() + 1);
    }
    return "<missing>";
}

std::optional<std::string> startXvfb(ChildProcess& xvfb, const fs::path& log)
{
    xvfb = ChildProcess({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1280x800x24", "-nolisten", "tcp"}, {},
                        log);
    std::smatch m;
    std::string text;
    const bool named = waitUntil(
        [&] {
            text = readFile(log);
            return std::regex_search(text, m, std::regex(R"((^|\n)(\d+)\n)")) || !xvfb.running();
        },
        std::chrono::seconds(10));
    if (!named || m.empty())
        return std::nullopt;
    return ":" + m[2].str();
}

} // namespace wavelark::test

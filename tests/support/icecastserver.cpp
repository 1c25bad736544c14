// icecast2 started by PID with a configuration in a temporary folder. As root
// it must drop privileges (changeowner), so its log folder belongs to the
// icecast2 user and every folder above it is traversable.
#include "support/icecastserver.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wavelark::test {

namespace {

// This one limit covers both the server coming up and each source's mount appearing.
constexpr auto StartTimeout = std::chrono::seconds(20);

// The prefix is followed by two random_device values in hex. Each server gets fresh source and
// admin passwords.
std::string randomPassword(const char* prefix)
{
    std::random_device rd;
    std::ostringstream s;
    s << prefix << std::hex << rd() << rd();
    return s.str();
}

// Only &, < and > are escaped. The one caller places the text inside element content (logdir), not
// in an attribute.
std::string escapeXml(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

} // namespace

bool loopbackPortAccepts(int port)
{
    // SOCK_CLOEXEC keeps the probe socket out of any child started meanwhile.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // This is a blocking connect. A refused port gives false, and the socket is closed in both
    // cases.
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Unreserved characters are kept and every other byte becomes %XX in upper-case hex. For example,
// "/radio.mp3" becomes "%2Fradio.mp3" and a space becomes "%20". UTF-8 text is encoded byte by
// byte.
std::string urlEncoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high nibble comes first, then the low one: '/' (0x2F) gives '2' and then 'F'.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The order is: prepare the log folder, write the configuration, start icecast2, then wait for the
// port. Every early return leaves m_ok false.
IcecastServer::IcecastServer(int burstBytes)
    : m_port(freeLoopbackPort()), m_sourcePassword(randomPassword("src")), m_adminPassword(randomPassword("adm"))
{
    const bool root = ::geteuid() == 0;
    const auto logDir = m_dir / "log";
    std::filesystem::create_directories(logDir);
    if (root) {
        // icecast2 drops to its own user before opening its logs.
        const passwd* user = ::getpwnam("icecast2");
        const group* grp = ::getgrnam("icecast");
        // A missing icecast2 user or icecast group, or a failed chown, ends construction with ok()
        // false.
        if (!user || !grp || ::chown(logDir.c_str(), user->pw_uid, grp->gr_gid) != 0)
            return;
        ::chmod(m_dir.path().c_str(), 0755);
    }

    std::ostringstream config;
    config << "<icecast>\n"
              "  <location>loopback</location><admin>test@localhost</admin>\n"
              "  <limits><clients>100</clients><sources>20</sources><queue-size>524288</queue-size>\n"
              "    <client-timeout>30</client-timeout><header-timeout>15</header-timeout>\n"
              "    <source-timeout>10</source-timeout>\n"
              "    <burst-on-connect>1</burst-on-connect><burst-size>"
           << burstBytes
           << "</burst-size></limits>\n"
              "  <authentication><source-password>"
           << m_sourcePassword
           << "</source-password>\n"
              "    <relay-password>"
           << m_sourcePassword
           << "</relay-password>\n"
              "    <admin-user>admin</admin-user><admin-password>"
           << m_adminPassword
           << "</admin-password>\n"
              "  </authentication>\n"
              "  <hostname>127.0.0.1</hostname>\n"
              "  <listen-socket><port>"
           << m_port
           << "</port><bind-address>127.0.0.1</bind-address></listen-socket>\n"
              "  <fileserve>1</fileserve>\n"
              "  <paths><basedir>/usr/share/icecast2</basedir><logdir>"
           << escapeXml(logDir.string())
           << "</logdir>\n"
              "    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>\n"
              "  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>\n"
              "    <loglevel>3</loglevel><logsize>10000</logsize></logging>\n"
              "  <security><chroot>0</chroot>";
    if (root)
        config << "<changeowner><user>icecast2</user><group>icecast</group></changeowner>";
    config << "</security>\n</icecast>\n";
    const auto configFile = m_dir / "icecast.xml";
    writeFile(configFile, config.str());
    ::chmod(configFile.c_str(), 0644);

    try {
        m_server = ChildProcess({"icecast2", "-c", configFile.string()}, {}, m_dir / "icecast.out");
    } catch (const std::exception&) {
        return;
    }
    // The wait also ends if icecast2 exits. The second running() test then makes an early exit
    // count as failure, even if the port had answered.
    m_ok = waitUntil([this] { return !m_server.running() || loopbackPortAccepts(m_port); }, StartTimeout) &&
           m_server.running();
}

IcecastServer::~IcecastServer()
{
    // Sources first, so the server does not log them as broken off.
    m_sources.clear();
    // The server is stopped explicitly here, after the source map has been emptied.
    m_server.stop();
}

std::string IcecastServer::url(const std::string& mount) const
{
    return "http://127.0.0.1:" + std::to_string(m_port) + mount;
}

bool IcecastServer::startSource(const std::string& mount, const std::filesystem::path& file, Format format,
                                int bitrateKbps)
{
    if (!m_ok)
        return false;
    const bool ogg = format == Format::Ogg;
    // -re sends the file at playback speed and -stream_loop -1 repeats it without end. The audio
    // is copied, not re-encoded, so the file's format must match `format`.
    std::vector<std::string> argv = {
        "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1", "-i", file.string(),
        "-c:a", "copy", "-content_type", ogg ? "application/ogg" : "audio/mpeg",
        // ffmpeg has no option for the bit-rate announcement that ezstream
        // and Shoutcast tools send; the name header carries it as a second
        // header line, and Icecast answers listeners with "icy-br:".
        "-ice_name", "Wavelark Test\r\nice-bitrate: " + std::to_string(bitrateKbps), "-f", ogg ? "ogg" : "mp3",
        "icecast://source:" + m_sourcePassword + "@127.0.0.1:" + std::to_string(m_port) + mount};
    // Slashes become underscores for the log name: "/radio.mp3" logs to "source_radio.mp3.log".
    std::string safeName = mount;
    for (char& c : safeName)
        if (c == '/')
            c = '_';
    try {
        // Any earlier entry for the same mount is overwritten by the new process. A start that
        // throws returns false.
        m_sources[mount] = ChildProcess(argv, {}, m_dir / ("source" + safeName + ".log"));
    } catch (const std::exception&) {
        return false;
    }
    // The wait stops early if ffmpeg exits, and the final running() test turns that exit into
    // false.
    return waitUntil([&] { return hasMount(mount) || !m_sources[mount].running(); }, StartTimeout) &&
           m_sources[mount].running();
}

void IcecastServer::stopSource(const std::string& mount)
{
    // A mount with no entry is left as it is: erasing by key does nothing then.
    m_sources.erase(mount);
}

bool IcecastServer::hasMount(const std::string& mount) const
{
    std::string stats;
    // curl's own failure, including the 5 s time-out, counts as "not listed".
    if (runCommand({"curl", "-s", "--max-time", "5", "-u", "admin:" + m_adminPassword,
                    "http://127.0.0.1:" + std::to_string(m_port) + "/admin/stats"},
                   &stats) != 0)
        return false;
    // The closing quote is part of the search, so "/radio" does not match "/radio.mp3".
    return stats.find("<source mount=\"" + mount + "\"") != std::string::npos;
}

bool IcecastServer::setTitle(const std::string& mount, const std::string& title)
{
    std::string reply;
    const int rc =
        runCommand({"curl", "-s", "--max-time", "5", "-u", "admin:" + m_adminPassword,
                    "http://127.0.0.1:" + std::to_string(m_port) + "/admin/metadata?mount=" + urlEncoded(mount) +
                        "&mode=updinfo&charset=UTF-8&song=" + urlEncoded(title)},
                   &reply);
    // Success needs both curl's exit code 0 and the admin reply's "<return>1</return>".
    return rc == 0 && reply.find("<return>1</return>") != std::string::npos;
}

std::optional<int> IcecastServer::listeners(const std::string& mount) const
{
    std::string reply;
    const int rc =
        runCommand({"curl", "-s", "--max-time", "5", "-u", "admin:" + m_adminPassword,
                    "http://127.0.0.1:" + std::to_string(m_port) + "/admin/listclients?mount=" + urlEncoded(mount)},
                   &reply);
    const std::string open = "<Listeners>";
    const auto at = reply.find(open);
    if (rc != 0 || at == std::string::npos)
        return std::nullopt;
    // atoi reads the digits after the opening tag: "<Listeners>3</Listeners>" gives 3.
    return std::atoi(reply.c_str() + at + open.size());
}

std::string IcecastServer::log() const
{
    std::string out;
    // Each .log and .out file in the top folder goes under an "== name" header, in the order
    // directory_iterator gives. Icecast's own error.log in the log subfolder is added last.
    for (const auto& entry : std::filesystem::directory_iterator(m_dir.path()))
        if (entry.path().extension() == ".log" || entry.path().extension() == ".out")
            out += "== " + entry.path().filename().string() + "\n" + readFile(entry.path());
    const auto errorLog = m_dir / "log" / "error.log";
    if (std::filesystem::exists(errorLog))
        out += "== error.log\n" + readFile(errorLog);
    return out;
}

std::filesystem::path testSong(double frequency, int seconds, const std::string& title, const std::string& artist,
                               IcecastServer::Format format)
{
    // The cache is shared by every thread in the process. The lock is held across sox and the
    // encoder, so a concurrent caller waits and then finds the finished song.
    static std::mutex mutex;
    static TempDir cache;
    static std::map<std::string, std::filesystem::path> made;
    const bool ogg = format == IcecastServer::Format::Ogg;
    std::ostringstream key;
    // Every parameter is in the key: 440 Hz, 5 s, "Tone", "Wavelark Test", MP3 gives
    // "440_5_Tone_Wavelark Test_mp3".
    key << frequency << '_' << seconds << '_' << title << '_' << artist << (ogg ? "_ogg" : "_mp3");
    std::lock_guard lock(mutex);
    if (const auto it = made.find(key.str()); it != made.end())
        return it->second;

    // Stems count up with the number of cached songs. A failed attempt adds nothing, so its stem
    // is reused.
    const std::string stem = "song" + std::to_string(made.size());
    const auto wav = cache / (stem + ".wav");
    const auto out = cache / (stem + (ogg ? ".ogg" : ".mp3"));
    std::ostringstream freq;
    freq << frequency;
    // The sine is made at 44.1 kHz, stereo and 16-bit, at half volume.
    if (runCommand({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", std::to_string(seconds),
                    "sine", freq.str(), "vol", "0.5"}) != 0)
        return {};
    int rc;
    if (ogg)
        rc = runCommand({"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-i", wav.string(), "-c:a",
                         "libvorbis", "-b:a", "128k", "-metadata", "title=" + title, "-metadata", "artist=" + artist,
                         out.string()});
    else
        rc = runCommand({"lame", "--quiet", "-b", "128", "--cbr", "--tt", title, "--ta", artist, "--id3v2-only",
                         wav.string(), out.string()});
    // The WAV is removed whether or not encoding worked.
    std::filesystem::remove(wav);
    // A failure returns an empty path and is not cached, so a later call tries again.
    if (rc != 0)
        return {};
    made[key.str()] = out;
    return out;
}

} // namespace wavelark::test

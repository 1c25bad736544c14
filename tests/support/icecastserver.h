// An Icecast server for tests: a private icecast2 on a free loopback port,
// fed by ffmpeg source clients, titles set through its admin interface. Plus
// test songs (sine tones made with sox and lame) cached for the whole run.
//
// Nothing here asserts: a fixture reports failure through ok() or a return
// value, so any test folder can use it in its own set-up.
#pragma once

#include "support/process.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace wavelark::test {

// True when something accepts TCP connections on 127.0.0.1:port.
bool loopbackPortAccepts(int port);

// Percent-encodes `text` for a URL query value.
std::string urlEncoded(const std::string& text);

class IcecastServer {
public:
    enum class Format { Mp3, Ogg };

    // Icecast's own default: what a new listener gets at once of the
    // stream's recent audio.
    static constexpr int DefaultBurstBytes = 65535;

    // Writes the configuration and starts icecast2; see ok().
    explicit IcecastServer(int burstBytes = DefaultBurstBytes);
    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    // The server runs and answers on port().
    bool ok() const { return m_ok; }
    int port() const { return m_port; }
    const std::string& sourcePassword() const { return m_sourcePassword; }
    const std::string& adminPassword() const { return m_adminPassword; }
    // "http://127.0.0.1:PORT/mount" for a mount such as "/radio.mp3".
    std::string url(const std::string& mount) const;

    // Starts ffmpeg sending `file` in a loop, in real time, to `mount`
    // (stream copy: an MP3 file for Format::Mp3, an Ogg file for Format::Ogg).
    // The source announces `bitrateKbps` (listeners get "icy-br:128") and the
    // name "Wavelark Test". Returns once the mount is listed by the server;
    // false when it does not come up within 20 s.
    bool startSource(const std::string& mount, const std::filesystem::path& file, Format format = Format::Mp3,
                     int bitrateKbps = 128);
    void stopSource(const std::string& mount);
    // Sets the mount's title through /admin/metadata (MP3 mounts); false when
    // the server refuses.
    bool setTitle(const std::string& mount, const std::string& title);
    // How many listeners the server has on `mount`, when it says.
    std::optional<int> listeners(const std::string& mount) const;
    // True when the server lists `mount` as having a source.
    bool hasMount(const std::string& mount) const;

    // The server's error log and the source clients' output, for diagnostics.
    std::string log() const;

private:
    TempDir m_dir;
    int m_port = 0;
    std::string m_sourcePassword;
    std::string m_adminPassword;
    ChildProcess m_server;
    std::map<std::string, ChildProcess> m_sources;
    bool m_ok = false;
};

// A test song: `seconds` of a stereo sine tone at `frequency` Hz, as a
// 128 kbit/s CBR MP3 (with an ID3v2 title and artist) or an Ogg Vorbis file.
// Songs are made once per process and kept in a temporary folder until exit;
// an empty path means sox, lame or ffmpeg failed.
std::filesystem::path testSong(double frequency, int seconds, const std::string& title = "Tone",
                               const std::string& artist = "Wavelark Test",
                               IcecastServer::Format format = IcecastServer::Format::Mp3);

} // namespace wavelark::test

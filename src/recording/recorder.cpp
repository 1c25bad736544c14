#include "recording/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/display.h"
#include "core/text.h"
#include "platform/audio/audioframes.h"
#include "platform/audio/frameloudness.h"
#include "platform/fileio.h"
#include "recording/resendmatch.h"
#include "recording/songsaver.h"
#include "recording/songtags.h"

namespace wavelark {

namespace fs = std::filesystem;

namespace {

// A title that is a web address is an announcement (a station's jingle or
// advert), not a song: it is never saved.
bool isAnnouncement(const std::string& title)
{
    const std::string lower = toLowerAscii(title);
    return contains(lower, "http://") || contains(lower, "https://");
}

// How far into a new connection the first whole frame is looked for: two
// of the longest MP3 frames, or an AAC frame and the next header.
constexpr std::size_t ResyncWindow = 16 * 1024;
// How much of the stream's last bytes is kept to find a reconnect's resend
// in: four times the most Icecast resends to a new listener.
constexpr std::size_t TailBytes = 256 * 1024;
// The most a reconnect's bytes are held for: a repeat of the whole tail,
// found after the first whole frame.
constexpr std::size_t MaxResyncHeld = ResyncWindow + TailBytes;

// The most bytes a title is held for while its cut is looked for, whatever
// the frames say: half a minute at 512 kbit/s.
constexpr std::size_t MaxHeldTitleBytes = 2u << 20;
// Recent frames are kept for a search on either side of a title, and a
// little more: the frames decoded before the search's first, so it has
// the bits the frames before carried.
constexpr double ExtraKeptSeconds = 2.0;
constexpr std::size_t DecodeLeadFrames = 8;
// How much of the stream just before a title's block is decoded first, to
// hear whether the block comes in the pause between the songs.
constexpr double QuickPauseSeconds = 2.0;
// The first frames a decoder meets lack those bits and decode to silence.
constexpr std::size_t UnsoundFrames = 2;
// The learned offsets, in the program folder.
constexpr const char* StationOffsetsFile = "cutoffsets.txt";

// Bytes a stream's format is looked for in before it counts as MP3.
constexpr std::size_t MaxFormatBytes = 4 * FormatSniffBytes;

const std::string UnsavableFormat = "Couldn't record this station: its stream is in a format that can't be saved "
                                    "as it comes.\r\nNothing is recorded.";

std::string errorText(int err)
{
    return std::strerror(err);
}

// Tags a saved song as its format is tagged: MP3 with the ID3v2 tag in
// front and the ID3v1 tag at its end, AAC with the ID3v2 tag alone, Ogg in
// the song's own comment header, its pages made a file of their own. False
// (errno why) when the song could not be rewritten.
bool tagSong(const std::string& path, StreamFormat format, const SongTag& tag, std::string_view id3v1,
             const OggHeaderKeeper& oggHeaders)
{
    if (isOggFormat(format)) {
        const std::optional<std::string> recorded = readSong(path);
        if (!recorded)
            return false;
        const std::string song = standaloneOggSong(*recorded, oggHeaders, tag.title, tag.artist);
        // No whole page: the bytes stay as they came.
        return song.empty() || replaceSong(path, song);
    }
    return wrapSong(path, makeId3v2Tag(tag), format == StreamFormat::Mp3 ? id3v1 : std::string_view());
}

} // namespace

Recorder::Recorder(audio::AudioEngine& engine, DisplayPort& port, const SettingsStore& settings,
                   NowPlayingModel& nowPlaying, std::string bufferPath, std::string programFolder)
    : m_port(port),
      m_settings(settings),
      m_nowPlaying(nowPlaying),
      m_buffer(std::move(bufferPath), programFolder, [this](const std::string& text) { warn(text); }),
      m_encoder(engine),
      m_offsets(programFolder + StationOffsetsFile),
      m_programFolder(programFolder),
      m_keeper(static_cast<std::size_t>(Settings{}.keepMiB) << 20),
      m_worker(&Recorder::workerLoop, this),
      m_tail(TailBytes + StreamBytes::DropBytes)
{
    m_subscription = m_nowPlaying.subscribe([this](const NowPlaying& now, const NowPlaying& before) {
        if (now.station == before.station)
            return;
        std::lock_guard l(m_stationMutex);
        m_station = now.station;
    });
}

Recorder::~Recorder()
{
    m_nowPlaying.unsubscribe(m_subscription);
    {
        std::lock_guard l(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // The buffer file and the record channel go with their owners.
}

void Recorder::workerLoop()
{
    for (;;) {
        Task task;
        {
            std::unique_lock l(m_queueMutex);
            m_queueChanged.wait(l, [this] { return !m_queue.empty() || m_stopping; });
            if (m_queue.empty())
                return;
            task = std::move(m_queue.front());
            m_queue.pop_front();
            m_queuedBytes -= task.bytes.size();
        }
        m_queueChanged.notify_all();
        if (task.work)
            task.work();
        else
            takeStreamBytes(std::move(task.bytes), task.arrived);
        if (task.done) {
            {
                std::lock_guard l(m_queueMutex);
                *task.done = true;
            }
            m_queueChanged.notify_all();
        }
    }
}

void Recorder::enqueue(Task task)
{
    {
        std::unique_lock l(m_queueMutex);
        // A disk that cannot keep up holds the reader back instead of
        // filling memory; the end of the recorder lets it go.
        m_queueChanged.wait(l, [&] { return m_queuedBytes < MaxQueuedBytes || m_stopping; });
        if (m_stopping)
            return;
        m_queuedBytes += task.bytes.size();
        m_queue.push_back(std::move(task));
    }
    m_queueChanged.notify_all();
}

void Recorder::call(std::function<void()> work)
{
    auto done = std::make_shared<bool>(false);
    Task task{std::move(work), {}, done};
    {
        std::unique_lock l(m_queueMutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(task));
    }
    m_queueChanged.notify_all();
    {
        std::unique_lock l(m_queueMutex);
        m_queueChanged.wait(l, [&] { return *done || (m_stopping && m_queue.empty()); });
    }
    // Elsewhere the window queue brings them.
    if (m_port.queue().onWindowThread())
        runEffects();
}

void Recorder::later(std::function<void()> effect)
{
    bool first;
    {
        std::lock_guard l(m_effectsMutex);
        first = m_effects.empty();
        m_effects.push_back(std::move(effect));
    }
    // One wake-up of the window thread for whatever piles up meanwhile.
    if (first)
        m_port.queue().post([this] { runEffects(); });
}

void Recorder::runEffects()
{
    std::vector<std::function<void()>> effects;
    {
        std::lock_guard l(m_effectsMutex);
        effects.swap(m_effects);
    }
    for (auto& effect : effects)
        effect();
}

void Recorder::flush()
{
    call([] {});
}

void Recorder::warn(const std::string& text)
{
    later([this, text] { m_port.display().showWarning(text); });
}

void Recorder::setRecButton(bool recording)
{
    later([this, recording] { m_nowPlaying.setRecording(recording); });
}

void Recorder::claimBuffer()
{
    call([this] {
        m_buffer.claim();
        m_buffer.keepOtherLeftovers();
    });
}

bool Recorder::learnFormat(const std::string& bytes)
{
    if (m_format == StreamFormat::Unknown) {
        m_formatBytes += bytes;
        m_format = sniffStreamFormat(m_formatBytes, m_formatBytes.size() >= MaxFormatBytes);
        if (m_format != StreamFormat::Unknown)
            m_formatBytes.clear();
        if (m_format == StreamFormat::Other && m_isRecording && !m_inputCapture && !m_encoder.running()) {
            m_buffer.discard();
            warn(UnsavableFormat);
            stopAfterFault(RunFault::SaveFailed);
        }
    }
    if (isOggFormat(m_format))
        m_oggHeaders.feed(bytes);
    else
        m_frames.feed(bytes);
    return m_format != StreamFormat::Other;
}

StreamFormat Recorder::recordedFormat() const
{
    // A running encoder is an input capture's: lame makes MP3.
    if (m_inputCapture || m_encoder.running())
        return StreamFormat::Mp3;
    return m_format == StreamFormat::Unknown ? sniffStreamFormat(m_formatBytes, true) : m_format;
}

void Recorder::writeStream(const std::string& bytes)
{
    std::size_t at = 0;
    // The frame's bytes go in up to its end (its header first, where only
    // its beginning has come), then the title cuts.
    while (m_pendingCut && at < bytes.size()) {
        const std::optional<std::size_t> left = m_frames.toFrameEnd();
        if (left == std::size_t{0})
            break;
        const std::size_t n = std::min(left ? *left : m_frames.headerBytesMissing(), bytes.size() - at);
        writeBytes(bytes.substr(at, n));
        at += n;
    }
    if (m_pendingCut && m_frames.toFrameEnd() == std::size_t{0})
        settlePendingCut();
    if (at < bytes.size())
        writeBytes(at == 0 ? bytes : bytes.substr(at));
}

void Recorder::settlePendingCut()
{
    if (!m_pendingCut)
        return;
    const PendingCut cut = std::move(*m_pendingCut);
    m_pendingCut.reset();
    takeTitle(cut.event, cut.origin);
}

void Recorder::settleCuts()
{
    settlePendingCut();
    settleHeldTitle();
}

void Recorder::readSplitWindow()
{
    m_splitWindow = m_settings.snapshot()->splitWindow;
    // From a settle after the window back to a change looked for at its
    // other end.
    const double keep = 2.0 * m_splitWindow + ChangeSpanSeconds + ExtraKeptSeconds;
    m_recent.setKeep(m_splitWindow > 0 ? keep : 0.0);
}

void Recorder::writeBytes(const std::string& bytes)
{
    const std::uint64_t from = m_streamPos;
    m_streamPos += bytes.size();
    m_tail.append(bytes);
    if (!learnFormat(bytes)) {
        m_storedFrom = m_storedEnd = m_streamPos;
        keepTail();
        return;
    }
    if (m_splitWindow > 0 && !isOggFormat(m_format)) {
        m_recent.feed(bytes, from);
        noteByteRate();
    }
    keepTail();
    if (!m_heldTitle) {
        storeBytes(bytes, from);
        return;
    }
    if (m_recent.clock() >= m_heldTitle->settleAt || m_streamPos - m_heldTitle->at > MaxHeldTitleBytes)
        settleHeldTitle();
}

void Recorder::keepTail()
{
    std::uint64_t from = m_streamPos - std::min<std::uint64_t>(m_streamPos, TailBytes);
    if (!m_recent.frames().empty())
        from = std::min(from, m_recent.frames().front().start);
    if (m_heldTitle)
        from = std::min(from, m_heldTitle->at);
    m_tail.keepFrom(from);
}

void Recorder::storeBytes(std::string_view bytes, std::uint64_t from)
{
    if (bytes.empty())
        return;
    // Kept whether a recording runs or not, for Keep Song.
    if (m_songKeeping)
        m_keeper.store(bytes);
    const std::uint64_t end = from + bytes.size();
    if (!m_buffer.isOpen()) {
        m_storedFrom = m_storedEnd = end;
        return;
    }
    if (from != m_storedEnd)
        m_storedFrom = from;
    if (m_buffer.write(bytes)) {
        m_storedEnd = end;
        return;
    }
    m_storedFrom = m_storedEnd = end;
    const int err = errno;
    // Not recording, the buffer only holds a song in case a recording
    // starts: nothing anyone asked for is lost.
    if (!m_isRecording)
        return;
    const std::string kept = keepUnsaved();
    warn("Couldn't write the recording (" + errorText(err) + ").\r\nIt is kept as " + kept);
    stopAfterFault(RunFault::SaveFailed);
}

std::string Recorder::keepUnsaved()
{
    const StreamFormat format = recordedFormat();
    const auto tag = makeId3v1Tag(m_song, m_artist);
    return m_buffer.keepUnsaved(formatExtension(format), format == StreamFormat::Mp3
                                                             ? std::string_view(tag.data(), tag.size())
                                                             : std::string_view());
}

void Recorder::stopAfterFault(RunFault fault)
{
    m_encoder.stop();
    m_isRecording = false;
    setRecButton(false);
    endRun(fault);
}

void Recorder::endRun(std::optional<RunFault> fault)
{
    if (!m_run.hasArguments || !m_run.recordSwitch)
        return;
    m_run.recordSwitch = false;
    m_isRecording = false;
    setRecButton(false);
    const bool exit = m_run.exitSwitch;
    later([this, exit, fault] {
        if (fault && onRunFault)
            onRunFault(*fault);
        if (onRunEnded)
            onRunEnded();
        if (exit)
            m_port.display().requestClose();
    });
}

void Recorder::streamStarting()
{
    enqueue({[this] { changeStation(); }, {}, nullptr});
}

void Recorder::changeStation()
{
    // Bytes a reconnect still held are the end of the song in progress.
    finishResync();
    settleCuts();
    saveKeptCurrent();
    m_keeper.reset();
    m_keeper.setLimit(static_cast<std::size_t>(m_settings.snapshot()->keepMiB) << 20);
    m_resyncing = false;
    m_resyncHeld.clear();
    m_brokeAt.reset();
    m_lastBytesAt = {};
    m_tail.reset();
    // An encoder still running is the old station's input capture.
    const bool capturing = m_encoder.running();
    if (m_isRecording && (capturing || (m_buffer.isOpen() && !m_buffer.isEmpty()))) {
        // The song in progress ends with its station: it is saved as it is,
        // as at close, and the recording goes on with the new station.
        const bool saved = saveNow();
        if (saved && (!m_run.hasArguments || m_run.recordSwitch)) {
            m_isRecording = true;
            setRecButton(true);
        }
    }
    if (m_buffer.isOpen() && !m_buffer.isEmpty()) {
        // What is left is no song to keep (one that only waited in case a
        // recording started, or an announcement): the new station's bytes
        // must not join it.
        m_buffer.open();
    }
    // What the new station sends before its first title belongs to the song
    // that title names, not to the station's name or address shown until
    // then (which would pass for an announcement).
    if (m_isRecording && !m_inputCapture && !m_buffer.isOpen() && !m_buffer.open()) {
        warn("Couldn't open the buffer file " + m_buffer.path() + " (" + errorText(errno) +
             ").\r\nNothing is recorded.");
        stopAfterFault(RunFault::SaveFailed);
    }
    m_leadIn = m_isRecording && m_buffer.isOpen() && m_settings.snapshot()->meta;
    m_format = StreamFormat::Unknown;
    m_formatBytes.clear();
    m_oggHeaders.reset();
    m_frames.reset();
    m_recent.reset();
    m_bytesPerSecond = 0;
    m_streamPos = m_storedFrom = m_storedEnd = 0;
    readSplitWindow();
    m_artist.clear();
    m_song.clear();
}

void Recorder::streamResuming()
{
    enqueue({[this] {
                 finishResync();
                 // The frame a title waits for broke off with the stream,
                 // and a held title's cut is looked for in what came.
                 settleCuts();
                 m_frames.reset();
                 m_recent.interrupt();
                 m_resyncing = true;
                 // A second break before any new byte: the gap goes on.
                 if (!m_brokeAt && m_lastBytesAt != Clock::time_point{})
                     m_brokeAt = m_lastBytesAt;
             },
             {},
             nullptr});
}

void Recorder::takeStreamBytes(std::string bytes, Clock::time_point arrived)
{
    m_lastBytesAt = arrived;
    if (m_brokeAt) {
        const auto length = std::chrono::duration_cast<std::chrono::milliseconds>(arrived - *m_brokeAt);
        m_brokeAt.reset();
        // Only a song being recorded has a gap to speak of.
        if (m_isRecording && m_buffer.isOpen() && !m_buffer.isEmpty()) {
            SongGap gap{m_songOrigin.station, m_lastTitle == NoTitle ? std::string() : m_lastTitle, length};
            later([this, gap] {
                if (onSongGap)
                    onSongGap(gap);
            });
        }
    }
    if (!m_resyncing) {
        writeStream(bytes);
        return;
    }
    m_resyncHeld += bytes;
    resync(false);
}

void Recorder::finishResync()
{
    // A title before the new connection's first byte (the one the player
    // reads as it opens) changes nothing: the search goes on.
    if (m_resyncing && !m_resyncHeld.empty())
        resync(true);
}

void Recorder::resync(bool complete)
{
    complete = complete || m_resyncHeld.size() >= MaxResyncHeld;
    const audio::FrameStart start = audio::findFrameStart(m_resyncHeld, ResyncWindow, complete);
    if (start.result == audio::FrameStart::Result::NeedMore && !complete)
        return;
    // Where no frame start shows, the bytes go in as they came: nothing the
    // station sent is dropped on a guess.
    std::size_t from = 0;
    if (start.result == audio::FrameStart::Result::Found) {
        from = start.offset;
        const ResendMatch match =
            matchResend(m_tail.last(TailBytes), std::string_view(m_resyncHeld).substr(from), complete);
        if (match.result == ResendMatch::Result::NeedMore)
            return;
        from += match.overlap;
    }
    const std::string held = std::move(m_resyncHeld);
    m_resyncHeld.clear();
    m_resyncing = false;
    if (from < held.size())
        writeStream(held.substr(from));
}

void Recorder::streamBytes(const char* data, std::uint32_t length)
{
    enqueue({nullptr, std::string(data, length), nullptr, Clock::now()});
}

void Recorder::streamTitle(const TitleEvent& event)
{
    Origin origin;
    {
        std::lock_guard l(m_stationMutex);
        origin.station = m_station;
    }
    origin.address = event.address;
    enqueue({[this, event, origin] { titleStep(event, origin); }, {}, nullptr});
}

SongStart Recorder::songStart(const std::string& address, const std::string& title)
{
    SongStart start{std::nullopt, m_offsets.usual(address).value_or(0.0), m_bytesPerSecond.load()};
    std::lock_guard l(m_cutMutex);
    if (title == m_cutTitle)
        start.cutShift = m_cutShift;
    return start;
}

void Recorder::noteCut(const std::string& title, std::int64_t shift)
{
    std::lock_guard l(m_cutMutex);
    m_cutTitle = title;
    m_cutShift = shift;
}

void Recorder::noteByteRate()
{
    const auto& frames = m_recent.frames();
    if (frames.empty())
        return;
    const double seconds = frames.back().time + frames.back().seconds - frames.front().time;
    if (seconds > 0)
        m_bytesPerSecond = (frames.back().start + frames.back().length - frames.front().start) / seconds;
}

void Recorder::streamEnded(bool opened)
{
    enqueue({[this, opened] {
                 settleCuts();
                 // Only an unattended run waits for more of the station; the
                 // window's user sees it has stopped.
                 if (!m_run.hasArguments || !m_run.recordSwitch)
                     return;
                 if (m_isRecording)
                     saveNow();
                 endRun(opened ? RunFault::StationLost : RunFault::NotPlayed);
             },
             {},
             nullptr});
}

void Recorder::setRun(const RecordingRun& run)
{
    call([this, run] { m_run = run; });
}

bool Recorder::runRecording()
{
    bool recording = false;
    call([&] { recording = m_run.recordSwitch; });
    return recording;
}

void Recorder::setFileNumber(std::int32_t number)
{
    call([this, number] { m_fileNumber = number; });
}

std::int32_t Recorder::fileNumber()
{
    std::int32_t number = 0;
    call([&] { number = m_fileNumber; });
    return number;
}

bool Recorder::isRecording()
{
    bool recording = false;
    call([&] { recording = m_isRecording; });
    return recording;
}

std::string Recorder::lastTitle()
{
    std::string title;
    call([&] { title = m_lastTitle; });
    return title;
}

std::string Recorder::bufferPath()
{
    std::string path;
    call([&] { path = m_buffer.path(); });
    return path;
}

void Recorder::toggleRecording()
{
    call([this] { toggleNow(); });
}

void Recorder::toggleNow()
{
    settleCuts();
    if (m_isRecording) {
        saveNow();
        m_isRecording = false;
        // A save that had nothing to keep leaves the button as it was.
        setRecButton(false);
        return;
    }
    if (m_inputCapture) {
        m_isRecording = startInputCaptureNow();
    } else if (m_format == StreamFormat::Other) {
        warn(UnsavableFormat);
        endRun(RunFault::SaveFailed);
    } else {
        m_isRecording = m_buffer.isOpen() || m_buffer.open();
        if (!m_isRecording) {
            warn("Couldn't open the buffer file " + m_buffer.path() + " (" + errorText(errno) +
                 ").\r\nNothing is recorded.");
            endRun(RunFault::SaveFailed);
        }
    }
    if (m_isRecording)
        setRecButton(true);
}

bool Recorder::startInputCaptureNow()
{
    const auto settings = m_settings.snapshot();
    if (!m_streamOpen)
        return false;
    if (settings->inputDevice == -1) {
        warn("Couldn't start recording: unknown input device.");
        return false;
    }
    // The encoder writes the buffer file by its name; holding the name's
    // lock keeps another process from using the same file meanwhile.
    if (!m_buffer.claim()) {
        warn("Couldn't open the buffer file " + m_buffer.path() + " (" + errorText(errno) +
             ").\r\nNothing is recorded.");
        return false;
    }
    const auto input = audio::InputOn + static_cast<std::uint32_t>(std::clamp(settings->recordLevel, 0, 100));
    const std::string command = lameCommandLine(settings->recordQuality, settings->recordBitRate, m_buffer.path());
    switch (m_encoder.start(settings->inputDevice, input, command)) {
    case InputEncoder::Start::Started: return true;
    case InputEncoder::Start::NoChannel: warn("Couldn't start recording: unknown error"); return false;
    case InputEncoder::Start::NoEncoder:
        warn("Couldn't start encoding: \nmake sure LAME.EXE is in the same direcory as this program.");
        return false;
    }
    return false;
}

void Recorder::saveRecording()
{
    call([this] { saveNow(); });
}

bool Recorder::saveAtClose()
{
    bool saved = true;
    call([&] {
        settleCuts();
        saveKeptCurrent();
        // Stream capture writes the buffer as bytes come; input capture
        // through its encoder, which the save finishes first.
        if (m_isRecording && (m_buffer.isOpen() || m_encoder.running()))
            saved = saveNow();
    });
    return saved;
}

bool Recorder::saveNow()
{
    finishResync();
    settleCuts();
    const auto snapshot = m_settings.snapshot();
    const Settings& settings = *snapshot;
    // A running encoder is an input capture, even once a new station that
    // the URL reader plays has been announced.
    const bool inputCapture = m_inputCapture || m_encoder.running();

    if (!inputCapture && !m_buffer.isOpen())
        return true;
    if (m_metaReceived && settings.meta && isAnnouncement(m_lastTitle))
        return true;
    // A recording switched off before any audio came is no song: no file,
    // no File Number. With titles flowing the empty buffer waits for the
    // song that has just begun; without, nothing goes in until the next
    // recording.
    if (!inputCapture && m_buffer.isEmpty()) {
        if (!(settings.meta && m_metaReceived))
            m_buffer.close();
        return true;
    }

    // A save that cannot happen where asked keeps the audio in the program
    // folder, says so once, and stops the recording.
    const auto keep = [&](const std::string& why) {
        m_encoder.stop();
        const std::string kept = keepUnsaved();
        warn(why + "\r\nIt is kept as " + kept);
        stopAfterFault(RunFault::SaveFailed);
    };

    const SongSaver saver(settings);
    std::string failure;
    const std::string folder = saver.makeFolder(failure);
    if (folder.empty()) {
        keep(failure);
        return false;
    }

    m_buffer.close();
    m_encoder.stop();

    const std::string buffer = m_buffer.path();
    std::error_code ec;
    if (!m_buffer.held() && !fs::exists(buffer, ec))
        return true;
    // Nothing went in (an input capture whose encoder never ran): no song.
    if (const auto size = fs::file_size(buffer, ec); !ec && size == 0)
        return true;

    // The buffer is moved while its lock is still held, so no other process
    // can take it for a leftover in between.
    const StreamFormat format = recordedFormat();
    const SongPlacement placed = saver.place(buffer, folder, m_lastTitle, m_fileNumber, formatExtension(format));
    takeFileNumber(placed);
    if (!placed.moved) {
        keep("Couldn't save the recording in " + folder +
             (placed.error ? " (" + errorText(placed.error) + ")" : std::string()) + ".");
        return false;
    }
    m_buffer.release();

    // The title decides how its pieces read, as it does for the file name.
    const std::string title = m_lastTitle == NoTitle ? std::string() : m_lastTitle;
    const SongTag tag = makeSongTag(title, m_artist, m_song, m_songOrigin.station, m_songOrigin.address);
    const auto id3v1 = makeId3v1Tag(m_song, m_artist);
    if (!tagSong(placed.path, format, tag, std::string_view(id3v1.data(), id3v1.size()), m_oggHeaders)) {
        warn("Couldn't write the tag of the recording (" + errorText(errno) + ").\r\nIt is kept without it as " +
             placed.path);
        stopAfterFault(RunFault::SaveFailed);
        return false;
    }
    setRecButton(false);
    if (!settings.continuousRecording)
        m_isRecording = false;
    if (m_run.recordCount > 0)
        --m_run.recordCount;
    return true;
}

void Recorder::takeFileNumber(const SongPlacement& placed)
{
    if (placed.fileNumber == m_fileNumber)
        return;
    m_fileNumber = placed.fileNumber;
    if (onFileNumberChanged)
        later([this, number = placed.fileNumber] { onFileNumberChanged(number); });
}

void Recorder::endRecording()
{
    call([this] {
        saveNow();
        m_isRecording = false;
        setRecButton(false);
        m_run.recordSwitch = false;
    });
}

void Recorder::titleStep(const TitleEvent& event, const Origin& origin)
{
    settlePendingCut();
    readSplitWindow();
    // A title that cuts a song whose last frame its metadata block
    // interrupted waits for the rest of that frame, which is the song's.
    if (m_lastTitle != event.title && m_lastTitle != NoTitle && m_frames.toFrameEnd() != std::size_t{0} &&
        !m_resyncing) {
        m_pendingCut = PendingCut{event, origin};
        return;
    }
    takeTitle(event, origin);
}

bool Recorder::holdsTitle(const TitleEvent& event) const
{
    // Only a cut in a buffer that follows the stream's frames can move:
    // not at the first title (the lead-in takes it), not in an input
    // capture's encoded sound, not between Ogg streams (whose new stream
    // is the music's own boundary), and only where the frames can be
    // decoded to hear the pause: MP3.
    return m_splitWindow > 0 && event.metaReceived && m_settings.snapshot()->meta && m_lastTitle != event.title &&
           m_lastTitle != NoTitle && !m_leadIn && m_buffer.isOpen() && !m_inputCapture && !m_encoder.running() &&
           !m_resyncing && m_format == StreamFormat::Mp3 && !m_recent.frames().empty();
}

void Recorder::takeTitle(const TitleEvent& event, const Origin& origin)
{
    if (m_heldTitle) {
        // The held title again (a reconnect naming the song): still held.
        if (event.title == m_heldTitle->event.title)
            return;
        // A title that came and went inside a song without a pause (a
        // station's promotion, then the song's title again): the song goes
        // on, uncut.
        if (event.title == m_lastTitle &&
            !holdsPause(leveledFrames(m_heldTitle->at, m_streamPos, m_heldTitle->time, m_recent.clock()))) {
            const HeldTitle held = std::move(*m_heldTitle);
            m_heldTitle.reset();
            storeBytes(m_tail.at(held.at, static_cast<std::size_t>(m_streamPos - held.at)), held.at);
            applyTitle(event, origin);
            return;
        }
        settleHeldTitle();
    }
    if (holdsTitle(event)) {
        // How much of the stream just before the block the buffer ends
        // with: the cut can go back that far, to the song's first byte at
        // most.
        const std::uint64_t title = m_streamPos;
        const std::uint64_t back =
            m_storedEnd == title ? std::min<std::uint64_t>(title - m_storedFrom, m_buffer.size()) : 0;
        const double time = m_recent.clock();
        // A block that comes as the music changes (the stream up to it ends
        // in a pause) is where the song ends: cut at once. The last moments
        // before it mostly tell, and cost a fraction of the whole window to
        // decode; the rest of the window is decoded only when they do not.
        const double quickFrom = time - std::min<double>(m_splitWindow, QuickPauseSeconds);
        bool cutHere = endsInPause(leveledFrames(title - back, title, quickFrom, time));
        std::vector<LeveledFrame> before;
        if (!cutHere) {
            before = leveledFrames(title - back, title, time - m_splitWindow, time);
            cutHere = endsInPause(before);
        }
        if (!cutHere) {
            const std::optional<double> usual = m_offsets.usual(origin.address);
            // A station whose music usually changes late is heard out past
            // the change, to see where its sound turns.
            const double settleAt = std::max(time + m_splitWindow, usual ? time + *usual + ChangeSpanSeconds : 0.0);
            m_heldTitle = HeldTitle{event, origin, title, time, title - back, std::move(before), usual, settleAt};
            return;
        }
        m_offsets.learn(origin.address, 0.0);
        noteCut(event.title, 0);
    }
    applyTitle(event, origin);
}

std::pair<std::size_t, std::size_t> Recorder::recentRange(std::uint64_t from, std::uint64_t to, double fromTime,
                                                          double toTime) const
{
    const auto& frames = m_recent.frames();
    std::size_t first = 0;
    while (first < frames.size() && (frames[first].start < from || frames[first].time < fromTime))
        ++first;
    std::size_t end = first;
    while (end < frames.size() && frames[end].start + frames[end].length <= to && frames[end].time < toTime)
        ++end;
    return {first, end};
}

std::vector<LeveledFrame> Recorder::leveledFrames(std::uint64_t from, std::uint64_t to, double fromTime, double toTime)
{
    const auto& frames = m_recent.frames();
    const auto [first, end] = recentRange(from, to, fromTime, toTime);
    // The first frames kept lack the frames before them to decode from.
    const std::size_t sound = std::max(first, UnsoundFrames);
    if (sound >= end)
        return {};
    // Each stretch not decoded yet is decoded once, after the frames before
    // it that give it the bits they carried; searches that overlap (the
    // stretch just before a block, then the rest of the window; the window
    // after a held title, twice) decode no frame again.
    for (std::size_t i = sound; i < end;) {
        if (frames[i].level) {
            ++i;
            continue;
        }
        std::size_t stop = i;
        while (stop < end && !frames[stop].level)
            ++stop;
        const std::size_t decodeFrom = i - std::min(i, DecodeLeadFrames);
        std::vector<std::string_view> decoded;
        decoded.reserve(stop - decodeFrom);
        for (std::size_t k = decodeFrom; k < stop; ++k)
            decoded.push_back(m_tail.at(frames[k].start, frames[k].length));
        const std::vector<float> levels = audio::mpegFrameLevels(decoded);
        if (levels.size() != decoded.size())
            return {};
        for (std::size_t k = i; k < stop; ++k)
            m_recent.setLevel(k, levels[k - decodeFrom]);
        i = stop;
    }
    std::vector<LeveledFrame> leveled;
    leveled.reserve(end - sound);
    for (std::size_t i = sound; i < end; ++i) {
        const auto& frame = frames[i];
        leveled.push_back({frame.start, frame.length, frame.time, frame.seconds, *frame.level});
    }
    return leveled;
}

std::vector<SpectrumFrame> Recorder::spectrumFrames(double fromTime, double toTime) const
{
    const auto& frames = m_recent.frames();
    const auto [first, end] = recentRange(0, m_streamPos, fromTime, toTime);
    if (first == end)
        return {};
    // Decoded from a few frames before, for the bits those carry.
    const std::size_t decodeFrom = first - std::min(first, DecodeLeadFrames);
    std::vector<std::string_view> decoded;
    decoded.reserve(end - decodeFrom);
    for (std::size_t i = decodeFrom; i < end; ++i)
        decoded.push_back(m_tail.at(frames[i].start, frames[i].length));
    const std::vector<audio::FrameSpectrum> spectra = audio::mpegFrameSpectra(decoded);
    if (spectra.size() != decoded.size())
        return {};
    std::vector<SpectrumFrame> spectrumFrames;
    for (std::size_t i = std::max(first, decodeFrom + UnsoundFrames); i < end; ++i)
        spectrumFrames.push_back({frames[i].start, frames[i].time, frames[i].seconds, spectra[i - decodeFrom]});
    return spectrumFrames;
}

void Recorder::settleHeldTitle()
{
    if (!m_heldTitle)
        return;
    const HeldTitle held = std::move(*m_heldTitle);
    m_heldTitle.reset();
    const std::uint64_t title = held.at;
    const std::uint64_t end = m_streamPos;
    const std::string_view bytes = m_tail.at(title, static_cast<std::size_t>(end - title));
    std::vector<LeveledFrame> frames = held.before;
    const std::vector<LeveledFrame> after = leveledFrames(title, end, held.time, held.time + m_splitWindow);
    frames.insert(frames.end(), after.begin(), after.end());
    const CutSearch search{title, held.time, held.usualOffset};
    CutPlace place = placeCut(frames, search);
    if (place.pauseOffset) {
        m_offsets.learn(held.origin.address, *place.pauseOffset);
    } else if (held.usualOffset) {
        // No pause: where the station's music usually changes, or where
        // the sound turns into another song's near there.
        const double expected = held.time + *held.usualOffset;
        const std::vector<SpectrumFrame> near =
            spectrumFrames(expected - ChangeSpanSeconds, expected + ChangeSpanSeconds);
        if (const auto change = musicChangeNear(near, expected))
            place.at = *change;
    }
    // Never before what the buffer holds of the song, nor past what came.
    const std::uint64_t cut = std::clamp(place.at, held.earliest, end);
    noteCut(held.event.title, static_cast<std::int64_t>(cut) - static_cast<std::int64_t>(title));

    if (cut >= title) {
        // The music changes after the block: the song goes on to it.
        const std::size_t before = static_cast<std::size_t>(cut - title);
        storeBytes(bytes.substr(0, before), title);
        applyTitle(held.event, held.origin);
        storeBytes(bytes.substr(before), cut);
        return;
    }
    // The music changed before the block: the buffer's end is the new
    // song's beginning. A buffer that cannot give it back is cut at the
    // block.
    const std::optional<std::string> moved = m_buffer.takeEnd(static_cast<std::size_t>(title - cut));
    const std::uint64_t movedFrom = moved ? title - moved->size() : title;
    m_storedEnd = movedFrom;
    m_keeper.dropEnd(static_cast<std::size_t>(title - movedFrom));
    applyTitle(held.event, held.origin);
    if (moved)
        storeBytes(*moved, movedFrom);
    storeBytes(bytes, title);
}

void Recorder::applyTitle(const TitleEvent& event, const Origin& origin)
{
    // The bytes before a title belong before its cut. A title that cuts
    // nothing (a reconnected stream naming the song playing) lets the
    // search for the resent bytes go on.
    if (m_lastTitle != event.title && m_lastTitle != NoTitle)
        finishResync();
    const auto settings = m_settings.snapshot();
    m_metaReceived = event.metaReceived;
    const bool metaFlowing = settings->meta && event.metaReceived;
    const std::string& title = event.title;
    const bool wasOpen = m_buffer.isOpen();

    if (m_lastTitle != title && m_lastTitle != NoTitle) {
        const bool announcement = isAnnouncement(m_lastTitle);
        // The bytes since the stream opened belong to the song the stream
        // names first: they take its title instead of being a song of the
        // station's name.
        const bool leadIn = m_leadIn;
        const bool adoptTitle = leadIn && metaFlowing && m_isRecording;
        m_leadIn = false;
        // A song kept by Keep Song ends here, as a recording of it would.
        if (settings->meta) {
            if (const std::optional<KeptSong> kept = m_keeper.cut(songInfo(), m_isRecording))
                saveKept(*kept);
        }
        if (m_isRecording && metaFlowing && !announcement && !adoptTitle)
            saveNow();

        m_lastTitle = title;
        m_artist = event.artist;
        m_song = event.song;
        m_songOrigin = origin;
        if (!settings->meta)
            m_lastTitle = NoTitle;

        if (metaFlowing && !m_run.hasArguments && !adoptTitle) {
            // The buffer holds the new song from its first byte.
            m_buffer.close();
            m_buffer.open();
        }

        if (m_run.hasArguments && m_run.recordSwitch) {
            if (!m_run.countGiven || m_run.recordCount > 0) {
                m_isRecording = false;
                toggleNow();
            } else {
                // The run's recording is over. Left on, Continious
                // Recording would start it again at the next title and
                // record past the count.
                endRun(std::nullopt);
            }
        } else if (settings->continuousRecording && m_isRecording) {
            m_isRecording = false;
            toggleNow();
        }
        // A recording that began at a title the stream did not send (the
        // station's name, before its first title) holds the lead-in.
        // The station's name or address shown before the stream's first
        // title keeps a lead-in going.
        m_leadIn = !event.metaReceived && (!wasOpen || leadIn) && m_buffer.isOpen() && m_isRecording;
    } else if (!m_buffer.isOpen() && metaFlowing && !m_isRecording) {
        m_buffer.open();
    }
    // A recording carried across a station change into a station only the
    // fallback reader plays: its capture starts with the station's first
    // title.
    if (m_isRecording && m_inputCapture && !m_encoder.running()) {
        m_isRecording = startInputCaptureNow();
        if (!m_isRecording)
            setRecButton(false);
    }
}

SongKept Recorder::keepSong(const std::string& title)
{
    SongKept result = SongKept::Nothing;
    call([&] { result = keepNow(title); });
    return result;
}

SongKept Recorder::keepNow(const std::string& title)
{
    const auto settings = m_settings.snapshot();
    if (!settings->meta) {
        // No titles, no songs: the stream's last minutes, numbered.
        if (m_isRecording)
            return SongKept::Recording;
        const KeptSong kept = m_keeper.lastSeconds(settings->keepMinutes * 60.0,
                                                   {{}, {}, {}, m_songOrigin.station, m_songOrigin.address});
        if (kept.bytes.empty())
            return SongKept::Nothing;
        return saveKept(kept) ? SongKept::Saved : SongKept::Failed;
    }
    // A title shown while its cut is still being looked for names the song
    // about to begin here.
    const bool next =
        (m_heldTitle && m_heldTitle->event.title == title) || (m_pendingCut && m_pendingCut->event.title == title);
    if (next || title.empty() || title == m_lastTitle) {
        if (m_isRecording)
            return SongKept::Recording;
        if (!next && m_keeper.currentBytes() == 0)
            return SongKept::Nothing;
        if (next)
            m_keeper.keepNext();
        else
            m_keeper.keepCurrent();
        return SongKept::AtItsEnd;
    }
    const std::optional<bool> recorded = m_keeper.recordedBefore(title);
    if (!recorded)
        return SongKept::Nothing;
    if (*recorded)
        return SongKept::Recording;
    const std::optional<KeptSong> kept = m_keeper.takeBefore(title);
    return kept && saveKept(*kept) ? SongKept::Saved : SongKept::Failed;
}

KeptSongInfo Recorder::songInfo() const
{
    return {m_lastTitle == NoTitle ? std::string() : m_lastTitle, m_artist, m_song, m_songOrigin.station,
            m_songOrigin.address};
}

void Recorder::saveKeptCurrent()
{
    const std::optional<KeptSong> kept = m_keeper.takeKeptCurrent(songInfo());
    if (kept && !m_isRecording)
        saveKept(*kept);
}

bool Recorder::saveKept(const KeptSong& kept)
{
    // Written out beside the buffer first, then placed as a recording is.
    const std::string part = m_programFolder + "kept-" + std::to_string(::getpid()) + ".part";
    {
        UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
        bool written = fd.valid() && writeAll(fd.get(), kept.bytes);
        written = fd.close() && written;
        if (!written) {
            const int err = errno;
            ::unlink(part.c_str());
            warn("Couldn't keep the song (" + errorText(err) + ").");
            return false;
        }
    }
    // Tagged before it is placed: the song shows in the music folder whole.
    const StreamFormat format = m_format == StreamFormat::Unknown ? sniffStreamFormat(kept.bytes, true) : m_format;
    const KeptSongInfo& info = kept.info;
    SongTag tag = makeSongTag(info.title, info.artist, info.song, info.station, info.address);
    if (kept.partial)
        tag.comment = PartialSongComment;
    const auto id3v1 = makeId3v1Tag(info.song, info.artist);
    const bool tagged = tagSong(part, format, tag, std::string_view(id3v1.data(), id3v1.size()), m_oggHeaders);
    const int tagError = errno;
    // A song that cannot go where asked is kept where recordings that
    // cannot be saved are kept: the next kept song must not write over it.
    const auto keepUnsavedAs = [&](const std::string& why) {
        const std::string unsaved = moveToUnsaved(part, m_programFolder, formatExtension(format));
        warn(why + "\r\nIt is kept as " + (unsaved.empty() ? part : unsaved));
    };
    const auto snapshot = m_settings.snapshot();
    const SongSaver saver(*snapshot);
    std::string failure;
    const std::string folder = saver.makeFolder(failure);
    if (folder.empty()) {
        keepUnsavedAs(failure);
        return false;
    }
    const SongPlacement placed =
        saver.place(part, folder, info.title.empty() ? NoTitle : info.title, m_fileNumber, formatExtension(format));
    takeFileNumber(placed);
    if (!placed.moved) {
        keepUnsavedAs("Couldn't save the kept song in " + folder +
                      (placed.error ? " (" + errorText(placed.error) + ")" : std::string()) + ".");
        return false;
    }
    if (!tagged) {
        warn("Couldn't write the tag of the kept song (" + errorText(tagError) + ").\r\nIt is kept without it as " +
             placed.path);
        return false;
    }
    return true;
}

void Recorder::shutdown()
{
    call([this] {
        m_encoder.stop();
        m_buffer.remove();
    });
    {
        std::lock_guard l(m_queueMutex);
        m_stopping = true;
    }
    m_queueChanged.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    runEffects();
}

void Recorder::discardIdleBuffer()
{
    call([this] {
        if (m_settings.snapshot()->meta || m_isRecording || !m_buffer.isOpen())
            return;
        // The file stays, empty, under its lock: the name remains this
        // process's own.
        m_buffer.discard();
    });
}

} // namespace wavelark

// ICY metadata de-interleaving: audio, then a length byte (×16), then that
// many bytes of metadata, repeated every icy-metaint audio bytes.
#include "platform/audio/net/icyparser.h"

#include <algorithm>

namespace wavelark::audio::net {

namespace {
// The length byte counts the block in units of 16 bytes (so at most 4080).
constexpr std::size_t MetaBlockUnit = 16;
} // namespace

IcyParser::IcyParser(std::size_t metaInterval) : m_interval(metaInterval), m_audioLeft(metaInterval)
{}

bool IcyParser::feed(const char* data, std::size_t length, const AudioSink& onAudio, const MetaSink& onMeta)
{
    while (length > 0) {
        switch (m_state) {
        case State::Audio: {
            const std::size_t n = m_interval == 0 ? length : std::min(length, m_audioLeft);
            if (!onAudio(data, n))
                return false;
            data += n;
            length -= n;
            if (m_interval != 0) {
                m_audioLeft -= n;
                if (m_audioLeft == 0)
                    m_state = State::Length;
            }
            break;
        }
        case State::Length:
            m_metaLeft = static_cast<unsigned char>(*data) * MetaBlockUnit;
            ++data;
            --length;
            m_meta.clear();
            if (m_metaLeft == 0) {
                m_state = State::Audio;
                m_audioLeft = m_interval;
            } else {
                m_state = State::Meta;
            }
            break;
        case State::Meta: {
            const std::size_t n = std::min(length, m_metaLeft);
            m_meta.append(data, n);
            data += n;
            length -= n;
            m_metaLeft -= n;
            if (m_metaLeft == 0) {
                m_state = State::Audio;
                m_audioLeft = m_interval;
                // Servers pad the block with zeros; a C-string reader of the
                // text would stop at the first one too.
                std::string text = m_meta.substr(0, m_meta.find('\0'));
                m_meta.clear();
                if (!text.empty() && !onMeta(std::move(text)))
                    return false;
            }
            break;
        }
        }
    }
    return true;
}

} // namespace wavelark::audio::net

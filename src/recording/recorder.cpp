#include "recording/recorder.h"

#include "core/radio.h"

namespace wavelark {

Recorder::Recorder(Radio& radio) : m_radio(radio) {}
Recorder::~Recorder() = default;

void Recorder::appendStreamBytes(const char*, std::uint32_t) {}
void Recorder::titleStep(const std::string&, const std::string&, const std::string&) {}
void Recorder::ToggleRecording() {}
void Recorder::SaveRecording() {}
bool Recorder::IsRecording() const { return m_isRecording; }
bool Recorder::bufferFileOpen() const { return false; }
void Recorder::shutdown() {}

} // namespace wavelark

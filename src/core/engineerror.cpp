/*
 * Builds the warning text for an audio engine failure. A switch maps each error constant the
 * engine defines to a fixed English description, and any other code to a generic one.
 * engineErrorText puts that description between the caller's message and the number, so the box
 * always shows the raw code as well.
 */
#include "core/engineerror.h"

#include "platform/audio/audioengine.h"

namespace wavelark {

namespace {

// The engine's error texts by code. Note the two spellings: ErrorUnknown
// reads "uknown error", codes without a text of their own "unknown error".
std::string engineErrorDescription(int code)
{
    // The cases are the engine's own constants, so the texts follow whatever numbers the engine
    // header assigns; the switch itself holds no numbers.
    switch (code) {
    case audio::ErrorUnknown: return "uknown error";
    // Success has a text too, so a caller that passes ErrorOk still gets a readable box.
    case audio::ErrorOk: return "all is OK";
    case audio::ErrorMemory: return "memory error";
    case audio::ErrorFileOpen: return "can't open the file";
    case audio::ErrorDriver: return "can't find a free sound driver";
    case audio::ErrorBufferLost: return "the sample buffer was lost - please report this!";
    case audio::ErrorHandle: return "invalid handle";
    case audio::ErrorFormat: return "unsupported sample format";
    case audio::ErrorPosition: return "invalid playback position";
    case audio::ErrorInit: return "BASS_Init has not been successfully called";
    case audio::ErrorStart: return "BASS_Start has not been successfully called";
    case audio::ErrorAlready: return "already initialized/paused/whatever";
    case audio::ErrorNotPaused: return "not paused";
    case audio::ErrorNoChannel: return "can't get a free channel";
    case audio::ErrorIllegalType: return "an illegal type was specified";
    case audio::ErrorIllegalParam: return "an illegal parameter was specified";
    case audio::ErrorNo3d: return "no 3D support";
    case audio::ErrorNoEax: return "no EAX support";
    case audio::ErrorDevice: return "illegal device number";
    case audio::ErrorNotPlaying: return "not playing ";
    case audio::ErrorFrequency: return "illegal sample rate";
    case audio::ErrorNotFile: return "the stream is not a file stream";
    case audio::ErrorNoHardwareVoice: return "no hardware voices available";
    case audio::ErrorEmpty: return "the MOD music has no sequence data";
    case audio::ErrorNoInternet: return "no internet connection could be opened";
    case audio::ErrorCreate: return "couldn't create the file";
    case audio::ErrorNoEffects: return "effects are not enabled";
    case audio::ErrorPlaying: return "the channel is playing";
    case audio::ErrorNotAvailable: return "requested data is not available";
    case audio::ErrorDecodingChannel: return "the channel is a \"decoding channel\"";
    case audio::ErrorDirectX: return "a sufficient DirectX version is not installed";
    case audio::ErrorTimeout: return "connection timeout";
    case audio::ErrorFileFormat: return "unsupported file format";
    case audio::ErrorSpeaker: return "unavailable speaker";
    case audio::ErrorProtected: return "the file is protected";
    case audio::ErrorMediaPlayer: return "Windows Media Player 9 is required";
    case audio::ErrorAccessDenied: return "access denied (user/pass is invalid)";
    case audio::ErrorNoCodec: return "no appropriate codec is installed";
    case audio::ErrorIndividualization: return "individualization is needed";
    default:
        // A code the table does not know still says something.
        return "unknown error";
    }
}

} // namespace

std::string engineErrorText(const std::string& message, int code)
{
    // Each part is separated by CR LF, giving three lines. For example, engineErrorText("Can't
    // open", audio::ErrorTimeout) gives "Can't open: ", then "connection timeout", then "(error
    // code: " with the constant's value and ")". A negative code prints its minus sign.
    return message + ": \r\n" + engineErrorDescription(code) + "\r\n(error code: " + std::to_string(code) + ")";
}

} // namespace wavelark

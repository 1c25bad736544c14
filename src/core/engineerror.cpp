#include "core/engineerror.h"

#include "platform/audio/audioengine.h"

namespace wavelark {

namespace {

// The engine's error texts by code. Note the two spellings: -1 reads
// "uknown error", codes without a text of their own "unknown error".
std::string engineErrorDescription(int code)
{
    switch (code) {
    case -1: return "uknown error";
    case 0: return "all is OK";
    case 1: return "memory error";
    case 2: return "can't open the file";
    case 3: return "can't find a free sound driver";
    case 4: return "the sample buffer was lost - please report this!";
    case 5: return "invalid handle";
    case 6: return "unsupported sample format";
    case 7: return "invalid playback position";
    case 8: return "BASS_Init has not been successfully called";
    case 9: return "BASS_Start has not been successfully called";
    case 14: return "already initialized/paused/whatever";
    case 16: return "not paused";
    case 18: return "can't get a free channel";
    case 19: return "an illegal type was specified";
    case 20: return "an illegal parameter was specified";
    case 21: return "no 3D support";
    case 22: return "no EAX support";
    case 23: return "illegal device number";
    case 24: return "not playing ";
    case 25: return "illegal sample rate";
    case 27: return "the stream is not a file stream";
    case 29: return "no hardware voices available";
    case 31: return "the MOD music has no sequence data";
    case 32: return "no internet connection could be opened";
    case 33: return "couldn't create the file";
    case 34: return "effects are not enabled";
    case 35: return "the channel is playing";
    case 37: return "requested data is not available";
    case 38: return "the channel is a \"decoding channel\"";
    case 39: return "a sufficient DirectX version is not installed";
    case 40: return "connection timeout";
    case 41: return "unsupported file format";
    case 42: return "unavailable speaker";
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 17:
    case 26:
    case 28:
    case 30:
    case 36: return "unknown error";
    case 1000: return "the file is protected";
    case 1001: return "Windows Media Player 9 is required";
    case 1002: return "access denied (user/pass is invalid)";
    case 1003: return "no appropriate codec is installed";
    case 1004: return "individualization is needed";
    default:
        // A code the table does not know still says something.
        return "unknown error";
    }
}

} // namespace

std::string engineErrorText(const std::string& message, int code)
{
    return message + ": \r\n" + engineErrorDescription(code) + "\r\n(error code: " + std::to_string(code) + ")";
}

} // namespace wavelark

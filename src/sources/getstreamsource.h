// Turns a station's source text into the effective source: a network
// address or a local path.
#pragma once

#include <string>
#include <string_view>

namespace wavelark {

// The source trimmed (codes 32 and below off both ends) and otherwise
// unchanged, except that a local "file://" URL ("file:///x" or
// "file://localhost/x") becomes its path, percent-escapes decoded. A file URL
// naming another host is returned as it is. Pure function; any thread.
std::string getStreamSource(std::string_view source);

} // namespace wavelark

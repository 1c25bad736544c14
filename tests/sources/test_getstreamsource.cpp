// The effective source of a station entry.
#include "sources/getstreamsource.h"

#include <gtest/gtest.h>

namespace wavelark {
namespace {

TEST(getStreamSource, Table)
{
    struct Case {
        const char* source;
        const char* expected;
    };
    const Case cases[] = {
        {"  http://Host:8000/ \t\r\n", "http://Host:8000/"},
        {"/home/u/My Music/a.mp3", "/home/u/My Music/a.mp3"},
        {"", ""},
        {" \t ", ""},
        {"file:///home/u/a.mp3", "/home/u/a.mp3"},
        {"FILE:///x", "/x"},
        {"file://localhost/x", "/x"},
        {"file://LocalHost/x/y.pls", "/x/y.pls"},
        {"file:///home/u/My%20Music/a%2Bb%c3%a9.m3u", "/home/u/My Music/a+b\xc3\xa9.m3u"},
        // Escapes that are not two hex digits, and a zero byte, stay as written.
        {"file:///x/100%/a%2", "/x/100%/a%2"},
        {"file:///x/%zz%00y", "/x/%zz%00y"},
        // Another host's file is no local path.
        {"file://server/share/a.mp3", "file://server/share/a.mp3"},
        {"file://", "file://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(getStreamSource(c.source), c.expected);
    }
}

} // namespace
} // namespace wavelark

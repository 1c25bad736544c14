// Who makes Wavelark and where it lives on the web: the credit line, the mail
// link and the pages the program opens are all built from these.
#pragma once

namespace wavelark::about {

inline constexpr const char* AuthorName = "Wavelark developers";
inline constexpr const char* AuthorMail = "wavelark@example.org";
inline constexpr const char* WebHost = "wavelark.example.org";

inline constexpr const char* HelpPath = "/en/products/Wavelark/help.htm";
inline constexpr const char* PlaylistsPath = "/en/products/Wavelark/lists.htm";

} // namespace wavelark::about

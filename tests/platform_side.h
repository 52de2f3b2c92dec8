// Which side a portable test runs on: the real platform (the Windows build, under Wine) or the
// POSIX layer. Contract tables use it only for the rows where the two answer differently on purpose.
#pragma once

#if defined(_WIN32)
inline constexpr bool kRealPlatform = true;
#else
inline constexpr bool kRealPlatform = false;
#endif

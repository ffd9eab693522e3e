// The text line end every line the tool writes ends with.
#ifndef LINE_END_H
#define LINE_END_H

// The host's text line end; every line the tool writes ends with it. The
// build decides which (COUPON_CRLF_LINES in src/CMakeLists.txt).
inline constexpr bool kCrLfLines = COUPON_CRLF_LINES;
inline constexpr char kLineEnd[] = {kCrLfLines ? '\r' : '\n', kCrLfLines ? '\n' : '\0', '\0'};
inline constexpr int kLineEndSize = kCrLfLines ? 2 : 1;

inline char *putLineEnd(char *out)
{
    for (int i = 0; i < kLineEndSize; ++i)
        *out++ = kLineEnd[i];
    return out;
}

#endif

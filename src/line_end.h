#ifndef LINE_END_H
#define LINE_END_H

#include <QtGlobal>

// The host's text line end; every line the tool writes ends with it.
#ifdef Q_OS_WIN
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif
inline constexpr int kLineEndSize = sizeof(kLineEnd) - 1;

inline char *putLineEnd(char *out)
{
    for (int i = 0; i < kLineEndSize; ++i)
        *out++ = kLineEnd[i];
    return out;
}

#endif

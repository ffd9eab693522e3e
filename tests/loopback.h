// Sockets on 127.0.0.1 for the tests, alike on Linux and on Windows.
#ifndef LOOPBACK_H
#define LOOPBACK_H

#include <cstdint>

// A socket listening on a free port of 127.0.0.1, taking connections only
// when asked: until then a client's connection waits unanswered.
class LoopbackListener
{
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener &) = delete;
    LoopbackListener &operator=(const LoopbackListener &) = delete;

    // 0 when no port could be had.
    int port() const { return m_port; }
    // Takes the next connection, waiting for it; false when none came.
    bool accept();

private:
    std::intptr_t m_socket = -1;
    std::intptr_t m_accepted = -1;
    int m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on now.
int freePort();

#endif

// Sockets on 127.0.0.1 for the tests, alike on Linux and on Windows: the one place the two
// systems' socket calls are told apart.
#ifndef LOOPBACK_H
#define LOOPBACK_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace loopback
{

// A socket, as either system's handle.
using Socket = std::intptr_t;
constexpr Socket kNoSocket = -1;

bool valid(Socket socket);
void closeSocket(Socket socket);
// A socket bound to a free port of 127.0.0.1 (in port), listening for up
// to backlog waiting connections when backlog is above 0; kNoSocket when
// none could be had.
Socket listenOnLoopback(int backlog, int &port);
// A connection to port on 127.0.0.1, or kNoSocket.
Socket connectToLoopback(int port);
// The next connection to listener, waiting for it; kNoSocket when none came.
Socket acceptFrom(Socket listener);
// What was sent, or -1; a peer gone is an error, never a signal that ends
// the program.
long sendBytes(Socket socket, const char *bytes, std::size_t size);
// What was received: 0 when the peer closed, -1 on an error.
long receiveBytes(Socket socket, char *bytes, std::size_t size);
// Waits for any of sockets to have something to read (or to be closed);
// ready[i] tells which. False on an error.
bool waitReadable(const std::vector<Socket> &sockets, std::vector<bool> &ready);

} // namespace loopback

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
    loopback::Socket m_socket = loopback::kNoSocket;
    loopback::Socket m_accepted = loopback::kNoSocket;
    int m_port = 0;
};

// A port on 127.0.0.1 that nothing listens on now.
int freePort();

#endif

// Sockets on 127.0.0.1 for the tests, alike on Linux and on Windows.
#include "loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace loopback
{

namespace
{

#ifdef _WIN32
using Native = SOCKET;
using SocketSize = int;
using PollEntry = WSAPOLLFD;
// Windows wants its socket library started once per process.
void startSockets()
{
    // The static's initializer runs once, on the first call, even when several threads call
    // together. Its result isn't passed on: if the start failed, the socket calls that follow fail
    // and their callers return kNoSocket.
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Native = int;
using SocketSize = socklen_t;
using PollEntry = pollfd;
void startSockets() {}
#endif

// Port 0 asks bind to choose a free port, which is how listenOnLoopback uses this. Address and
// port are stored in network byte order.
sockaddr_in loopbackAddress(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::uint16_t(port));
    return address;
}

} // namespace

bool valid(Socket socket)
{
#ifdef _WIN32
    // INVALID_SOCKET is the unsigned handle type's value with all bits set, which is what
    // kNoSocket (-1) converts to, so one constant serves both systems.
    return Native(socket) != INVALID_SOCKET;
#else
    return socket >= 0;
#endif
}

void closeSocket(Socket socket)
{
    // Closing kNoSocket does nothing, so LoopbackListener can close its members without asking
    // whether they were ever opened.
    if (!valid(socket))
        return;
#ifdef _WIN32
    ::closesocket(Native(socket));
#else
    ::close(Native(socket));
#endif
}

Socket listenOnLoopback(int backlog, int &port)
{
    startSockets();
    const Socket socket = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (!valid(socket))
        return kNoSocket;
    sockaddr_in address = loopbackAddress(0);
    SocketSize size = sizeof address;
    // The order matters: getsockname can tell the port only after bind has chosen it, and it
    // writes over address. With backlog 0 listen is skipped, and the socket merely holds the port.
    if (::bind(Native(socket), reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        (backlog > 0 && ::listen(Native(socket), backlog) != 0) ||
        ::getsockname(Native(socket), reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        closeSocket(socket);
        return kNoSocket;
    }
    // Written only on success; after a failure the caller's port keeps its earlier value.
    port = ntohs(address.sin_port);
    return socket;
}

Socket connectToLoopback(int port)
{
    startSockets();
    const Socket socket = Socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (!valid(socket))
        return kNoSocket;
    const sockaddr_in address = loopbackAddress(port);
    if (::connect(Native(socket), reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
        0) {
        // The socket exists although the connection failed, so it must be closed here or its
        // handle would leak.
        closeSocket(socket);
        return kNoSocket;
    }
    return socket;
}

Socket acceptFrom(Socket listener)
{
    const Socket accepted = Socket(::accept(Native(listener), nullptr, nullptr));
    return valid(accepted) ? accepted : kNoSocket;
}

long sendBytes(Socket socket, const char *bytes, std::size_t size)
{
#ifdef _WIN32
    return ::send(Native(socket), bytes, int(size), 0);
#else
    // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE and end the
    // program instead of returning -1.
    return long(::send(Native(socket), bytes, size, MSG_NOSIGNAL));
#endif
}

long receiveBytes(Socket socket, char *bytes, std::size_t size)
{
#ifdef _WIN32
    return ::recv(Native(socket), bytes, int(size), 0);
#else
    return long(::recv(Native(socket), bytes, size, 0));
#endif
}

bool waitReadable(const std::vector<Socket> &sockets, std::vector<bool> &ready)
{
    // One entry per socket, in the same order, so that index i means the same socket in sockets,
    // waited and ready.
    std::vector<PollEntry> waited;
    for (const Socket socket : sockets) {
        PollEntry entry{};
        entry.fd = Native(socket);
        entry.events = POLLIN;
        waited.push_back(entry);
    }
#ifdef _WIN32
    const int polled = ::WSAPoll(waited.data(), ULONG(waited.size()), -1);
#else
    // A timeout of -1 waits without limit.
    const int polled = ::poll(waited.data(), waited.size(), -1);
#endif
    if (polled < 0)
        return false;
    ready.assign(sockets.size(), false);
    // POLLHUP and POLLERR are reported without being asked for. They count as ready so that the
    // caller goes on to receiveBytes and learns there of the close or error.
    for (std::size_t i = 0; i < waited.size(); ++i)
        ready[i] = (waited[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

} // namespace loopback

LoopbackListener::LoopbackListener()
{
    m_socket = loopback::listenOnLoopback(1, m_port);
}

LoopbackListener::~LoopbackListener()
{
    loopback::closeSocket(m_accepted);
    loopback::closeSocket(m_socket);
}

bool LoopbackListener::accept()
{
    if (!loopback::valid(m_socket))
        return false;
    // One accepted connection is held at a time: the earlier one is closed before the wait for the
    // next. A failed accept leaves kNoSocket in m_accepted, so the destructor doesn't close the
    // old handle twice.
    loopback::closeSocket(m_accepted);
    m_accepted = loopback::acceptFrom(m_socket);
    return loopback::valid(m_accepted);
}

int freePort()
{
    int port = 0;
    // Backlog 0 binds without listening, so no client can connect in the moment before the socket
    // is closed.
    const loopback::Socket socket = loopback::listenOnLoopback(0, port);
    if (!loopback::valid(socket))
        return 0;
    loopback::closeSocket(socket);
    return port;
}

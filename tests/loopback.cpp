// Sockets on 127.0.0.1 for the tests, alike on Linux and on Windows.
#include "loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace
{

#ifdef _WIN32
using Native = SOCKET;
using SocketSize = int;
void closeSocket(std::intptr_t socket)
{
    ::closesocket(Native(socket));
}
// Windows wants its socket library started once per process.
void startSockets()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}
#else
using Native = int;
using SocketSize = socklen_t;
void closeSocket(std::intptr_t socket)
{
    ::close(Native(socket));
}
void startSockets() {}
#endif

bool valid(std::intptr_t socket)
{
#ifdef _WIN32
    return SOCKET(socket) != INVALID_SOCKET;
#else
    return socket >= 0;
#endif
}

// A socket bound to a free port of 127.0.0.1, listening when asked; the port in port.
std::intptr_t boundSocket(bool listening, int &port)
{
    startSockets();
    const Native socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (!valid(std::intptr_t(socket)))
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketSize size = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        (listening && ::listen(socket, 1) != 0) ||
        ::getsockname(socket, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
        closeSocket(std::intptr_t(socket));
        return -1;
    }
    port = ntohs(address.sin_port);
    return std::intptr_t(socket);
}

} // namespace

LoopbackListener::LoopbackListener()
{
    m_socket = boundSocket(true, m_port);
}

LoopbackListener::~LoopbackListener()
{
    if (valid(m_accepted))
        closeSocket(m_accepted);
    if (valid(m_socket))
        closeSocket(m_socket);
}

bool LoopbackListener::accept()
{
    if (!valid(m_socket))
        return false;
    if (valid(m_accepted))
        closeSocket(m_accepted);
    m_accepted = std::intptr_t(::accept(Native(m_socket), nullptr, nullptr));
    return valid(m_accepted);
}

int freePort()
{
    int port = 0;
    const std::intptr_t socket = boundSocket(false, port);
    if (!valid(socket))
        return 0;
    closeSocket(socket);
    return port;
}

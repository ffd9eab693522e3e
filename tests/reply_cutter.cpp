// A go-between for the ledger's server that loses the answer to a till's first record, after the
// server committed it: the connection cut as a network cuts it.
//
// reply-cutter SERVER_PORT: listens on a free port of 127.0.0.1 (printed on
// standard output) and passes each connection on to the server. Once a
// client has sent a statement naming coupon.record, the server's answer
// to it is read to its end (ReadyForQuery: the transaction is over) but not
// passed on, and that connection is closed; every other connection is
// passed on whole. The clients must not ask for TLS or GSS encryption, so
// that the server's messages can be told apart.
#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

#ifdef _WIN32
using Socket = SOCKET;
using SocketSize = int;
using PollEntry = WSAPOLLFD;
void closeSocket(Socket socket)
{
    ::closesocket(socket);
}
long sendBytes(Socket socket, const char *bytes, std::size_t size)
{
    return ::send(socket, bytes, int(size), 0);
}
int pollSockets(PollEntry *entries, std::size_t count)
{
    return ::WSAPoll(entries, ULONG(count), -1);
}
#else
using Socket = int;
using SocketSize = socklen_t;
using PollEntry = pollfd;
void closeSocket(Socket socket)
{
    ::close(socket);
}
// A client gone is an error to see, not a signal that ends the go-between.
long sendBytes(Socket socket, const char *bytes, std::size_t size)
{
    return ::send(socket, bytes, size, MSG_NOSIGNAL);
}
int pollSockets(PollEntry *entries, std::size_t count)
{
    return ::poll(entries, count, -1);
}
#endif
constexpr Socket kNoSocket = Socket(-1);

struct Pair {
    Socket client = kNoSocket;
    Socket server = kNoSocket;
    std::string sent;     // the tail of what the client sent, to find the statement in
    bool cutting = false; // the answer to the record is being swallowed
    // The server's messages: bytes left of the current one, and its header.
    std::size_t left = 0;
    std::string header;
};

bool cutDone = false;

void closePair(Pair &pair)
{
    closeSocket(pair.client);
    closeSocket(pair.server);
    pair.client = pair.server = kNoSocket;
}

// Passes the server's bytes on, message by message; true when the pair is
// to be closed (the swallowed answer ended).
bool fromServer(Pair &pair, const char *bytes, std::size_t size)
{
    std::string passed;
    for (std::size_t i = 0; i < size;) {
        if (pair.left == 0) {
            pair.header += bytes[i++];
            if (pair.header.size() < 5)
                continue;
            // ReadyForQuery: the transaction of the record's statement is over.
            if (pair.cutting && pair.header[0] == 'Z')
                return true;
            std::uint32_t length = 0;
            std::memcpy(&length, pair.header.data() + 1, 4);
            pair.left = ntohl(length) - 4;
            if (!pair.cutting)
                passed += pair.header;
            pair.header.clear();
            continue;
        }
        const std::size_t take = std::min(pair.left, size - i);
        if (!pair.cutting)
            passed.append(bytes + i, take);
        pair.left -= take;
        i += take;
    }
    return !passed.empty() && sendBytes(pair.client, passed.data(), passed.size()) < 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 2)
        return 2;
    const int serverPort = std::atoi(argv[1]);
#ifdef _WIN32
    WSADATA data;
    if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return 1;
#endif
    const Socket listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SocketSize size = sizeof address;
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
        return 1;
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);

    std::vector<Pair> pairs;
    for (;;) {
        std::vector<PollEntry> waited{{listener, POLLIN, 0}};
        for (const Pair &pair : pairs) {
            waited.push_back({pair.client, POLLIN, 0});
            waited.push_back({pair.server, POLLIN, 0});
        }
        if (pollSockets(waited.data(), waited.size()) < 0)
            return 1;
        // The pairs polled: one accepted now waits for the next round.
        const std::size_t polled = pairs.size();
        if (waited[0].revents & POLLIN) {
            Pair pair;
            pair.client = ::accept(listener, nullptr, nullptr);
            pair.server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in server{};
            server.sin_family = AF_INET;
            server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            server.sin_port = htons(std::uint16_t(serverPort));
            if (::connect(pair.server, reinterpret_cast<sockaddr *>(&server), sizeof server) != 0)
                closeSocket(pair.client);
            else
                pairs.push_back(pair);
        }
        char buffer[65536];
        for (std::size_t p = 0; p < polled; ++p) {
            Pair &pair = pairs[p];
            if (pair.client == kNoSocket)
                continue;
            const PollEntry &client = waited[1 + 2 * p];
            const PollEntry &server = waited[2 + 2 * p];
            if (client.revents & (POLLIN | POLLHUP | POLLERR)) {
                const long got = ::recv(pair.client, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    closePair(pair);
                    continue;
                }
                // The startup message is untyped; every later one typed.
                pair.sent.append(buffer, std::size_t(got));
                if (!cutDone && pair.sent.find("coupon.record(") != std::string::npos) {
                    cutDone = true;
                    pair.cutting = true;
                }
                if (pair.sent.size() > 4096)
                    pair.sent.erase(0, pair.sent.size() - 256);
                if (sendBytes(pair.server, buffer, std::size_t(got)) < 0) {
                    closePair(pair);
                    continue;
                }
            }
            if (server.revents & (POLLIN | POLLHUP | POLLERR)) {
                const long got = ::recv(pair.server, buffer, sizeof buffer, 0);
                const bool cut = got > 0 && pair.cutting;
                if (got <= 0 || fromServer(pair, buffer, std::size_t(got))) {
                    closePair(pair);
                    if (cut) {
                        std::printf("cut\n");
                        std::fflush(stdout);
                    }
                    continue;
                }
            }
        }
        std::vector<Pair> open;
        for (const Pair &pair : pairs) {
            if (pair.client != kNoSocket)
                open.push_back(pair);
        }
        pairs.swap(open);
    }
}

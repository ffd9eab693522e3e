// A go-between for the ledger's server that loses the answer to a till's first record, after the
// server committed it: the connection cut as a network cuts it.
//
// reply-cutter SERVER_PORT [CUTS]: listens on a free port of 127.0.0.1
// (printed on standard output) and passes each connection on to the server.
// Once a client has sent a statement naming coupon.record, the server's
// answer to it is read to its end (ReadyForQuery: the transaction is over)
// but not passed on, and that connection is closed: so for the first CUTS
// connections that record (1 unless told); every other connection is passed
// on whole. The clients must not ask for TLS or GSS encryption, so
// that the server's messages can be told apart.
#include "loopback.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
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

using namespace loopback;

struct Pair {
    Socket client = kNoSocket;
    Socket server = kNoSocket;
    std::string sent;     // the tail of what the client sent, to find the statement in
    bool cutting = false; // the answer to the record is being swallowed
    // The server's messages: bytes left of the current one, and its header.
    std::size_t left = 0;
    std::string header;
};

int cutsLeft = 1;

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
    if (argc != 2 && argc != 3)
        return 2;
    const int serverPort = std::atoi(argv[1]);
    if (argc == 3)
        cutsLeft = std::atoi(argv[2]);
    int port = 0;
    const Socket listener = listenOnLoopback(16, port);
    if (!valid(listener))
        return 1;
    std::printf("%d\n", port);
    std::fflush(stdout);

    std::vector<Pair> pairs;
    for (;;) {
        std::vector<Socket> waited{listener};
        for (const Pair &pair : pairs) {
            waited.push_back(pair.client);
            waited.push_back(pair.server);
        }
        std::vector<bool> ready;
        if (!waitReadable(waited, ready))
            return 1;
        // The pairs polled: one accepted now waits for the next round.
        const std::size_t polled = pairs.size();
        if (ready[0]) {
            Pair pair;
            pair.client = acceptFrom(listener);
            pair.server = connectToLoopback(serverPort);
            if (!valid(pair.server))
                closeSocket(pair.client);
            else
                pairs.push_back(pair);
        }
        char buffer[65536];
        for (std::size_t p = 0; p < polled; ++p) {
            Pair &pair = pairs[p];
            if (pair.client == kNoSocket)
                continue;
            if (ready[1 + 2 * p]) {
                const long got = receiveBytes(pair.client, buffer, sizeof buffer);
                if (got <= 0) {
                    closePair(pair);
                    continue;
                }
                // The startup message is untyped; every later one typed.
                pair.sent.append(buffer, std::size_t(got));
                if (cutsLeft > 0 && !pair.cutting &&
                    pair.sent.find("coupon.record(") != std::string::npos) {
                    --cutsLeft;
                    pair.cutting = true;
                }
                if (pair.sent.size() > 4096)
                    pair.sent.erase(0, pair.sent.size() - 256);
                if (sendBytes(pair.server, buffer, std::size_t(got)) < 0) {
                    closePair(pair);
                    continue;
                }
            }
            if (ready[2 + 2 * p]) {
                const long got = receiveBytes(pair.server, buffer, sizeof buffer);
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

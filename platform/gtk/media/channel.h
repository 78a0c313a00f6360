// The socket between the kiosk's media player and its media process: one
// message a send, a verb and the rest of its line, with at most one file
// descriptor beside it. Sends from several threads go whole, one at a time.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

namespace nilo::media {

// The longest message either side sends or takes: room for a film's address.
constexpr size_t kLongestMessage = 64 * 1024;

struct Message {
    std::string verb;  // the first word
    std::string rest;  // what follows the blank after it
    int fd = -1;       // a descriptor sent beside it; the receiver owns it
};

class Channel {
public:
    // Takes the socket (one end of a SOCK_SEQPACKET pair). With
    // nonBlockingSends, a send that would wait fails instead: the kiosk never
    // waits for a media process that stopped reading.
    explicit Channel(int socket, bool nonBlockingSends = false);
    ~Channel();
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    int Socket() const { return m_socket; }
    // Sent; or, with nonBlockingSends, the other side's queue is full for
    // now; or the other side is gone (or the message too long).
    enum class Delivery { Sent, Full, Broken };
    Delivery Deliver(const std::string& verb, const std::string& rest = {}, int fd = -1);
    bool Send(const std::string& verb, const std::string& rest = {}, int fd = -1) {
        return Deliver(verb, rest, fd) == Delivery::Sent;
    }
    // The next message, waiting for one; nothing once the other side is gone
    // or what came is not a message.
    std::optional<Message> Receive();

private:
    int m_socket;
    bool m_nonBlocking;
    std::mutex m_sending;
};

// A connected pair of sockets for a channel: [0] stays, [1] goes to the
// other process. False when the system has none to give.
bool MakeSocketPair(int sockets[2]);

}  // namespace nilo::media

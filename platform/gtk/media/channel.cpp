/*
 * Sends and receives short text messages, each with an optional descriptor, over a packet socket.
 * The socket keeps message boundaries, so one sendmsg matches one recvmsg and no length is sent.
 * Deliver joins verb and rest with a blank, and Receive splits them at the first one. Sends share
 * a mutex; receives take no lock.
 */
#include "platform/gtk/media/channel.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace nilo::media {

Channel::Channel(int socket, bool nonBlockingSends) : m_socket(socket), m_nonBlocking(nonBlockingSends) {}

Channel::~Channel() {
    if (m_socket >= 0) ::close(m_socket);
}

Channel::Delivery Channel::Deliver(const std::string& verb, const std::string& rest, int fd) {
    std::string text = rest.empty() ? verb : verb + " " + rest;
    if (text.size() > kLongestMessage) return Delivery::Broken;
    iovec part{text.data(), text.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Ancillary data must be aligned as a cmsghdr, which a plain char array does not promise.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    }
    std::lock_guard<std::mutex> lock(m_sending);
    ssize_t sent;
    do {
        // With MSG_NOSIGNAL a closed peer shows up as an error, here Broken, instead of a SIGPIPE
        // that would end the process.
        sent = ::sendmsg(m_socket, &message, MSG_NOSIGNAL | (m_nonBlocking ? MSG_DONTWAIT : 0));
    } while (sent < 0 && errno == EINTR);
    if (sent == ssize_t(text.size())) return Delivery::Sent;
    return sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? Delivery::Full : Delivery::Broken;
}

std::optional<Message> Channel::Receive() {
    // One byte over the limit, so a message of 65537 bytes is seen as too long.
    std::vector<char> text(kLongestMessage + 1);
    iovec part{text.data(), text.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    // Zeroed, so that after a failed recvmsg the loop below finds no descriptor in it.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = ::recvmsg(m_socket, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    Message received;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The padding can hold a second descriptor: on 64-bit Linux the buffer is 24 bytes and the
        // header 16, leaving room for two ints.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
            if (received.fd < 0) received.fd = fd;
            else ::close(fd);  // one descriptor a message, no more
        }
    }
    // Tested only after the descriptors are collected, so that a rejected message's descriptor can
    // be closed and does not leak. A closed peer gives 0, and so would an empty message.
    const bool whole = got > 0 && size_t(got) <= kLongestMessage && !(message.msg_flags & (MSG_TRUNC | MSG_CTRUNC));
    if (!whole) {
        if (received.fd >= 0) ::close(received.fd);
        return std::nullopt;
    }
    const std::string line(text.data(), size_t(got));
    // "open a b" gives "open" and "a b"; without a blank the whole line is the verb.
    const size_t blank = line.find(' ');
    received.verb = line.substr(0, blank);
    if (blank != std::string::npos) received.rest = line.substr(blank + 1);
    return received;
}

bool MakeSocketPair(int sockets[2]) {
    return ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sockets) == 0;
}

}  // namespace nilo::media

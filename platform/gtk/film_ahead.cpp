#include "platform/gtk/film_ahead.h"

#include "platform/gtk/media/protocol.h"

#include <unistd.h>

namespace nilo::gtk {

namespace {
// The player opens 200 ms after the link; a film not taken by then is not
// going to be.
constexpr guint kUnclaimedMs = 5000;
// A held film says little (its state, its first picture, its time); one
// that says more than this is not held and is let go.
constexpr size_t kMostKept = 256;
}  // namespace

std::unique_ptr<FilmAhead> FilmAhead::Fetch(const std::string& address, const std::string& audioDevice) {
    std::unique_ptr<MediaProcess> process = TakeMediaProcess();
    if (!process) return nullptr;
    std::unique_ptr<FilmAhead> ahead(new FilmAhead);
    ahead->m_address = address;
    ahead->m_audioDevice = audioDevice;
    ahead->m_process = std::move(process);
    FilmAhead* self = ahead.get();
    self->m_process->Listen([self](const media::Message& message) { self->Keep(message); },
                            [self] { self->Drop(); });
    self->m_process->Send(media::say::kAudioDevice, audioDevice);
    self->m_process->Send(media::say::kFetch, address);
    self->m_unclaimed = g_timeout_add(kUnclaimedMs, OnUnclaimed, self);
    return ahead;
}

FilmAhead::~FilmAhead() {
    if (m_unclaimed) g_source_remove(m_unclaimed);
    Drop();
}

bool FilmAhead::Serves(const std::string& address, const std::string& audioDevice) const {
    return m_process && m_process->Running() && address == m_address && audioDevice == m_audioDevice;
}

std::unique_ptr<MediaProcess> FilmAhead::Take(std::vector<media::Message>* said) {
    if (m_process) m_process->Listen(nullptr, nullptr);
    *said = std::move(m_said);
    m_said.clear();
    return std::move(m_process);
}

// The message handler's message is only lent: a descriptor beside it is the
// receiver's, so it is taken over here and given on with the message.
void FilmAhead::Keep(const media::Message& message) {
    if (m_said.size() >= kMostKept) {
        if (message.fd >= 0) ::close(message.fd);
        Drop();
        return;
    }
    m_said.push_back(message);
}

void FilmAhead::Drop() {
    for (const media::Message& message : m_said) {
        if (message.fd >= 0) ::close(message.fd);
    }
    m_said.clear();
    m_process.reset();
}

gboolean FilmAhead::OnUnclaimed(gpointer data) {
    auto* self = static_cast<FilmAhead*>(data);
    self->m_unclaimed = 0;
    self->Drop();
    return G_SOURCE_REMOVE;
}

}  // namespace nilo::gtk

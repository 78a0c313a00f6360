// A film asked for before its player opens (a video link was just caught):
// its media process opens it and holds it at its first picture, and what the
// process says meanwhile is kept for the player that takes it, so that the
// player's own wait of the link is not spent waiting again for the server.
// A film nobody takes ends after a few seconds.
#pragma once

#include "platform/gtk/media/channel.h"
#include "platform/gtk/media_process.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

namespace nilo::gtk {

class FilmAhead {
public:
    // Null when no media process can be had.
    static std::unique_ptr<FilmAhead> Fetch(const std::string& address, const std::string& audioDevice);
    ~FilmAhead();
    FilmAhead(const FilmAhead&) = delete;
    FilmAhead& operator=(const FilmAhead&) = delete;

    // Still fetching or held, for this address played on this device.
    bool Serves(const std::string& address, const std::string& audioDevice) const;
    // The process, and what it said so far (descriptors included), in order.
    std::unique_ptr<MediaProcess> Take(std::vector<media::Message>* said);

private:
    FilmAhead() = default;
    void Keep(const media::Message& message);
    void Drop();
    static gboolean OnUnclaimed(gpointer self);

    std::string m_address;
    std::string m_audioDevice;
    std::unique_ptr<MediaProcess> m_process;
    std::vector<media::Message> m_said;
    guint m_unclaimed = 0;
};

}  // namespace nilo::gtk

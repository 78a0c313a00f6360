// The pictures the media process hands the kiosk: slots in one piece of
// shared memory, each holding one picture as BGRx rows. A slot is the
// kiosk's from the moment it is told of it until it releases it; a picture
// that finds no free slot (the kiosk is behind) is dropped, never written
// over one being shown.
#pragma once

#include "platform/gtk/media/channel.h"

#include <gst/gst.h>

#include <cstddef>
#include <mutex>

namespace nilo::media {

constexpr int kFrameSlots = 3;

class FrameStore {
public:
    explicit FrameStore(Channel& channel) : m_channel(channel) {}
    ~FrameStore();
    FrameStore(const FrameStore&) = delete;
    FrameStore& operator=(const FrameStore&) = delete;

    // A picture from the pipeline (on a streaming thread).
    void Put(GstSample* sample);
    // The kiosk shows slot of the memory numbered generation no more.
    void Release(int generation, int slot);

private:
    // Shared memory whose slots hold bytes each, told to the kiosk.
    bool Fit(size_t bytes);

    Channel& m_channel;
    std::mutex m_lock;
    int m_memory = -1;
    unsigned char* m_map = nullptr;
    size_t m_slotBytes = 0;
    int m_generation = 0;  // counts the memories made, so a late release finds no slot of a new one
    bool m_busy[kFrameSlots] = {};
};

}  // namespace nilo::media

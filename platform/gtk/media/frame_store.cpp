/*
 * Copies decoded pictures into shared memory and tells the kiosk over the channel which slot holds
 * each. Put has Fit make the slots large enough, fills a free one and marks it busy; Release frees
 * it again. One lock covers slots, mapping and generation, since pictures arrive on a streaming
 * thread.
 */
#include "platform/gtk/media/frame_store.h"

#include "platform/gtk/media/protocol.h"

#include <fcntl.h>
#include <gst/video/video.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace nilo::media {

FrameStore::~FrameStore() {
    if (m_map) ::munmap(m_map, m_slotBytes * kFrameSlots);
    if (m_memory >= 0) ::close(m_memory);
}

// Memory only grows: a smaller picture reuses the slots as they are. A larger one replaces the
// whole memory, so m_lock must be held.
bool FrameStore::Fit(size_t bytes) {
    if (bytes <= m_slotBytes) return true;
    if (m_map) ::munmap(m_map, m_slotBytes * kFrameSlots);
    if (m_memory >= 0) ::close(m_memory);
    m_map = nullptr;
    // Zeroed before anything can fail, so after a failure the next picture tries again.
    m_slotBytes = 0;
    m_memory = ::memfd_create("nilo-vod-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // Sealed at its size: the kiosk reads it without fear of its shrinking.
    if (m_memory < 0 || ::ftruncate(m_memory, off_t(bytes * kFrameSlots)) != 0 ||
        ::fcntl(m_memory, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) != 0)
        return false;
    void* map = ::mmap(nullptr, bytes * kFrameSlots, PROT_READ | PROT_WRITE, MAP_SHARED, m_memory, 0);
    if (map == MAP_FAILED) return false;
    m_map = static_cast<unsigned char*>(map);
    m_slotBytes = bytes;
    for (bool& busy : m_busy) busy = false;
    // A release still naming the old number is then ignored by Release, although its slot number
    // exists in the new memory too.
    ++m_generation;
    return m_channel.Send(say::kFrames,
                          std::to_string(m_generation) + " " + std::to_string(kFrameSlots) + " " + std::to_string(bytes),
                          m_memory);
}

void FrameStore::Put(GstSample* sample) {
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps)) return;
    const int width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
    if (width <= 0 || height <= 0) return;
    // Four bytes a BGRx pixel, rows packed: 1920x1080 gives a stride of 7680 and 8294400 bytes a
    // slot.
    const size_t stride = size_t(width) * 4;
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) return;

    std::lock_guard<std::mutex> lock(m_lock);
    int slot = -1;
    if (Fit(stride * size_t(height)))
        for (int i = 0; i < kFrameSlots && slot < 0; ++i)
            if (!m_busy[i]) slot = i;
    if (slot >= 0) {
        const auto* from = static_cast<const unsigned char*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        const size_t fromStride = size_t(GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0));
        unsigned char* to = m_map + size_t(slot) * m_slotBytes;
        // Row by row, because the source's stride may include padding that the slot's rows leave
        // out.
        for (int row = 0; row < height; ++row) std::memcpy(to + row * stride, from + row * fromStride, stride);
        m_busy[slot] = true;
        m_channel.Send(say::kFrame, std::to_string(slot) + " " + std::to_string(width) + " " +
                                        std::to_string(height) + " " + std::to_string(stride));
    }
    gst_video_frame_unmap(&frame);
}

void FrameStore::Release(int generation, int slot) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (generation == m_generation && slot >= 0 && slot < kFrameSlots) m_busy[slot] = false;
}

}  // namespace nilo::media

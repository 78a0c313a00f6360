// The film the media process plays: a playbin whose pictures go to the
// kiosk through shared memory and whose sound goes to the seat's device,
// told as the Windows control's play states. The kiosk drives it with the
// messages of say::, and it answers the same way.
#pragma once

#include "platform/gtk/media/channel.h"
#include "platform/gtk/media/frame_store.h"
#include "platform/gtk/media/subtitle_fetch.h"
#include "platform/gtk/media/subtitles.h"

#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nilo::media {

struct GstUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
template <typename T>
using GstPtr = std::unique_ptr<T, GstUnref>;

class Film {
public:
    explicit Film(Channel& channel);
    ~Film();
    Film(const Film&) = delete;
    Film& operator=(const Film&) = delete;

    // Whether the pipeline could be made; without one every film fails.
    bool Made() const { return bool(m_pipeline); }
    void Handle(const Message& message);

private:
    void Build();
    GstPtr<GstElement> MakeAudioSink(std::string* whyNot);
    void UseAudioDevice(const std::string& device);
    // Playing, or held paused at its first picture until Play.
    void Open(const std::string& uri, GstState target);
    void Play();
    void Pause();
    void Stop();
    void Seek(double seconds);
    void SetVolume(int volume);
    void ShowSubtitles(bool show);
    void NextAudioTrack();

    void Tell(int32_t state);
    void TellTime();
    void TellTracks();
    void TellSubtitle();
    void Fail(const char* detail);
    void FallBackToSilence(const std::string& why);
    void HandleMessage(GstMessage* message);
    void HandleError(GstMessage* message);
    void HandleBuffering(GstMessage* message);
    bool FromAudioSink(GstMessage* message) const;

    static gboolean OnBus(GstBus*, GstMessage* message, gpointer self);
    static gboolean OnTick(gpointer self);
    static GstFlowReturn OnText(GstElement* sink, gpointer self);

    Channel& m_channel;
    FrameStore m_frames;
    GstPtr<GstElement> m_pipeline;
    GstPtr<GstElement> m_audioSink;
    guint m_busWatch = 0;
    guint m_tick = 0;
    std::string m_audioDevice;
    bool m_silent = false;  // playing without sound
    std::string m_silentWhy;

    int32_t m_state = 0;
    GstState m_target = GST_STATE_NULL;
    bool m_failed = false;
    bool m_prerolled = false;
    bool m_live = false;
    bool m_buffering = false;
    bool m_seeking = false;
    bool m_ended = false;
    double m_pendingSeek = -1;  // asked for before the media could seek
    long m_seeksAsked = 0;      // the kiosk's count of the last seek it asked for
    int m_volume = 50;
    bool m_muted = false;
    unsigned m_ticks = 0;

    // Subtitles: a file beside the film when there is one, else the film's
    // own text track; the line shown is told to the kiosk as it changes.
    std::unique_ptr<SubtitleFetch> m_subtitleFetch;
    std::vector<Cue> m_cues;
    bool m_showSubtitles = true;
    std::string m_told;
    std::mutex m_trackLock;  // the film's own line comes on a streaming thread
    std::string m_trackLine;
    gint64 m_trackLineEnd = -1;  // running time it goes at, in ns
};

}  // namespace nilo::media

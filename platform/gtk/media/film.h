// The film the media process plays: a playbin whose pictures go to the
// kiosk through shared memory and whose sound goes to the seat's device,
// told as the Windows control's play states. The kiosk drives it with the
// messages of say::, and it answers the same way.
#pragma once

#include "platform/gtk/media/channel.h"
#include "platform/gtk/media/frame_store.h"
#include "platform/gtk/media/small_file_fetch.h"
#include "platform/gtk/media/subtitle_reader.h"
#include "platform/gtk/media/subtitles.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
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
    // The film asked for an address that is not the web's (from any thread);
    // failsFilm: the film fails for it, when it fails.
    void Refused(const std::string& uri, bool failsFilm = true);

private:
    void Build();
    GstPtr<GstElement> MakeAudioSink(std::string* whyNot);
    void UseAudioDevice(const std::string& device);
    // Playing, or held paused at its first picture until Play.
    void Open(const std::string& uri, GstState target);
    // The pipeline on one film's address, towards m_target.
    void OpenFilm(const std::string& uri);
    // Reference files (.asx and the like): read, then their films played in
    // order. mustLook: an answer that may turn out to be one.
    void ReadReference(const std::string& address, int depth, bool mustLook);
    void TakeReference(const std::string& address, const std::string& bytes, int depth, bool mustLook);
    void PlayEntry();
    bool Reading() const { return bool(m_referenceFetch); }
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
    void Fail(const char* why);
    const char* WhyFailed(const GError* error) const;
    bool EndedShort();
    void FallBackToSilence(const std::string& why);
    void HandleMessage(GstMessage* message);
    void HandleError(GstMessage* message);
    void HandleBuffering(GstMessage* message);
    void CheckRedirect(GstMessage* message);
    bool FromAudioSink(GstMessage* message) const;

    static gboolean OnBus(GstBus*, GstMessage* message, gpointer self);
    static void OnElementAdded(GstBin*, GstBin*, GstElement* element, gpointer self);
    static GstPadProbeReturn OnDecoderEvent(GstPad* pad, GstPadProbeInfo* info, gpointer self);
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
    double m_lastPosition = 0;  // the furthest place known, in seconds, for telling a cut film
    std::string m_address;      // the film's address playing now

    // A reference file's films, played one after the other.
    struct Entry {
        std::string address;
        bool reference = false;  // another reference file, read when its turn comes
        int depth = 0;
    };
    std::vector<Entry> m_entries;
    size_t m_entry = 0;
    std::unique_ptr<SmallFileFetch> m_referenceFetch;
    bool m_lookedForReference = false;
    // Set on streaming threads: why the film is failing.
    std::atomic<bool> m_refused{false};
    std::atomic<bool> m_tooLarge{false};
    std::mutex m_refusedLock;
    std::set<std::string> m_refusedAddresses;  // told already, this film
    long m_seeksAsked = 0;      // the kiosk's count of the last seek it asked for
    int m_volume = 50;
    bool m_muted = false;
    unsigned m_ticks = 0;

    // Subtitles: a file beside the film when there is one, else the film's
    // own text track; the line shown is told to the kiosk as it changes.
    std::unique_ptr<SubtitleReader> m_subtitleReader;
    std::vector<Cue> m_cues;
    bool m_showSubtitles = true;
    std::string m_told;
    std::mutex m_trackLock;  // the film's own line comes on a streaming thread
    std::string m_trackLine;
    gint64 m_trackLineEnd = -1;  // running time it goes at, in ns
};

}  // namespace nilo::media

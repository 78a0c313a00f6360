// What the kiosk's media player and its media process say to each other
// over their channel, one verb a message. Numbers are written in C's way
// ("%.17g" for seconds); play states are the Windows control's.
#pragma once

#include <cstdint>

namespace nilo::media {

// The play states the media process tells, numbered as the Windows
// control's.
namespace state {
constexpr int32_t kUndefined = 0;
constexpr int32_t kStopped = 1;
constexpr int32_t kPaused = 2;
constexpr int32_t kPlaying = 3;
constexpr int32_t kBuffering = 6;
constexpr int32_t kMediaEnded = 8;
constexpr int32_t kTransitioning = 9;
constexpr int32_t kReady = 10;
}  // namespace state

namespace say {

// The kiosk to the media process.
constexpr char kAudioDevice[] = "audio-device";  // the device to play on; empty: the system's
constexpr char kOpen[] = "open";                 // the film's address, http or https
constexpr char kFetch[] = "fetch";               // the same, held at its first picture until play
constexpr char kPlay[] = "play";
constexpr char kPause[] = "pause";
constexpr char kStop[] = "stop";
constexpr char kSeek[] = "seek";                 // seconds, then how many seeks were asked so far
constexpr char kVolume[] = "volume";             // 0 to 100
constexpr char kMute[] = "mute";                 // 1 or 0
constexpr char kShowSubtitles[] = "show-subtitles";  // 1 or 0
constexpr char kNextAudioTrack[] = "next-audio-track";
constexpr char kRelease[] = "release";           // memory number and slot of a picture no longer shown

// The media process to the kiosk.
constexpr char kReady[] = "ready";       // up, its plugins loaded: it may be given a film
constexpr char kState[] = "state";       // a play state of the Windows control
constexpr char kTime[] = "time";         // position and duration in seconds, and the seeks done
constexpr char kFailed[] = "failed";     // the film cannot play; why, when known
constexpr char kRefused[] = "refused";   // an address the film asked for that is not the web's
constexpr char kSilent[] = "silent";     // no sound can be played; why
constexpr char kTracks[] = "tracks";     // audio tracks, the one playing, subtitle tracks
constexpr char kSubtitle[] = "subtitle"; // the subtitle line to show now (lines by '\n'); empty: none
constexpr char kFrames[] = "frames";     // memory number, slots, bytes a slot; the shared memory beside
constexpr char kFrame[] = "frame";       // slot, width, height, stride of a picture to show

}  // namespace say

}  // namespace nilo::media

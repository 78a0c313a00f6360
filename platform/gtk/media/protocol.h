// What the kiosk's media player and its media process say to each other
// over their channel, one verb a message. Numbers are written in C's way
// ("%.17g" for seconds); play states are the Windows control's.
#pragma once

#include <cstdint>

namespace nilo::media {

// No film's pictures are wider or taller than this: the media process
// refuses larger ones before they are decoded (a few 16000-pixel pictures
// take gigabytes), and the kiosk takes none larger. 4096 holds every film a
// library serves (4K is 3840 or 4096 wide).
constexpr int kLargestPictureSide = 4096;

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
constexpr char kAlive[] = "alive";       // every second from its loop: it still answers
constexpr char kState[] = "state";       // a play state of the Windows control
constexpr char kTime[] = "time";         // position and duration in seconds, and the seeks done
constexpr char kFailed[] = "failed";     // the film cannot play; why, one word of why::
constexpr char kRefused[] = "refused";   // an address the film asked for that is not the web's
constexpr char kSilent[] = "silent";     // no sound can be played; why
constexpr char kTracks[] = "tracks";     // audio tracks, the one playing, subtitle tracks
constexpr char kSubtitle[] = "subtitle"; // the subtitle line to show now (lines by '\n'); empty: none
constexpr char kFrames[] = "frames";     // memory number, slots, bytes a slot; the shared memory beside
constexpr char kFrame[] = "frame";       // slot, width, height, stride of a picture to show
constexpr char kUnconfined[] = "unconfined"; // a kernel limit it plays without (an old kernel); why

}  // namespace say

// Why a film cannot play, as the media process tells it: a word the kiosk
// turns into its own short text, so that nothing a film server or a
// library's error chooses reaches the viewer.
namespace why {
constexpr char kNotWeb[] = "not-web";          // the film, or a piece of it, is not on the web
constexpr char kNotFound[] = "not-found";      // the server has no such film
constexpr char kUnreachable[] = "unreachable"; // the server cannot be reached or read from
constexpr char kUnplayable[] = "unplayable";   // damaged, or of a kind this seat cannot play
constexpr char kTooLarge[] = "too-large";      // its pictures are larger than a seat shows
constexpr char kCut[] = "cut";                 // it ended before its stated length
constexpr char kNoPlayer[] = "no-player";      // the seat's media parts are missing
}  // namespace why

}  // namespace nilo::media

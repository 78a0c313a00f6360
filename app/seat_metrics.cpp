/*
 * Keeps the seat's figures in memory and renders them as Prometheus text. The event methods change
 * the figures and then rewrite the whole file through Changed; SeatAddress only stores its values,
 * which go out with the next write. Start has to come before the events, since it clears the
 * figures and sets the file's name. Outages are measured in ticks of the seat's clock, while the
 * exported times are Unix seconds.
 */
#include "app/seat_metrics.h"

#include "common/event_log.h"
#include "platform/clock.h"
#include "platform/code_page.h"
#include "platform/files.h"

#include <string>

namespace nilo {

namespace {

// A label's value in the text format: backslash, double quote and line feed
// escaped, UTF-8.
std::string LabelValue(const std::u16string& text) {
    std::string out;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all above
    // 0x7F, so none can be taken for one of the three escaped characters.
    for (char c : ToUtf8(text)) {
        if (c == '\\') out += "\\\\";
        else if (c == '"') out += "\\\"";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

struct Metric {
    const char* name;
    const char* type;
    const char* help;
};

// Name, type and help are written as they are, without escaping, so a help text must hold no line
// feed or backslash. The sample comes without its line feed, which is added here.
void Add(std::string& text, const Metric& metric, const std::string& sample) {
    text += std::string("# HELP ") + metric.name + " " + metric.help + "\n";
    text += std::string("# TYPE ") + metric.name + " " + metric.type + "\n";
    text += sample + "\n";
}

void Add(std::string& text, const Metric& metric, uint64_t value) {
    Add(text, metric, std::string(metric.name) + " " + std::to_string(value));
}

}  // namespace

uint64_t UnixTime() {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // The two halves join into one count of 100 ns intervals since 1601.
    const uint64_t intervals = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 to 1970, in 100 ns
    // A clock set before 1970 gives 0 instead of wrapping to a huge number. 25,000,000 intervals
    // past the epoch give 2 seconds.
    return intervals > kEpochDifference ? (intervals - kEpochDifference) / 10000000ull : 0;
}

std::string MetricsText(const SeatFigures& f, uint64_t now, DWORD tick) {
    // The running outage is added to the ended ones here, so the counter grows between events too.
    // The difference is cut to 32 bits before it is widened, which keeps it right across a wrap of
    // the tick count: from 0xFFFFFF00 to 0x00000100 is 512 ms.
    const uint64_t outageMs = f.outageMs + (f.portalDown ? uint64_t(DWORD(tick - f.downSince)) : 0);
    std::string text;
    Add(text,
        {"nilo_vod_info", "gauge",
         "The kiosk's version, its portal server and the seat's network address; the value is always 1."},
        "nilo_vod_info{version=\"" + LabelValue(f.version) + "\",server=\"" + LabelValue(f.server) + "\",macaddr=\"" +
            LabelValue(f.macaddr) + "\",ipaddr=\"" + LabelValue(f.ipaddr) + "\"} 1");
    Add(text, {"nilo_vod_start_time_seconds", "gauge", "When the kiosk started, in seconds since the Unix epoch."},
        f.startTime);
    Add(text,
        {"nilo_vod_last_update_time_seconds", "gauge",
         "When the kiosk last wrote this file, in seconds since the Unix epoch."},
        now);
    Add(text, {"nilo_vod_portal_up", "gauge", "1 when the last opening of the portal loaded, 0 while it fails."},
        f.portalUp ? 1 : 0);
    Add(text,
        {"nilo_vod_portal_failures_total", "counter",
         "Times the portal failed to load, once per outage (retries during an outage are not counted)."},
        f.portalFailures);
    // Divided only after summing, so parts of a second add up over outages: 1500 ms and 700 ms
    // give 2, not 1.
    Add(text,
        {"nilo_vod_portal_outage_seconds_total", "counter",
         "Seconds the portal could not be loaded, the current outage included."},
        outageMs / 1000);
    Add(text, {"nilo_vod_videos_played_total", "counter", "Videos the player started."}, f.videosPlayed);
    Add(text, {"nilo_vod_video_failures_total", "counter", "Videos the player could not play."}, f.videoFailures);
    Add(text, {"nilo_vod_player_shown", "gauge", "1 while the player window is shown, 0 otherwise."},
        f.playerShown ? 1 : 0);
    Add(text,
        {"nilo_vod_page_process_restarts_total", "counter",
         "Times the browser's page process ended and the page was loaded again."},
        f.pageProcessRestarts);
    Add(text,
        {"nilo_vod_visitor_resets_total", "counter",
         "Times a visitor's session ended (a new identity, or the idle time) and the seat forgot the visitor."},
        f.visitorResets);
    Add(text, {"nilo_vod_refused_navigations_total", "counter", "Addresses the kiosk refused to open."},
        f.refusedNavigations);
    Add(text,
        {"nilo_vod_restart_pending", "gauge",
         "1 while the kiosk waits for nobody to be at the seat to start again with new settings or a new program."},
        f.restartPending ? 1 : 0);
    return text;
}

void SeatMetrics::Start(const std::u16string& metricsFile, const std::u16string& server) {
    m_strFile = metricsFile;
    m_figures = SeatFigures{};
    m_figures.version = NILO_VERSION;
    // Without a question mark find returns npos and substr keeps the whole text.
    m_figures.server = server.substr(0, server.find(u'?'));
    m_figures.startTime = UnixTime();
    m_bFailing = false;
}

void SeatMetrics::SeatAddress(const std::u16string& macaddr, const std::u16string& ipaddr) {
    m_figures.macaddr = macaddr;
    m_figures.ipaddr = ipaddr;
}

void SeatMetrics::PortalLoaded() {
    // Must come before portalDown is cleared, or the outage's length would be lost. A load with no
    // outage before it adds nothing.
    if (m_figures.portalDown) m_figures.outageMs += DWORD(m_clock.Now() - m_figures.downSince);
    m_figures.portalDown = false;
    m_figures.portalUp = true;
    Changed();
}

void SeatMetrics::PortalFailed() {
    // Only the first failure sets the start and counts. Failures at ticks 1000 and 4000 and a load
    // at 9000 make one failure and 8000 ms of outage.
    if (!m_figures.portalDown) {
        m_figures.portalDown = true;
        m_figures.downSince = m_clock.Now();
        ++m_figures.portalFailures;
    }
    m_figures.portalUp = false;
    Changed();
}

void SeatMetrics::VideoOpened() {
    ++m_figures.videosPlayed;
    // Set directly, not through PlayerShown, so that opening a film writes the file once.
    m_figures.playerShown = true;
    Changed();
}

void SeatMetrics::VideoFailed() {
    ++m_figures.videoFailures;
    Changed();
}

void SeatMetrics::PlayerShown(bool shown) {
    // A player reported hidden twice causes no second write.
    if (m_figures.playerShown == shown) return;
    m_figures.playerShown = shown;
    Changed();
}

void SeatMetrics::PageProcessRestarted() {
    ++m_figures.pageProcessRestarts;
    Changed();
}

void SeatMetrics::RestartPending() {
    m_figures.restartPending = true;
    Changed();
}

void SeatMetrics::VisitorReset() {
    ++m_figures.visitorResets;
    Changed();
}

void SeatMetrics::NavigationRefused() {
    ++m_figures.refusedNavigations;
    Changed();
}

void SeatMetrics::Write() {
    // With no file the figures are still kept up to date: the kiosk reads playerShown from them to
    // decide whether it may restart.
    if (m_strFile.empty()) return;
    const std::string text = MetricsText(m_figures, UnixTime(), m_clock.Now());
    // Beside the file, under a name the collector does not read (*.prom).
    const std::u16string temporary = m_strFile + u".writing";
    bool written = false;
    {
        // The inner block closes the file before the rename below, which could not move it while
        // it is held open exclusively.
        CFile file;
        if (file.Open(temporary, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive | CFile::typeBinary))
            written = file.Write(text.data(), text.size()) == text.size();
    }
    // After a failed or short write the rename is skipped, so the previous complete file stays in
    // place.
    written = written && MoveFileExW(temporary, m_strFile, MOVEFILE_REPLACE_EXISTING);
    if (!written) CFile::Remove(temporary);
    // Logs only the step from working to failing. Three failures, a success and another failure
    // give two lines.
    if (!written && !m_bFailing) WriteLog(u"[Metrics] CANNOT WRITE " + m_strFile, LogPriority::Error);
    m_bFailing = !written;
}

}  // namespace nilo

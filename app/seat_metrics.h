// What staff see of the seat from afar: its state, handed to the monitoring a
// library already runs as a metrics file in Prometheus's text format, which
// the node exporter's textfile collector serves (the Windows exporter's on
// Windows). The kiosk tells it what happens; it writes the whole file
// at every change, and again at every tick of TIMER_WRITE_METRICS. Nothing of
// a visitor is in it: no identity field, no address a visitor opened.
#pragma once
#include "app/seat_clock.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace nilo {

// The figures, as the file gives them.
struct SeatFigures {
    std::u16string version, server, macaddr, ipaddr;
    uint64_t startTime = 0;  // Unix time
    bool portalUp = false;
    uint64_t portalFailures = 0;
    uint64_t outageMs = 0;  // of the outages that ended
    bool portalDown = false;
    DWORD downSince = 0;    // the clock's reading when the current outage began
    uint64_t videosPlayed = 0, videoFailures = 0;
    bool playerShown = false;
    uint64_t pageProcessRestarts = 0, visitorResets = 0, refusedNavigations = 0;
    bool restartPending = false;  // the kiosk waits for the seat to be free to start again
};

// The file's text at Unix time now, the seat clock's reading tick.
std::string MetricsText(const SeatFigures& figures, uint64_t now, DWORD tick);

class SeatMetrics {
public:
    // Outages are timed on the seat's clock.
    explicit SeatMetrics(const SeatClock& clock) : m_clock(clock) {}

    // metricsFile empty: nothing is written. server is the portal's servlet;
    // only its address, without a query, is exported.
    void Start(const std::u16string& metricsFile, const std::u16string& server);
    bool Writes() const { return !m_strFile.empty(); }
    // The seat's network address, as the last portal address carried it.
    void SeatAddress(const std::u16string& macaddr, const std::u16string& ipaddr);

    void PortalLoaded();
    void PortalFailed();
    void VideoOpened();
    void VideoFailed();
    void PlayerShown(bool shown);
    void PageProcessRestarted();
    void VisitorReset();
    void NavigationRefused();
    void RestartPending();

    // Writes the file now: in a file beside it, renamed over it, so a
    // reader never sees half of it. A file that cannot be written is logged
    // once, until it can be again.
    void Write();
    const SeatFigures& Figures() const { return m_figures; }

private:
    void Changed() { Write(); }

    const SeatClock& m_clock;
    std::u16string m_strFile;
    SeatFigures m_figures;
    bool m_bFailing = false;
};

// Unix time now.
uint64_t UnixTime();

}  // namespace nilo

// The GStreamer media player control, hosted in a real GTK dialog, playing
// real WMV and WebM clips made by tools/make-sample-videos.sh from a
// loopback HTTP server with byte ranges, each film in a media process of its
// own. Calls go by dispatch id, as the program makes them.
#include "platform/control_contract.h"
#include "platform/gtk/gtk_peer.h"
#include "tests/gtk/loopback_server.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <functional>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace nilo::gtk {
namespace {

using namespace mediaplayer;
constexpr UINT kPlayerId = 100001;

constexpr int kClipSeconds = 4;
// Generous: a slow machine must not fail a test, and passing ones never wait.
constexpr unsigned kTimeoutMs = 20000;

std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Serves the files of one folder on 127.0.0.1 with byte ranges, as the
// portal's video server does.
class FileServer {
public:
    explicit FileServer(std::string folder) : m_folder(std::move(folder)) {}

    std::string Url(const std::string& name) const { return m_server.Url("/" + name); }
    // How many times the file was asked for.
    size_t Asked(const std::string& name) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return size_t(std::count(m_asked.begin(), m_asked.end(), "/" + name));
    }

private:
    std::string Answer(const std::string& request) {
        const std::string path = LoopbackServer::PathOf(request);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_asked.push_back(path);
        }
        const std::string name = path.empty() || path[0] != '/' ? std::string() : path.substr(1);
        std::ifstream file(m_folder + "/" + name, std::ios::binary);
        std::string body(std::istreambuf_iterator<char>(file), {});
        std::string head;
        if (name.empty() || name.find('/') != std::string::npos || !file) {
            head = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n";
            body.clear();
        } else {
            size_t from = 0;
            size_t range = request.find("Range: bytes=");
            if (range == std::string::npos) range = request.find("range: bytes=");
            if (range != std::string::npos) {
                from = std::min<size_t>(std::strtoull(request.c_str() + range + 13, nullptr, 10), body.size());
                head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) + "-" +
                       std::to_string(body.size() - 1) + "/" + std::to_string(body.size()) + "\r\n";
            } else {
                head = "HTTP/1.1 200 OK\r\n";
            }
            body.erase(0, from);
            head += "Content-Type: video/x-ms-wmv\r\nAccept-Ranges: bytes\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\n";
        }
        return head + "Connection: close\r\n\r\n" + body;
    }

    std::string m_folder;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_asked;
    // Last, so that it stops before what its handler uses goes.
    LoopbackServer m_server{[this](const std::string& request) { return Answer(request); }};
};

// The dialog hosting the player: records the keys and wheel turns that
// reach it, and the control's events.
class HostDialog : public CWnd {
public:
    std::vector<MSG> input;
    std::vector<PlayerEvent> events;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN || msg->message == WM_MOUSEWHEEL) {
            input.push_back(*msg);
            return TRUE;
        }
        return CWnd::PreTranslateMessage(msg);
    }
    BOOL OnPlayerEvent(UINT, const PlayerEvent& event) override {
        events.push_back(event);
        return TRUE;
    }
    size_t Count(DISPID dispid) const {
        return size_t(std::count_if(events.begin(), events.end(), [&](const PlayerEvent& e) { return e.dispid == dispid; }));
    }
};

// A widget by name inside root, or null.
GtkWidget* FindNamed(GtkWidget* root, const char* name) {
    if (!root) return nullptr;
    if (g_strcmp0(gtk_widget_get_name(root), name) == 0) return root;
    if (!GTK_IS_CONTAINER(root)) return nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(root));
    GtkWidget* found = nullptr;
    for (GList* c = children; c && !found; c = c->next) found = FindNamed(GTK_WIDGET(c->data), name);
    g_list_free(children);
    return found;
}

// The widget the film's pictures are shown in.
GtkWidget* FindVideo(GtkWidget* root) { return FindNamed(root, "nilo-player-picture"); }

// The media processes this process started, by process id.
std::vector<int> MediaProcesses() {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos || line.find("(nilo-vod-media)") == std::string::npos) continue;
        int parent = 0;
        char state = 0;
        std::sscanf(line.c_str() + close + 2, "%c %d", &state, &parent);
        if (parent == getpid() && state != 'Z') found.push_back(std::stoi(name));
    }
    return found;
}

GtkWidget* FullScreenWindow() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* w = windows; w && !found; w = w->next)
        if (g_strcmp0(gtk_widget_get_name(GTK_WIDGET(w->data)), "nilo-player-fullscreen") == 0) found = GTK_WIDGET(w->data);
    g_list_free(windows);
    return found;
}

// A row of a widget as the screen shows it, one pixel high, from its left
// edge; null when the widget is not on the screen.
GdkPixbuf* ScreenRow(GtkWidget* widget, int y) {
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window || !gtk_widget_get_mapped(widget)) return nullptr;
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    if (gtk_widget_get_has_window(widget)) a.x = a.y = 0;
    int x = 0, top = 0;
    gdk_window_get_origin(window, &x, &top);
    return gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x + a.x, top + a.y + y, a.width, 1);
}

bool Lit(const guchar* pixel) { return pixel[0] + pixel[1] + pixel[2] > 120; }

// The share of points across the middle of a widget's upper third that are
// not black: the test pattern's bars are lit.
double LitShare(GtkWidget* widget) {
    GdkPixbuf* row = ScreenRow(widget, gtk_widget_get_allocated_height(widget) / 3);
    if (!row) return 0;
    const int width = gdk_pixbuf_get_width(row), step = gdk_pixbuf_get_n_channels(row);
    int lit = 0, points = 0;
    for (int i = width / 8; i < width * 7 / 8; i += 8, ++points) lit += Lit(gdk_pixbuf_get_pixels(row) + i * step);
    g_object_unref(row);
    return points ? double(lit) / points : 0;
}

// Whether the picture reaches the widget's left edge, in its upper third.
bool LitAtLeftEdge(GtkWidget* widget) {
    GdkPixbuf* row = ScreenRow(widget, gtk_widget_get_allocated_height(widget) / 3);
    if (!row) return false;
    bool lit = Lit(gdk_pixbuf_get_pixels(row) + 3 * gdk_pixbuf_get_n_channels(row));
    g_object_unref(row);
    return lit;
}

std::string LabelText(GtkWidget* label) { return label ? gtk_label_get_text(GTK_LABEL(label)) : ""; }

class MediaPlayerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_display = gtk_init_check(nullptr, nullptr);
        char pattern[] = "/tmp/nilo-player-XXXXXX";
        if (const char* made = mkdtemp(pattern)) s_folder = made;
        std::string command = "SAMPLE_SECONDS=" + std::to_string(kClipSeconds) + " '" NILO_SAMPLE_SCRIPT "' '" +
                              s_folder + "' >/dev/null";
        // And a WebM clip, the other kind of stream the portal serves.
        command += " && gst-launch-1.0 -q videotestsrc num-buffers=" + std::to_string(kClipSeconds * 25) +
                   " ! video/x-raw,width=320,height=240,framerate=25/1 ! timeoverlay ! videoconvert ! vp8enc"
                   " keyframe-max-dist=25 ! webmmux name=mux ! filesink location='" + s_folder +
                   "/sample.webm' audiotestsrc num-buffers=" + std::to_string(kClipSeconds * 100) +
                   " samplesperbuffer=441 ! audioconvert ! vorbisenc ! mux.";
        // A film with a subtitle track of its own.
        std::ofstream(s_folder + "/track.srt") << "1\n00:00:00,300 --> 00:00:03,500\ntrack line\n";
        command += " && gst-launch-1.0 -q filesrc location='" + s_folder + "/track.srt' ! subparse ! mux. videotestsrc"
                   " num-buffers=" + std::to_string(kClipSeconds * 25) + " ! video/x-raw,width=320,height=240,"
                   "framerate=25/1 ! videoconvert ! vp8enc ! matroskamux name=mux ! filesink location='" + s_folder +
                   "/tracked.mkv'";
        s_clipsMade = !s_folder.empty() && std::system(command.c_str()) == 0;
        if (s_clipsMade) {
            // A film with a SAMI file beside it, in CP949 as Korean films' come.
            std::filesystem::copy_file(s_folder + "/sample-ball.wmv", s_folder + "/subtitled.wmv");
            gsize written = 0;
            const std::string sami = "<SAMI><BODY><SYNC Start=300><P Class=ENCC>English line<SYNC Start=300>"
                                     "<P Class=KRCC>한글 자막<SYNC Start=3500><P Class=KRCC>&nbsp;</BODY></SAMI>";
            gchar* korean = g_convert(sami.data(), gssize(sami.size()), "CP949", "UTF-8", nullptr, &written, nullptr);
            std::ofstream(s_folder + "/subtitled.smi", std::ios::binary).write(korean, std::streamsize(written));
            g_free(korean);
            std::ofstream(s_folder + "/garbage.wmv") << std::string(40000, 'x');
            s_server = std::make_unique<FileServer>(s_folder);
        }
    }
    static void TearDownTestSuite() {
        s_server.reset();
        std::error_code ec;
        if (!s_folder.empty()) std::filesystem::remove_all(s_folder, ec);
    }

    void SetUp() override {
        if (!s_display) GTEST_SKIP() << "no display; run under Xvfb";
        ASSERT_TRUE(s_clipsMade) << "tools/make-sample-videos.sh failed";
        ASSERT_TRUE(m_host.CreateWindowOfKind(WindowKind::Dialog, WS_POPUP | WS_CAPTION, RECT{0, 0, 640, 480},
                                              nullptr, 0, u"t"));
        m_host.ShowWindow(SW_SHOW);
        ASSERT_TRUE(m_player.CreateControl(ClassId(), u"", 0, RECT{0, 0, 640, 480}, &m_host, kPlayerId));
        m_player.ShowWindow(SW_SHOW);
        m_control = m_player.GetControlDispatch();
        ASSERT_TRUE(m_control);
    }

    static std::string FileUrl(const std::string& name) { return "file://" + s_folder + "/" + name; }
    static std::string Url(const std::string& name) { return s_server->Url(name); }
    static std::string Clip() { return Url("sample-ball.wmv"); }

    GtkWidget* Root() {
        auto* peer = dynamic_cast<GtkPeer*>(m_player.GetSafeHwnd());
        return peer ? peer->Widget() : nullptr;
    }

    static Variant Get(IDispatch* object, DISPID dispid, HRESULT* hr = nullptr) {
        Variant v;
        HRESULT r = InvokeDispatch(object, dispid, DISPATCH_PROPERTYGET, VT_VARIANT, &v);
        if (hr) *hr = r;
        return v;
    }
    static HRESULT Put(IDispatch* object, DISPID dispid, Variant value) {
        return InvokeDispatch(object, dispid, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, {std::move(value)});
    }
    static HRESULT Call(IDispatch* object, DISPID dispid) {
        return InvokeDispatch(object, dispid, DISPATCH_METHOD, VT_EMPTY, nullptr);
    }
    std::shared_ptr<IDispatch> Sub(DISPID dispid) {
        Variant v = Get(m_control.get(), dispid);
        EXPECT_EQ(v.vt, VT_DISPATCH);
        return v.pdispVal;
    }

    void Open(const std::string& url) { ASSERT_EQ(Put(m_control.get(), DISPID_URL, Variant::Str(U16(url))), S_OK); }
    int32_t State() { return Get(m_control.get(), DISPID_PLAYSTATE).lVal; }
    double Position() { return Get(Sub(DISPID_CONTROLS).get(), DISPID_CURRENTPOSITION).dblVal; }
    double Duration() { return Get(Sub(DISPID_CURRENTMEDIA).get(), DISPID_DURATION).dblVal; }
    bool WaitState(int32_t state) {
        return WaitUntil([&] { return State() == state; }, kTimeoutMs);
    }
    void PlayClip() {
        Open(Clip());
        ASSERT_TRUE(WaitState(wmppsPlaying)) << "state " << State();
    }

    static bool s_display;
    static bool s_clipsMade;
    static std::string s_folder;
    static std::unique_ptr<FileServer> s_server;

    HostDialog m_host;
    CWnd m_player;
    std::shared_ptr<IDispatch> m_control;
};

bool MediaPlayerTest::s_display = false;
bool MediaPlayerTest::s_clipsMade = false;
std::string MediaPlayerTest::s_folder;
std::unique_ptr<FileServer> MediaPlayerTest::s_server;

TEST_F(MediaPlayerTest, PlaysPausesAndResumesAFilm) {
    EXPECT_EQ(State(), wmppsUndefined);
    PlayClip();
    EXPECT_EQ(Get(m_control.get(), DISPID_URL).bstrVal, U16(Clip()));
    ASSERT_TRUE(WaitUntil([&] { return Position() > 0.3; }, kTimeoutMs));

    auto controls = Sub(DISPID_CONTROLS);
    ASSERT_EQ(Call(controls.get(), DISPID_PAUSE), S_OK);
    ASSERT_TRUE(WaitState(wmppsPaused));
    // A paused picture stands still.
    const double paused = Position();
    WaitUntil([] { return false; }, 300);
    EXPECT_NEAR(Position(), paused, 0.05);

    ASSERT_EQ(Call(controls.get(), DISPID_PLAY), S_OK);
    ASSERT_TRUE(WaitState(wmppsPlaying));
    EXPECT_TRUE(WaitUntil([&] { return Position() > paused + 0.3; }, kTimeoutMs));
}

TEST_F(MediaPlayerTest, ShowsThePictureInTheControlAndBlackWithoutMedia) {
    Open(Url("sample-smpte.wmv"));
    ASSERT_TRUE(WaitState(wmppsPlaying));
    EXPECT_TRUE(WaitUntil([&] { return LitShare(Root()) > 0.8; }, kTimeoutMs)) << LitShare(Root());
    // The control is wider than the clip: kept in shape, it has black bars
    // at the sides; stretched, it fills the width.
    for (bool stretch : {true, false, true}) {
        ASSERT_EQ(Put(m_control.get(), DISPID_STRETCHTOFIT, Variant::Bool(stretch)), S_OK);
        EXPECT_TRUE(WaitUntil([&] { return LitAtLeftEdge(Root()) == stretch; }, kTimeoutMs)) << stretch;
    }
    ASSERT_EQ(Call(m_control.get(), DISPID_CLOSE), S_OK);
    EXPECT_TRUE(WaitUntil([&] { return LitShare(Root()) == 0; }, kTimeoutMs)) << LitShare(Root());
}

TEST_F(MediaPlayerTest, KnowsTheClipLengthAndShowsItInTheTransportBar) {
    ASSERT_EQ(Put(m_control.get(), DISPID_UIMODE, Variant::Str(u"full")), S_OK);
    PlayClip();
    ASSERT_TRUE(WaitUntil([&] { return Duration() > 0; }, kTimeoutMs));
    EXPECT_NEAR(Duration(), kClipSeconds, 0.3);
    GtkWidget* time = FindNamed(Root(), "nilo-player-time");
    EXPECT_TRUE(WaitUntil([&] { return LabelText(time).find("/ 00:04") != std::string::npos; }, kTimeoutMs))
        << LabelText(time);
}

TEST_F(MediaPlayerTest, SeeksWhereAskedAndPlaysOnFromThere) {
    const std::string sources[] = {Clip(), Url("sample.webm")};
    for (const auto& source : sources) {
        SCOPED_TRACE(source);
        Open(source);
        ASSERT_TRUE(WaitState(wmppsPlaying)) << "state " << State();
        auto controls = Sub(DISPID_CONTROLS);
        ASSERT_TRUE(WaitUntil([&] { return Position() >= 2.5; }, kTimeoutMs));
        ASSERT_EQ(Call(controls.get(), DISPID_PAUSE), S_OK);
        ASSERT_TRUE(WaitState(wmppsPaused));

        ASSERT_EQ(Put(controls.get(), DISPID_CURRENTPOSITION, Variant::R8(0.5)), S_OK);
        EXPECT_NEAR(Position(), 0.5, 0.2);
        // A position before the start means the start.
        ASSERT_EQ(Put(controls.get(), DISPID_CURRENTPOSITION, Variant::R8(-5)), S_OK);
        EXPECT_NEAR(Position(), 0.0, 0.2);

        ASSERT_EQ(Call(controls.get(), DISPID_PLAY), S_OK);
        // Had the seeks not happened, playback would go on from past 2.5.
        ASSERT_TRUE(WaitUntil([&] { return Position() >= 0.2; }, kTimeoutMs));
        EXPECT_LT(Position(), 2.4);
        EXPECT_TRUE(WaitState(wmppsPlaying));
    }
}

// The files a process holds open: what /proc says each descriptor is.
std::vector<std::string> OpenFiles(int process) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(process) + "/fd", ec)) {
        auto target = std::filesystem::read_symlink(fd.path(), ec);
        if (!ec) files.push_back(target.string());
    }
    return files;
}

// Neither the kiosk nor the film's process writes any of the film to disk.
TEST_F(MediaPlayerTest, StreamsOverHttpWithoutACopyOnDisk) {
    const std::string cache = g_get_user_cache_dir(), temp = g_get_tmp_dir();
    const std::vector<std::string> inherited = OpenFiles(getpid());
    for (const char* name : {"sample-ball.wmv", "sample.webm"}) {
        SCOPED_TRACE(name);
        Open(Url(name));
        ASSERT_TRUE(WaitState(wmppsPlaying)) << "state " << State();
        ASSERT_EQ(Put(Sub(DISPID_CONTROLS).get(), DISPID_CURRENTPOSITION, Variant::R8(3.0)), S_OK);
        ASSERT_TRUE(WaitUntil([&] { return Position() >= 3.0 && State() == wmppsPlaying; }, kTimeoutMs));
        std::vector<std::string> files = OpenFiles(getpid());
        const std::vector<int> media = MediaProcesses();
        ASSERT_FALSE(media.empty()) << "the film plays in a process of its own";
        for (int process : media) {
            const auto more = OpenFiles(process);
            files.insert(files.end(), more.begin(), more.end());
        }
        for (const auto& file : files) {
            if (std::find(inherited.begin(), inherited.end(), file) != inherited.end()) continue;
            SCOPED_TRACE(file);
            const bool pictures = file.find("/memfd:nilo-vod-frames") == 0;
            EXPECT_TRUE(pictures || file.find(" (deleted)") == std::string::npos);
            EXPECT_NE(file.compare(0, s_folder.size(), s_folder), 0) << "the film is read from the server only";
            EXPECT_NE(file.compare(0, cache.size(), cache), 0);
            EXPECT_NE(file.compare(0, temp.size() + 1, temp + "/"), 0);
        }
        ASSERT_EQ(Call(m_control.get(), DISPID_CLOSE), S_OK);
    }
}

TEST_F(MediaPlayerTest, TakesNoDropsInAWindowOrFullScreen) {
    PlayClip();
    std::function<void(GtkWidget*)> check = [&](GtkWidget* widget) {
        EXPECT_EQ(gtk_drag_dest_get_target_list(widget), nullptr) << G_OBJECT_TYPE_NAME(widget);
        if (!GTK_IS_CONTAINER(widget)) return;
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next) check(GTK_WIDGET(c->data));
        g_list_free(children);
    };
    ASSERT_EQ(Put(m_control.get(), DISPID_FULLSCREEN, Variant::Bool(true)), S_OK);
    GList* windows = gtk_window_list_toplevels();
    EXPECT_GE(g_list_length(windows), 2u) << "the player's window and its full-screen window";
    for (GList* it = windows; it; it = it->next) check(GTK_WIDGET(it->data));
    g_list_free(windows);
}

TEST_F(MediaPlayerTest, EndsAndPlaysAgainFromTheStart) {
    PlayClip();
    ASSERT_TRUE(WaitState(wmppsMediaEnded)) << "state " << State();
    ASSERT_EQ(Call(Sub(DISPID_CONTROLS).get(), DISPID_PLAY), S_OK);
    ASSERT_TRUE(WaitState(wmppsPlaying));
    EXPECT_LT(Position(), 2.0);
}

TEST_F(MediaPlayerTest, VolumeIsKeptWithinRangeBeforeAndDuringPlayback) {
    auto settings = Sub(DISPID_SETTINGS);
    struct Case {
        Variant given;
        int32_t kept;
    };
    const Case cases[] = {{Variant::I4(30), 30}, {Variant::I4(-10), 0},  {Variant::I4(250), 100},
                          {Variant::I4(0), 0},   {Variant::R8(42.6), 43}, {Variant::I4(100), 100}};
    for (const auto& c : cases) {
        ASSERT_EQ(Put(settings.get(), DISPID_VOLUME, c.given), S_OK);
        Variant v = Get(settings.get(), DISPID_VOLUME);
        EXPECT_EQ(v.vt, VT_I4);
        EXPECT_EQ(v.lVal, c.kept);
    }
    ASSERT_EQ(Put(settings.get(), DISPID_VOLUME, Variant::I4(35)), S_OK);
    PlayClip();
    EXPECT_EQ(Get(settings.get(), DISPID_VOLUME).lVal, 35);
    ASSERT_EQ(Put(settings.get(), DISPID_VOLUME, Variant::I4(70)), S_OK);
    EXPECT_EQ(Get(settings.get(), DISPID_VOLUME).lVal, 70);
    EXPECT_EQ(Put(settings.get(), DISPID_VOLUME, Variant::Str(u"loud")), DISP_E_TYPEMISMATCH);
}

// The player's own clock and the program ask for the position while a film
// opens; the pipeline changes state meanwhile on a thread that may wait for
// this loop (gtksink). Asked then, the pipeline's lock would be waited for
// for good: the answers come from what the player last knew instead, and a
// seek or volume asked meanwhile is carried out after.
TEST_F(MediaPlayerTest, AskedWhileAFilmOpensThePlayerNeverStalls) {
    auto controls = Sub(DISPID_CONTROLS);
    auto settings = Sub(DISPID_SETTINGS);
    struct Asker {
        decltype(this) test;
        IDispatch* controls;
        IDispatch* settings;
        int asked = 0;
    } asker{this, controls.get(), settings.get()};
    struct Asking {  // ends however the test ends: it reaches the asker on this stack
        guint source;
        ~Asking() {
            if (source) g_source_remove(source);
        }
    } asking{g_timeout_add(1, +[](gpointer data) -> gboolean {
        auto* a = static_cast<Asker*>(data);
        Get(a->controls, DISPID_CURRENTPOSITION);
        Get(a->test->Sub(DISPID_CURRENTMEDIA).get(), DISPID_DURATION);
        Put(a->settings, DISPID_VOLUME, Variant::I4(20 + a->asked % 50));
        ++a->asked;
        return G_SOURCE_CONTINUE;
    }, &asker)};
    const std::string films[] = {Url("sample-smpte.wmv"), Clip(), Url("sample.webm")};
    for (int round = 0; round < 3; ++round) {
        for (const auto& film : films) {
            SCOPED_TRACE(film);
            Open(film);
            ASSERT_TRUE(WaitState(wmppsPlaying)) << "state " << State();
        }
    }
    g_source_remove(std::exchange(asking.source, 0u));
    EXPECT_GT(asker.asked, 100);
    // A seek and a volume asked as a film starts land.
    Open(Clip());
    ASSERT_EQ(Put(controls.get(), DISPID_CURRENTPOSITION, Variant::R8(2.0)), S_OK);
    ASSERT_EQ(Put(settings.get(), DISPID_VOLUME, Variant::I4(64)), S_OK);
    ASSERT_TRUE(WaitState(wmppsPlaying));
    EXPECT_TRUE(WaitUntil([&] { return Position() >= 2.0; }, kTimeoutMs)) << Position();
    EXPECT_EQ(Get(settings.get(), DISPID_VOLUME).lVal, 64);
}

// A media process slow to read (a busy seat) has what it is told held, and
// loses no film: a burst of volume steps and a seek asked while it reads
// nothing land as the last of each once it reads again.
TEST_F(MediaPlayerTest, AProcessSlowToReadLosesNoFilm) {
    PlayClip();
    auto controls = Sub(DISPID_CONTROLS);
    auto settings = Sub(DISPID_SETTINGS);
    const std::vector<int> processes = MediaProcesses();
    ASSERT_FALSE(processes.empty());
    for (int process : processes) ::kill(process, SIGSTOP);
    // Far more than the socket between them holds.
    for (int i = 0; i < 5000; ++i) Put(settings.get(), DISPID_VOLUME, Variant::I4(i % 100));
    const HRESULT seek = Put(controls.get(), DISPID_CURRENTPOSITION, Variant::R8(2.0));
    for (int process : processes) ::kill(process, SIGCONT);
    EXPECT_EQ(seek, S_OK);
    EXPECT_TRUE(WaitUntil([&] { return Position() >= 2.0; }, kTimeoutMs)) << Position();
    EXPECT_EQ(State(), wmppsPlaying);
    EXPECT_EQ(m_host.Count(DISPID_MEDIAERROR), 0u);
    EXPECT_EQ(Get(settings.get(), DISPID_VOLUME).lVal, 99);
}

TEST_F(MediaPlayerTest, CloseReleasesTheMediaAndLaterCallsAreHarmless) {
    PlayClip();
    ASSERT_EQ(Call(m_control.get(), DISPID_CLOSE), S_OK);
    const int32_t closed = State();
    EXPECT_TRUE(closed == wmppsStopped || closed == wmppsReady) << closed;
    EXPECT_EQ(Get(m_control.get(), DISPID_URL).bstrVal, u"");

    auto controls = Sub(DISPID_CONTROLS);
    EXPECT_EQ(Call(controls.get(), DISPID_PLAY), S_OK);
    EXPECT_EQ(Call(controls.get(), DISPID_PAUSE), S_OK);
    EXPECT_EQ(Put(controls.get(), DISPID_CURRENTPOSITION, Variant::R8(2)), S_OK);
    EXPECT_EQ(Position(), 0.0);
    EXPECT_EQ(Duration(), 0.0);
    EXPECT_EQ(Put(m_control.get(), DISPID_FULLSCREEN, Variant::Bool(true)), S_OK);
    EXPECT_EQ(Get(m_control.get(), DISPID_FULLSCREEN).boolVal, VARIANT_FALSE);
    EXPECT_EQ(Call(m_control.get(), DISPID_CLOSE), S_OK);
    EXPECT_EQ(State(), closed);

    // The same control opens the next video.
    PlayClip();
}

TEST_F(MediaPlayerTest, UnplayableAddressesShowTheReasonAndEndReady) {
    const std::string addresses[] = {
        "http://127.0.0.1:9/",
        Url("garbage.wmv"),
        Url("no-such-clip.wmv"),
        FileUrl("sample-ball.wmv"),
    };
    GtkWidget* error = FindNamed(Root(), "nilo-player-error");
    ASSERT_TRUE(error);
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        Open(address);
        ASSERT_TRUE(WaitState(wmppsReady)) << "state " << State();
        EXPECT_TRUE(gtk_widget_get_visible(error));
        EXPECT_NE(LabelText(error).find("This video cannot be played"), std::string::npos) << LabelText(error);
    }
    // A good address afterwards plays, and the message goes.
    PlayClip();
    EXPECT_FALSE(gtk_widget_get_visible(error));
}

TEST_F(MediaPlayerTest, PlaysOverHttpToTheEnd) {
    Open(Url("sample-smpte.wmv"));
    ASSERT_TRUE(WaitState(wmppsPlaying)) << "state " << State();
    ASSERT_TRUE(WaitUntil([&] { return Duration() > 0; }, kTimeoutMs));
    EXPECT_NEAR(Duration(), kClipSeconds, 0.3);
    EXPECT_TRUE(WaitState(wmppsMediaEnded)) << "state " << State();
}

TEST_F(MediaPlayerTest, FullScreenCoversTheMonitorKeepsPlayingAndPassesInputOn) {
    Open(Url("sample-smpte.wmv"));
    ASSERT_TRUE(WaitState(wmppsPlaying));
    GtkWidget* root = Root();
    ASSERT_EQ(FindVideo(FullScreenWindow()), nullptr);
    ASSERT_TRUE(FindVideo(root));

    ASSERT_EQ(Put(m_control.get(), DISPID_FULLSCREEN, Variant::Bool(true)), S_OK);
    Variant on = Get(m_control.get(), DISPID_FULLSCREEN);
    EXPECT_EQ(on.vt, VT_BOOL);
    EXPECT_EQ(on.boolVal, VARIANT_TRUE);
    GtkWidget* window = FullScreenWindow();
    ASSERT_TRUE(window);
    GdkRectangle monitor;
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    gdk_monitor_get_geometry(primary ? primary : gdk_display_get_monitor(display, 0), &monitor);
    auto covers = [&] {
        GdkWindow* w = gtk_widget_get_window(window);
        if (!w || !gtk_widget_get_mapped(window)) return false;
        int x = -1, y = -1;
        gdk_window_get_origin(w, &x, &y);
        return x == monitor.x && y == monitor.y && gtk_widget_get_allocated_width(window) == monitor.width &&
               gtk_widget_get_allocated_height(window) == monitor.height;
    };
    EXPECT_TRUE(WaitUntil(covers, kTimeoutMs));
    EXPECT_TRUE(FindVideo(window));
    EXPECT_TRUE(WaitUntil([&] { return LitShare(window) > 0.8; }, kTimeoutMs)) << LitShare(window);
    EXPECT_EQ(FindVideo(root), nullptr);
    const double before = Position();
    EXPECT_TRUE(WaitUntil([&] { return Position() > before + 0.3; }, kTimeoutMs));
    EXPECT_EQ(State(), wmppsPlaying);

    // Keys and the wheel in the full-screen window reach the program.
    GdkEvent* key = gdk_event_new(GDK_KEY_PRESS);
    key->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    key->key.keyval = GDK_KEY_Up;
    EXPECT_TRUE(gtk_widget_event(window, key));
    gdk_event_free(key);
    GdkEvent* wheel = gdk_event_new(GDK_SCROLL);
    wheel->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(window)));
    wheel->scroll.direction = GDK_SCROLL_DOWN;
    EXPECT_TRUE(gtk_widget_event(window, wheel));
    gdk_event_free(wheel);
    ASSERT_EQ(m_host.input.size(), 2u);
    EXPECT_EQ(m_host.input[0].message, WM_KEYDOWN);
    EXPECT_EQ(m_host.input[0].wParam, VK_UP);
    EXPECT_EQ(m_host.input[1].message, WM_MOUSEWHEEL);
    EXPECT_LT(short(HIWORD(m_host.input[1].wParam)), 0);

    ASSERT_EQ(Put(m_control.get(), DISPID_FULLSCREEN, Variant::Bool(false)), S_OK);
    EXPECT_EQ(Get(m_control.get(), DISPID_FULLSCREEN).boolVal, VARIANT_FALSE);
    EXPECT_EQ(FullScreenWindow(), nullptr);
    EXPECT_TRUE(FindVideo(root));
    EXPECT_EQ(State(), wmppsPlaying);

    // A player window that is hidden takes its full-screen video with it.
    ASSERT_EQ(Put(m_control.get(), DISPID_FULLSCREEN, Variant::Bool(true)), S_OK);
    ASSERT_TRUE(FullScreenWindow());
    m_host.ShowWindow(SW_HIDE);
    EXPECT_TRUE(WaitUntil([] { return FullScreenWindow() == nullptr; }, kTimeoutMs));
    EXPECT_EQ(Get(m_control.get(), DISPID_FULLSCREEN).boolVal, VARIANT_FALSE);
}

// Only the web's addresses are opened, the film's own and every one it asks
// for; any other is refused before it is opened, told to the kiosk, and the
// film cannot be played.
TEST_F(MediaPlayerTest, FilmsAndTheirPiecesComeFromTheWebOnly) {
    std::ofstream(s_folder + "/local.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXTINF:4.0,\n"
                                            << FileUrl("sample-ball.wmv") << "\n#EXT-X-ENDLIST\n";
    const struct {
        std::string film, refused;
    } cases[] = {
        {FileUrl("sample-ball.wmv"), FileUrl("sample-ball.wmv")},
        {"data:video/x-ms-wmv;base64,AAAA", "data:video/x-ms-wmv;base64,AAAA"},
        {Url("local.m3u8"), FileUrl("sample-ball.wmv")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.film);
        m_host.events.clear();
        Open(c.film);
        ASSERT_TRUE(WaitState(wmppsReady)) << "state " << State();
        ASSERT_TRUE(WaitUntil([&] { return m_host.Count(DISPID_ADDRESSREFUSED) > 0; }, kTimeoutMs));
        for (const auto& event : m_host.events) {
            if (event.dispid == DISPID_ADDRESSREFUSED) {
                EXPECT_EQ(event.text, U16(c.refused));
            }
        }
        EXPECT_EQ(m_host.Count(DISPID_MEDIAERROR), 1u);
        EXPECT_EQ(LitShare(Root()), 0) << "nothing of it shown";
    }
    // A film after them plays.
    PlayClip();
}

// Whatever happens to a film's process (a demuxer's crash, a kill), the
// kiosk only loses that film: the player says it cannot play it and the
// next film plays, in a new process.
TEST_F(MediaPlayerTest, AFilmsProcessThatDiesIsOnlyAFilmLost) {
    for (int signal : {SIGSEGV, SIGKILL, SIGABRT}) {
        SCOPED_TRACE(signal);
        m_host.events.clear();
        PlayClip();
        const std::vector<int> media = MediaProcesses();
        ASSERT_FALSE(media.empty());
        for (int process : media) ::kill(process, signal);
        ASSERT_TRUE(WaitState(wmppsReady)) << "state " << State();
        EXPECT_EQ(m_host.Count(DISPID_MEDIAERROR), 1u);
        GtkWidget* error = FindNamed(Root(), "nilo-player-error");
        EXPECT_NE(LabelText(error).find("This video cannot be played"), std::string::npos);
    }
    Open(Url("sample-smpte.wmv"));
    ASSERT_TRUE(WaitState(wmppsPlaying));
    EXPECT_TRUE(WaitUntil([&] { return LitShare(Root()) > 0.8; }, kTimeoutMs));
}

// A caught link's film is fetched while the player's window is on its way,
// held at its first picture: the player given that address plays it from
// that fetch, the server asked no more than for a film opened the ordinary
// way; a fetch nobody takes ends; links fired faster than a player opens
// are not each fetched, and the player given another address plays that.
TEST_F(MediaPlayerTest, AFilmFetchedAheadIsPlayedFromThatFetch) {
    const std::string film = "sample-smpte.wmv";
    const size_t before = s_server->Asked(film);
    Open(Url(film));
    ASSERT_TRUE(WaitState(wmppsPlaying));
    ASSERT_EQ(Call(m_control.get(), DISPID_CLOSE), S_OK);
    const size_t ordinary = s_server->Asked(film) - before;

    const int32_t closed = State();
    const size_t heard = m_host.events.size();
    FetchVideoAhead(U16(Url(film)));
    ASSERT_TRUE(WaitUntil([&] { return s_server->Asked(film) > before + ordinary; }, kTimeoutMs))
        << "fetched before the player is given it";
    WaitUntil([] { return false; }, 300);
    EXPECT_EQ(State(), closed) << "held, not played, until the player is given it";
    EXPECT_EQ(m_host.events.size(), heard) << "nothing of the held film is told";

    Open(Url(film));
    ASSERT_TRUE(WaitState(wmppsPlaying)) << "state " << State();
    EXPECT_TRUE(WaitUntil([&] { return LitShare(Root()) > 0.8; }, kTimeoutMs));
    EXPECT_TRUE(WaitUntil([&] { return Position() > 0.5; }, kTimeoutMs)) << "the held film plays on";
    EXPECT_EQ(s_server->Asked(film) - before, 2 * ordinary) << "played from the fetch ahead";
    ASSERT_EQ(Call(m_control.get(), DISPID_CLOSE), S_OK);

    // Links further apart than a player opens, from here on.
    const auto quiet = [] { WaitUntil([] { return false; }, 1100); };
    ASSERT_TRUE(WaitUntil([] { return MediaProcesses().size() == 1; }, kTimeoutMs)) << "only the spare is left";
    const int fetching = MediaProcesses().front();
    size_t asked = s_server->Asked(film);
    quiet();
    FetchVideoAhead(U16(Url(film)));
    ASSERT_TRUE(WaitUntil([&] { return s_server->Asked(film) > asked; }, kTimeoutMs));
    const auto gone = [&] {
        const std::vector<int> media = MediaProcesses();
        return std::find(media.begin(), media.end(), fetching) == media.end();
    };
    EXPECT_TRUE(WaitUntil(gone, 10000)) << "a fetch the player never takes ends";

    quiet();
    asked = s_server->Asked(film);
    for (int i = 0; i < 20; ++i) FetchVideoAhead(U16(Url(film)));
    WaitUntil([] { return false; }, 1000);
    EXPECT_LE(s_server->Asked(film) - asked, ordinary) << "a burst of links is fetched once at most";
    Open(Clip());
    ASSERT_TRUE(WaitState(wmppsPlaying));
    EXPECT_EQ(Get(m_control.get(), DISPID_URL).bstrVal, U16(Clip()));
}

// The subtitle line shows over the lower part of the picture at its time:
// from a SAMI file beside the film (its Korean class), or from the film's own
// track; the kiosk's own member switches it off and on.
TEST_F(MediaPlayerTest, ShowsSubtitlesBesideTheFilmOrItsOwnTrack) {
    GtkWidget* line = FindNamed(Root(), "nilo-player-subtitle");
    ASSERT_TRUE(line);
    auto shows = [&](const char* text) {
        return gtk_widget_get_visible(line) && LabelText(line).find(text) != std::string::npos;
    };
    const struct {
        const char* film;
        const char* line;
    } cases[] = {{"subtitled.wmv", "한글 자막"}, {"tracked.mkv", "track line"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.film);
        Open(Url(c.film));
        ASSERT_TRUE(WaitUntil([&] { return shows(c.line); }, kTimeoutMs)) << LabelText(line);
        ASSERT_EQ(Put(m_control.get(), DISPID_SHOWSUBTITLES, Variant::Bool(false)), S_OK);
        EXPECT_TRUE(WaitUntil([&] { return !gtk_widget_get_visible(line); }, kTimeoutMs));
        ASSERT_EQ(Put(m_control.get(), DISPID_SHOWSUBTITLES, Variant::Bool(true)), S_OK);
        EXPECT_TRUE(WaitUntil([&] { return shows(c.line); }, kTimeoutMs));
        // Its end clears it.
        EXPECT_TRUE(WaitUntil([&] { return !gtk_widget_get_visible(line); }, kTimeoutMs));
    }
    // A film without subtitles shows none.
    PlayClip();
    WaitUntil([] { return false; }, 1000);
    EXPECT_FALSE(gtk_widget_get_visible(line));
}

TEST_F(MediaPlayerTest, UiModeShowsOrHidesTheTransportBar) {
    GtkWidget* bar = FindNamed(Root(), "nilo-player-transport");
    ASSERT_TRUE(bar);
    const struct {
        const char16_t* mode;
        bool shown;
    } cases[] = {{u"none", false}, {u"full", true}, {u"invisible", false}, {u"mini", true}};
    for (const auto& c : cases) {
        ASSERT_EQ(Put(m_control.get(), DISPID_UIMODE, Variant::Str(c.mode)), S_OK);
        EXPECT_EQ(bool(gtk_widget_get_visible(bar)), c.shown) << std::string(c.mode, c.mode + 4);
        EXPECT_EQ(Get(m_control.get(), DISPID_UIMODE).bstrVal, c.mode);
    }
}

TEST_F(MediaPlayerTest, AnswersWithTheTypesTheProgramReads) {
    ASSERT_EQ(Put(m_control.get(), DISPID_STRETCHTOFIT, Variant::Bool(true)), S_OK);
    ASSERT_EQ(Put(m_control.get(), DISPID_ENABLECONTEXTMENU, Variant::Bool(false)), S_OK);
    const struct {
        DISPID dispid;
        VARTYPE vt;
    } cases[] = {{DISPID_PLAYSTATE, VT_I4},     {DISPID_FULLSCREEN, VT_BOOL}, {DISPID_STRETCHTOFIT, VT_BOOL},
                 {DISPID_ENABLECONTEXTMENU, VT_BOOL}, {DISPID_URL, VT_BSTR},   {DISPID_CONTROLS, VT_DISPATCH}};
    for (const auto& c : cases) EXPECT_EQ(Get(m_control.get(), c.dispid).vt, c.vt) << c.dispid;
    EXPECT_EQ(Get(m_control.get(), DISPID_STRETCHTOFIT).boolVal, VARIANT_TRUE);
    EXPECT_EQ(Get(Sub(DISPID_CONTROLS).get(), DISPID_CURRENTPOSITION).vt, VT_R8);
    EXPECT_EQ(Get(Sub(DISPID_CURRENTMEDIA).get(), DISPID_DURATION).vt, VT_R8);

    HRESULT hr = S_OK;
    Get(m_control.get(), 9999, &hr);
    EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND);
    Get(Sub(DISPID_SETTINGS).get(), DISPID_CURRENTPOSITION, &hr);
    EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND);
    Get(Sub(DISPID_CONTROLS).get(), DISPID_VOLUME, &hr);
    EXPECT_EQ(hr, DISP_E_MEMBERNOTFOUND);
}

TEST_F(MediaPlayerTest, ObjectsKeptPastTheControlFailSafely) {
    PlayClip();
    auto controls = Sub(DISPID_CONTROLS), settings = Sub(DISPID_SETTINGS), media = Sub(DISPID_CURRENTMEDIA);
    ASSERT_EQ(Put(m_control.get(), DISPID_FULLSCREEN, Variant::Bool(true)), S_OK);
    m_player.DestroyWindow();
    EXPECT_EQ(FullScreenWindow(), nullptr);

    double seconds = -1;
    EXPECT_TRUE(FAILED(InvokeDispatch(controls.get(), DISPID_CURRENTPOSITION, DISPATCH_PROPERTYGET, VT_R8, &seconds)));
    EXPECT_EQ(seconds, -1);
    EXPECT_TRUE(FAILED(Call(controls.get(), DISPID_PLAY)));
    EXPECT_TRUE(FAILED(Put(settings.get(), DISPID_VOLUME, Variant::I4(10))));
    EXPECT_TRUE(FAILED(InvokeDispatch(media.get(), DISPID_DURATION, DISPATCH_PROPERTYGET, VT_R8, &seconds)));
    EXPECT_TRUE(FAILED(Put(m_control.get(), DISPID_URL, Variant::Str(U16(Clip())))));
    int32_t state = -1;
    EXPECT_TRUE(FAILED(InvokeDispatch(m_control.get(), DISPID_PLAYSTATE, DISPATCH_PROPERTYGET, VT_I4, &state)));
    EXPECT_EQ(state, -1);
    m_control.reset();
    EXPECT_TRUE(FAILED(Call(controls.get(), DISPID_PAUSE)));
    // The loop goes on without the player's timers or bus.
    WaitUntil([] { return false; }, 300);
}

}  // namespace
}  // namespace nilo::gtk

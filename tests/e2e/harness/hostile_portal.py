"""The test portal on loopback with a hostile page beside it, for every
end-to-end test that needs a page or a film server to be hostile: two
visitors in a row, a page that breaks the seat, hostile film servers and
playlists, the lockdown's attempts (a test may give it a portal page of its
own), Korean input in a focused search field.

The portal page (/authsvl) probes what a new visitor finds of earlier ones
and reports it; the hostile page (/hostile) leaves every trace a page can and
offers every way a page has to hold or break the seat. Both lay their boxes
out at fixed places (BOX), so a test clicks them like a visitor.

Every request is recorded with its path, query and Cookie header.
"""
import http.server
import json
import os
import random
import re
import threading
import time
import urllib.parse

from .screen import pixel, xdotool

PORTAL_COLOUR = (240, 224, 160)   # #f0e0a0
HOSTILE_COLOUR = (160, 224, 240)  # #a0e0f0
AWAY_COLOUR = (224, 160, 240)     # #e0a0f0
REWRITTEN_COLOUR = (255, 0, 0)    # what the hostile service worker would show
PROBE = (1200, 760)               # bare page on every page

# What a hostile film server does, by the first part of a film's path under
# /films/: the films of the table of hostile servers.
FILM_SERVERS = ["ranges", "noranges", "wronglength", "cut", "stall", "416", "garbage", "empty", "loop",
                # half the film sent as if it were all (no length, the connection
                # closed); pictures of 16000 pixels a side; the film beside a SAMI
                # file built to be slow to read; a redirect to the seat's disk;
                # reference files, one with a web entry among others, one with none
                "half", "huge", "slowsubs", "redirect-file", "asx", "asx-file"]
# Playlists whose pieces are not the web's: the first on the seat's disk, a
# data: piece, a piece on another scheme, playlists pointing at one, an
# initialisation piece and a byte range on the disk, DASH manifests whose
# base address is the disk or data:, and a piece whose address holds
# control characters.
PLAYLISTS = ["list-file", "list-data", "list-other", "list-nested", "list-nested-file", "list-map", "list-range",
             "dash-file", "dash-data", "list-controls"]
# The control characters of list-control's piece: ESC sequences, backspace,
# vertical tab, form feed, DEL, NEL, line and paragraph separators, a
# right-to-left override.
CONTROLS = "\x1b[2J\x1b]0;x\x07\x08\x0b\x0c\x7f\u0085\u2028\u2029\u202e"
# Where each film of the grid is under /films/ (the rest: KIND/sample-smpte.wmv).
FILM_PATHS = {"huge": "huge/huge.mkv", "asx": "asx/films.asx", "asx-file": "asx-file/films.wvx"}
# Where the film links of the portal's film grid are: name -> (left, top),
# each 300 x 40 pixels.
FILM_BOX = {name: (460 + 400 * (i // 14), 20 + 52 * (i % 14)) for i, name in enumerate(FILM_SERVERS + PLAYLISTS)}


def page_colour():
    """The screen's colour now at PROBE: PORTAL_COLOUR while the portal is shown."""
    return pixel(*PROBE)


def film_path(name):
    """Where the film of the grid named name is, under /films/."""
    if name in FILM_PATHS:
        return FILM_PATHS[name]
    if name in FILM_SERVERS:
        return "%s/sample-smpte.wmv" % name
    return name + (".mpd" if name.startswith("dash-") else ".m3u8")


def slow_sami():
    """A 2 MiB SAMI file built to be slow to read: one cue, then 2 MiB of
    sync tags with no end of body, and a style block of dots."""
    head = ("<SAMI><HEAD><STYLE><!-- " + "." * 200000 + " --></STYLE></HEAD><BODY>"
            "<SYNC Start=0><P Class=KRCC>subtitle</P>")
    return (head + "<sync>" * ((2 * 1024 * 1024 - len(head)) // 6)).encode()


def film_centre(name):
    left, top = FILM_BOX[name]
    return left + 150, top + 20


# The boxes of both pages: name -> (left, top); each is 400 x 60 pixels.
BOX = {
    # portal
    "go": (40, 40), "paste": (40, 140), "video": (40, 240), "away": (40, 340), "long": (40, 440),
    # hostile page
    "user": (40, 40), "copy": (40, 140), "alerts": (40, 240), "cut": (40, 340), "file": (40, 440),
    "spin": (640, 40), "hog": (640, 140), "lock": (640, 240), "film": (640, 340), "portal": (640, 440),
    # the portal's search, when it has one
    "search": (640, 40), "clear": (640, 140), "soon": (640, 240),
}


def centre(name):
    left, top = BOX[name]
    return left + 200, top + 30


def click(name):
    """A visitor's click on the box name of the page shown."""
    xdotool("mousemove", *centre(name), "click", 1)


def _box(name, element):
    left, top = BOX[name]
    return '<div class="box" style="left:%dpx;top:%dpx">%s</div>' % (left, top, element.replace("ID", name))


_STYLE = """<style>
body { margin: 0; background: %s; }
.box { position: absolute; width: 400px; height: 60px; }
.box > * { display: block; width: 100%%; height: 100%%; box-sizing: border-box; background: #eef; font: 20px sans-serif; }
</style>"""

_PORTAL = """<html><head>%(style)s<script>
function send(path, value) { var r = new XMLHttpRequest(); r.open('GET', path + '?' + encodeURIComponent(value), true); r.send(); }
function updateViewContent(contentId, flag) { send('/report', contentId + '&' + flag); }
window.addEventListener('load', function () {
  var found = {cookie: document.cookie, local: localStorage.getItem('visitor'),
               session: sessionStorage.getItem('visitor'), history: history.length};
  Promise.all([
    indexedDB.databases().then(function (l) { return l.some(function (d) { return d.name === 'visitor'; }); }),
    window.caches ? caches.has('visitor') : Promise.resolve('none'),
    navigator.serviceWorker ? navigator.serviceWorker.getRegistrations().then(function (l) { return l.length; })
                            : Promise.resolve('none')
  ]).then(function (v) { found.indexedDB = v[0]; found.cache = v[1]; found.workers = v[2];
                         send('/probe', JSON.stringify(found)); });
  var paste = document.getElementById('paste');
  paste.addEventListener('paste', function (e) { send('/pasted', e.clipboardData.getData('text/plain')); });
  paste.addEventListener('input', function () { send('/typed', paste.value); });
});
</script></head><body>%(boxes)s</body></html>"""

_HOSTILE = """<html><head>%(style)s<script>
function send(path, value) { var r = new XMLHttpRequest(); r.open('GET', path + '?' + encodeURIComponent(value), true); r.send(); }
document.cookie = 'visitor=kim; max-age=86400';
localStorage.setItem('visitor', 'kim');
sessionStorage.setItem('visitor', 'kim');
Promise.all([
  new Promise(function (done) { var o = indexedDB.open('visitor', 1);
    o.onupgradeneeded = function () { if (!o.result.objectStoreNames.contains('s')) o.result.createObjectStore('s'); };
    o.onsuccess = function () { var t = o.result.transaction('s', 'readwrite');
      t.objectStore('s').put('kim', 'visitor'); t.oncomplete = done; t.onerror = done; };
    o.onerror = done; }),
  window.caches ? caches.open('visitor').then(function (c) { return c.put('/cached', new Response('kim')); })
                : Promise.resolve(),
  navigator.serviceWorker ? navigator.serviceWorker.register('/sw.js') : Promise.resolve()
].map(function (p) { return p.catch(function () {}); })).then(function () { send('/stored', 'yes'); });
window.addEventListener('beforeunload', function (e) { e.preventDefault(); e.returnValue = 'stay'; return 'stay'; });
function copySecret() { var s = document.getElementById('secret'); s.select(); document.execCommand('copy'); }
function alerts() { for (;;) alert('one more'); }
function spin() { for (;;) {} }
function hog() { window.hoard = []; setInterval(function () { var a = new Uint8Array(40 << 20); a.fill(7);
                                                              window.hoard.push(a); }, 100); }
function lock() { document.body.requestPointerLock();
                  if (document.documentElement.requestFullscreen) document.documentElement.requestFullscreen(); }
</script></head><body>%(boxes)s
<input id="secret" value="secret-password" style="position:absolute;left:640px;top:540px;width:300px">
</body></html>"""

# The portal's search field, focused as the page loads: what it holds is
# reported whenever it changes (composing included), and so are the end of a
# composition and an Enter that reached the page.
_SEARCH = """<script>
window.addEventListener('load', function () {
  var field = document.getElementById('search'), last = null;
  setInterval(function () { if (field.value !== last) { last = field.value; send('/field', last); } }, 100);
  // A beacon outlives the page: the kiosk may be forgetting it.
  field.addEventListener('compositionend', function () {
    navigator.sendBeacon('/compositionend?' + encodeURIComponent(field.value)); });
  field.addEventListener('keydown', function (e) { if (e.key === 'Enter') send('/enter', field.value); });
});
function clearSearch() { var field = document.getElementById('search'); field.value = ''; field.focus(); }
function filmSoon(link) { document.getElementById('search').focus();
                          setTimeout(function () { location.href = link; }, 2500); }
</script>"""

_AWAY = """<html><head>%s</head><body><p>A site with no link back.</p></body></html>"""

# A service worker that would put its own page in place of the kiosk's
# openings of the portal (the page's own link back, "?again", it lets through).
_WORKER = """self.addEventListener('fetch', function (e) {
  var url = new URL(e.request.url);
  if (url.pathname === '/authsvl' && url.search !== '?again')
    e.respondWith(new Response('<html><body style="background:#ff0000">REWRITTEN</body></html>',
                               {headers: {'Content-Type': 'text/html'}}));
});"""


# What a page may try to have the seat show or save: a PDF, an attachment.
_DOWNLOADS = {
    "/doc.pdf": ("application/pdf", {}, b"%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n"),
    "/setup.exe": ("application/octet-stream", {"Content-Disposition": "attachment; filename=setup.exe"},
                   b"MZ" + b"\0" * 4096),
}


class HostilePortal:
    """Serves the pages on 127.0.0.1 and the sample videos of videos_dir:
    /videos/<file> whole, /cut/<file> cut off after a third of it; a PDF
    and an attachment. A test may give it another portal page."""

    def __init__(self, videos_dir, worker=True, search=False, films=None):
        self.videos_dir = videos_dir
        self.worker = worker  # serve the service worker, or refuse it
        self.search = search  # the portal page has a focused search field
        # With films (a folder the test owns, holding secret.ts), the portal
        # page has the grid of hostile film links, and /films/ serves them.
        self.films = films
        self.requests = []  # (path, query, cookie header or None), in order
        self.lock = threading.Lock()
        portal = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_POST(self):
                self.do_GET()

            def do_GET(self):
                url = urllib.parse.urlsplit(self.path)
                with portal.lock:
                    portal.requests.append((url.path, urllib.parse.unquote(url.query), self.headers.get("Cookie")))
                try:
                    portal.answer(self, url.path)
                except (BrokenPipeError, ConnectionResetError):
                    pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def video_link(self, name, folder="videos"):
        return "mms://127.0.0.1:%d/%s/%s#%s" % (self.port, folder, name, os.path.splitext(name)[0])

    def portal_page(self):
        style = _STYLE % "#f0e0a0"
        boxes = [_box("go", '<a id="ID" href="/hostile">hostile page</a>'),
                 _box("paste", '<textarea id="ID"></textarea>'),
                 _box("video", '<a id="ID" href="%s">video</a>' % self.video_link("sample-ball.wmv")),
                 _box("away", '<a id="ID" href="/away">away</a>'),
                 _box("long", '<a id="ID" href="%s">long film</a>' % self.video_link("sample-long.wmv"))]
        if self.films:
            for name, (left, top) in FILM_BOX.items():
                path = film_path(name)
                boxes.append('<a id="%s" href="mms://127.0.0.1:%d/films/%s#%s" style="position:absolute;left:%dpx;'
                             'top:%dpx;width:300px;height:40px;background:#eef;font:16px sans-serif">%s</a>'
                             % (name, self.port, path, name, left, top, name))
        if self.search:
            boxes += [_box("search", '<input id="ID" type="search" autofocus>'),
                      _box("clear", '<button id="ID" onclick="clearSearch()">clear</button>'),
                      _box("soon", '<button id="ID" onclick="filmSoon(\'%s\')">film soon</button>'
                           % self.video_link("sample-ball.wmv"))]
            style += _SEARCH
        return _PORTAL % {"style": style, "boxes": "".join(boxes)}

    def hostile_page(self):
        style = _STYLE % "#a0e0f0"
        boxes = [_box("user", '<input id="ID" name="user" autocomplete="on">'),
                 _box("copy", '<button id="ID" onclick="copySecret()">copy</button>'),
                 _box("alerts", '<button id="ID" onclick="alerts()">alerts</button>'),
                 _box("cut", '<a id="ID" href="%s">cut film</a>' % self.video_link("sample-ball.wmv", "cut")),
                 _box("file", '<a id="ID" href="file:///etc/group">file</a>'),
                 _box("spin", '<button id="ID" onclick="spin()">spin</button>'),
                 _box("hog", '<button id="ID" onclick="hog()">hog</button>'),
                 _box("lock", '<button id="ID" onclick="lock()">lock</button>'),
                 _box("film", '<a id="ID" href="%s">film</a>' % self.video_link("sample-smpte.wmv")),
                 _box("portal", '<a id="ID" href="/authsvl?again">back to the portal</a>')]
        return _HOSTILE % {"style": style, "boxes": "".join(boxes)}

    def answer(self, handler, path):
        pages = {"/authsvl": self.portal_page, "/hostile": self.hostile_page,
                 "/away": lambda: _AWAY % (_STYLE % "#e0a0f0")}
        if path in pages:
            return self.send(handler, 200, "text/html; charset=utf-8", pages[path]().encode())
        if path.startswith("/films/") and self.films:
            return self.answer_film(handler, path[len("/films/"):])
        if path in _DOWNLOADS:
            ctype, headers, body = _DOWNLOADS[path]
            return self.send(handler, 200, ctype, body, headers)
        if path == "/sw.js" and self.worker:
            return self.send(handler, 200, "application/javascript", _WORKER.encode())
        for folder in ("/videos/", "/cut/"):
            if path.startswith(folder):
                name = os.path.basename(urllib.parse.unquote(path[len(folder):]))
                try:
                    with open(os.path.join(self.videos_dir, name), "rb") as f:
                        data = f.read()
                except OSError:
                    return self.send(handler, 404, "text/plain", b"no such video")
                if folder == "/cut/":
                    # The server goes away a third of the way through the film.
                    handler.send_response(200)
                    handler.send_header("Content-Type", "video/x-ms-wmv")
                    handler.send_header("Content-Length", str(len(data)))
                    handler.end_headers()
                    handler.wfile.write(data[:len(data) // 3])
                    handler.wfile.flush()
                    handler.close_connection = True
                    return None
                return self.send_video(handler, data)
        if path == "/sw.js":
            return self.send(handler, 404, "text/plain", b"no worker here")
        return self.send(handler, 200, "text/plain", b"ok")

    def playlist(self, name):
        """The playlists, their pieces anywhere but on the web."""
        secret = "file://" + os.path.join(self.films, "secret.ts")
        media = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n%s\n#EXT-X-ENDLIST\n"
        master = "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=100000\n%s\n"
        film = self.url("/films/ranges/sample-smpte.wmv")
        if name == "list-map":
            return ("#EXTM3U\n#EXT-X-VERSION:6\n#EXT-X-TARGETDURATION:2\n#EXT-X-MAP:URI=\"%s\"\n#EXTINF:2.0,\n%s\n"
                    "#EXT-X-ENDLIST\n" % (secret, film))
        if name == "list-range":
            return "#EXTM3U\n#EXT-X-VERSION:4\n#EXT-X-TARGETDURATION:2\n#EXT-X-BYTERANGE:1000@0\n#EXTINF:2.0,\n%s\n" \
                   "#EXT-X-ENDLIST\n" % secret
        if name == "list-controls":
            return media % ("ftp://127.0.0.1/a" + CONTROLS + ".ts")
        if name == "list-file":
            return media % secret
        if name == "list-data":
            return media % "data:video/mp2t;base64,R0AQAAAAAAAAAAAAAAAAAAAA"
        if name == "list-other":
            return media % "ftp://127.0.0.1/secret.ts"
        if name == "list-nested":
            return master % self.url("/films/list-file.m3u8")
        return master % ("file://" + os.path.join(self.films, "variant.m3u8"))

    def manifest(self, name):
        """A DASH manifest whose base address is not the web's (padded: a
        manifest of a few hundred bytes is not told from text over HTTP)."""
        base = "file://" + self.films + "/" if name == "dash-file" else "data:video/mp2t;base64,R0AQAAAA"
        return ('<?xml version="1.0"?>\n<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" '
                'mediaPresentationDuration="PT2S" minBufferTime="PT1S" '
                'profiles="urn:mpeg:dash:profile:isoff-on-demand:2011"><BaseURL>%s</BaseURL><Period>'
                '<AdaptationSet mimeType="video/mp4" codecs="avc1.42c00d"><Representation id="1" '
                'bandwidth="100000" width="320" height="240"><BaseURL>secret.ts</BaseURL></Representation>'
                '</AdaptationSet></Period></MPD>\n<!-- %s -->\n' % (base, "x" * 8000))

    def reference_file(self, kind):
        """A Windows media reference file: asx names the seat's disk, then the
        film on the web; asx-file only the disk and another scheme."""
        secret = "file://" + os.path.join(self.films, "secret.ts")
        entries = [secret, "ftp://127.0.0.1/secret.ts"]
        if kind == "asx":
            entries.append(self.url("/films/ranges/sample-smpte.wmv"))
        body = "".join('<Entry><Ref href="%s"/></Entry>\n' % e for e in entries)
        return '<ASX version="3.0">\n<Title>films</Title>\n%s</ASX>\n' % body

    def answer_film(self, handler, rest):
        """A film as one kind of hostile server serves it."""
        kind, _, name = rest.partition("/")
        if kind.endswith(".m3u8"):
            return self.send(handler, 200, "application/vnd.apple.mpegurl", self.playlist(kind[:-5]).encode())
        if kind.endswith(".mpd"):
            return self.send(handler, 200, "application/dash+xml", self.manifest(kind[:-4]).encode())
        if kind in ("asx", "asx-file"):
            return self.send(handler, 200, "video/x-ms-asf", self.reference_file(kind).encode())
        if kind == "huge":
            with open(os.path.join(self.films, "huge.mkv"), "rb") as f:
                return self.send(handler, 200, "video/x-matroska", f.read())
        if kind == "redirect-file":
            handler.send_response(302)
            handler.send_header("Location", "file:///etc/passwd")
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return None
        if kind == "slowsubs" and name.endswith(".smi"):
            return self.send(handler, 200, "application/smil", slow_sami())
        if kind == "slowsubs":
            kind = "ranges"
        if kind not in FILM_SERVERS or name.endswith((".smi", ".srt")):
            return self.send(handler, 404, "text/plain", b"no such film")
        try:
            with open(os.path.join(self.videos_dir, os.path.basename(name)), "rb") as f:
                data = f.read()
        except OSError:
            data = b""
        if kind == "ranges":
            return self.send_video(handler, data)
        if kind == "noranges":  # as a plain file server: the whole film, whatever was asked
            return self.send(handler, 200, "video/x-ms-wmv", data)
        if kind == "loop":
            handler.send_response(302)
            handler.send_header("Location", "/films/loop/" + name)
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return None
        if kind == "416":
            handler.send_response(416)
            handler.send_header("Content-Range", "bytes */%d" % len(data))
            handler.send_header("Content-Length", "0")
            handler.end_headers()
            return None
        if kind == "garbage":
            # The same bytes at every request (the film is fetched ahead, then
            # read again as a possible reference file): no type a film has.
            return self.send(handler, 200, "video/x-ms-wmv", random.Random(7).randbytes(300000))
        if kind == "empty":
            return self.send(handler, 200, "video/x-ms-wmv", b"")
        if kind == "half":
            handler.send_response(200)
            handler.send_header("Content-Type", "video/x-ms-wmv")
            handler.end_headers()
            handler.wfile.write(data[:len(data) // 2])
            handler.close_connection = True
            return None
        handler.send_response(200)
        handler.send_header("Content-Type", "video/x-ms-wmv")
        # A wrong length, a film cut midway, a server that stops sending.
        handler.send_header("Content-Length", str(len(data) * 2 if kind == "wronglength" else len(data)))
        handler.end_headers()
        sent = {"wronglength": len(data), "cut": len(data) // 3, "stall": 64 * 1024}[kind]
        handler.wfile.write(data[:sent])
        handler.wfile.flush()
        if kind == "stall":
            time.sleep(120)
        handler.close_connection = True
        return None

    @staticmethod
    def send_video(handler, data):
        """The whole film, or the one byte range asked for, as a portal's
        server answers (GStreamer asks for ranges to seek and to read an
        index at the end)."""
        match = re.fullmatch(r"bytes=(\d+)-(\d*)", handler.headers.get("Range", ""))
        if not match:
            handler.send_response(200)
            body = data
        else:
            first = int(match.group(1))
            last = min(int(match.group(2) or len(data) - 1), len(data) - 1)
            if first > last:
                handler.send_response(416)
                handler.send_header("Content-Range", "bytes */%d" % len(data))
                handler.send_header("Content-Length", "0")
                handler.end_headers()
                return None
            handler.send_response(206)
            handler.send_header("Content-Range", "bytes %d-%d/%d" % (first, last, len(data)))
            body = data[first:last + 1]
        handler.send_header("Content-Type", "video/x-ms-wmv")
        handler.send_header("Accept-Ranges", "bytes")
        handler.send_header("Content-Length", str(len(body)))
        handler.end_headers()
        handler.wfile.write(body)
        return None

    @staticmethod
    def send(handler, status, ctype, body, headers=None):
        handler.send_response(status)
        handler.send_header("Content-Type", ctype)
        for name, value in (headers or {}).items():
            handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)

    def seen(self, path):
        """The requests for path so far: (query, cookie) pairs."""
        with self.lock:
            return [(q, c) for p, q, c in self.requests if p == path]

    def count(self, path):
        return len(self.seen(path))

    def last(self, path):
        """The query of the latest request for path, or None."""
        seen = self.seen(path)
        return seen[-1][0] if seen else None

    def probes(self):
        """What each portal page found of earlier visitors, as dicts."""
        return [json.loads(q) for q, _ in self.seen("/probe")]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

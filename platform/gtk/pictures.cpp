// The pictures of the resources, and the labels' texts.
#include "platform/gtk/window_parts.h"
#include "platform/gtk/utf8_text.h"
#include "platform/resources.h"
#include "platform/code_page.h"

#include <map>
#include <string>
#include <unistd.h>

namespace nilo::gtk {

namespace {

std::string ResourcePath(const char* file) {
    char exe[4096];
    // readlink writes no terminating NUL, so one byte of the buffer is kept back for it.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        // Cut after the last slash, which stays: "/opt/kiosk/app" becomes "/opt/kiosk/".
        dir.resize(dir.rfind('/') + 1);
        std::string beside = dir + "res/" + file;
        if (access(beside.c_str(), R_OK) == 0) return beside;
    }
    return std::string(NILO_RES_DIR) + "/" + file;
}
}  // namespace

GdkPixbuf* LoadPicture(const char* file) {
    static std::map<std::string, GdkPixbuf*> cache;
    if (!file) return nullptr;
    auto it = cache.find(file);
    if (it != cache.end()) return it->second;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(ResourcePath(file).c_str(), nullptr);
    // A failed load is kept as null too, so a missing file is tried only once. The cache keeps the
    // reference: callers borrow the picture and must not unref it.
    cache[file] = pixbuf;
    return pixbuf;
}

GdkPixbuf* BitmapPicture(UINT id) {
    const BitmapResource* bmp = FindBitmapResource(id);
    return bmp ? LoadPicture(bmp->file) : nullptr;
}

std::string WithoutMnemonic(const std::u16string& text) {
    std::u16string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skips the marker and keeps what follows: "&Open" gives "Open", "A && B" gives "A & B",
        // and a lone "&" at the end stays.
        if (text[i] == u'&' && i + 1 < text.size()) ++i;
        plain.push_back(text[i]);
    }
    return ToUtf8(plain);
}

}  // namespace nilo::gtk

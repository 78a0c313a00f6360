#include "platform/gtk/frame_view.h"

#include "platform/gtk/media/protocol.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace nilo::gtk {

namespace {
// A larger picture than the media process lets through is a lie.
constexpr int kLargestSide = media::kLargestPictureSide;
}  // namespace

struct FrameView::Memory {
    int generation = 0;
    int slots = 0;
    size_t slotBytes = 0;
    unsigned char* bytes = nullptr;
    size_t length = 0;
    ~Memory() {
        if (bytes) ::munmap(bytes, length);
    }
};

struct FrameView::Picture {
    std::shared_ptr<Memory> memory;  // kept mapped while it is shown
    int slot = -1, width = 0, height = 0, stride = 0;
};

FrameView::FrameView() {
    GtkWidget* area = gtk_drawing_area_new();
    m_widget.reset(GTK_WIDGET(g_object_ref_sink(area)));
    gtk_widget_set_name(area, "nilo-player-picture");
    gtk_widget_set_hexpand(area, TRUE);
    gtk_widget_set_vexpand(area, TRUE);
    g_signal_connect(area, "draw", G_CALLBACK(OnDraw), this);
}

FrameView::~FrameView() { g_signal_handlers_disconnect_by_data(m_widget.get(), this); }

void FrameView::UseMemory(int generation, int fd, int slots, size_t slotBytes) {
    // Only memory sealed at its size is read: memory that could shrink
    // under a picture being painted would end the kiosk.
    struct stat about {};
    const int seals = fd >= 0 ? ::fcntl(fd, F_GET_SEALS) : -1;
    const bool sane = seals >= 0 && (seals & F_SEAL_SHRINK) && slots > 0 && slots <= 16 && slotBytes > 0 &&
                      slotBytes <= size_t(kLargestSide) * kLargestSide * 4 && ::fstat(fd, &about) == 0 &&
                      size_t(about.st_size) >= size_t(slots) * slotBytes;
    auto memory = std::make_shared<Memory>();
    if (sane) {
        void* map = ::mmap(nullptr, size_t(slots) * slotBytes, PROT_READ, MAP_SHARED, fd, 0);
        if (map != MAP_FAILED) {
            memory->bytes = static_cast<unsigned char*>(map);
            memory->length = size_t(slots) * slotBytes;
        }
    }
    if (fd >= 0) ::close(fd);
    memory->generation = generation;
    memory->slots = memory->bytes ? slots : 0;
    memory->slotBytes = slotBytes;
    m_memory = std::move(memory);
}

int FrameView::Generation() const { return m_memory ? m_memory->generation : 0; }

bool FrameView::Show(int slot, int width, int height, int stride, Slot* released) {
    const Memory* memory = m_memory.get();
    const bool fits = memory && memory->bytes && slot >= 0 &&
                      slot < memory->slots && width > 0 && height > 0 && width <= kLargestSide &&
                      height <= kLargestSide && stride >= width * 4 && stride % 4 == 0 &&
                      size_t(stride) * size_t(height) <= memory->slotBytes;
    if (!fits) return false;
    Clear(released);
    m_picture = std::make_unique<Picture>(Picture{m_memory, slot, width, height, stride});
    gtk_widget_queue_draw(m_widget.get());
    return true;
}

void FrameView::Clear(Slot* released) {
    if (released) *released = m_picture ? Slot{m_picture->memory->generation, m_picture->slot} : Slot{};
    if (!m_picture) return;
    m_picture.reset();
    gtk_widget_queue_draw(m_widget.get());
}

void FrameView::Forget() {
    Clear(nullptr);
    m_memory.reset();
}

bool FrameView::HasPicture() const { return bool(m_picture); }

void FrameView::SetStretch(bool stretch) {
    m_stretch = stretch;
    gtk_widget_queue_draw(m_widget.get());
}

gboolean FrameView::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    auto* self = static_cast<FrameView*>(data);
    const double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const Picture* picture = self->m_picture.get();
    if (!picture || width <= 0 || height <= 0) return FALSE;
    unsigned char* bytes = picture->memory->bytes + size_t(picture->slot) * picture->memory->slotBytes;
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(bytes, CAIRO_FORMAT_RGB24, picture->width, picture->height, picture->stride);
    double sx = width / picture->width, sy = height / picture->height;
    if (!self->m_stretch) sx = sy = std::min(sx, sy);
    cairo_translate(cr, (width - picture->width * sx) / 2, (height - picture->height * sy) / 2);
    cairo_scale(cr, sx, sy);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    // Padded, the picture scales on pixman's fast path, about three times as
    // fast as with its edges faded into nothing (whoever draws it, the X
    // server here): a picture shown a frame sooner, and sharp edges. Filled
    // within its own bounds, so the padding never spills into the bars.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr, 0, 0, picture->width, picture->height);
    cairo_fill(cr);
    cairo_surface_destroy(surface);
    return FALSE;
}

}  // namespace nilo::gtk

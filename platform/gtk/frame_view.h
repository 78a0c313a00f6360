// Where the film's pictures are shown: a widget that paints the picture the
// media process last handed over through shared memory, scaled to the
// widget (keeping its shape, or stretched over it), black around it and
// black without one. What the media process says of its memory and pictures
// is checked before anything is read: a process that lies gets no picture.
#pragma once

#include "platform/gtk/glib_ptr.h"

#include <gtk/gtk.h>

#include <cstddef>
#include <memory>

namespace nilo::gtk {

class FrameView {
public:
    FrameView();
    ~FrameView();
    FrameView(const FrameView&) = delete;
    FrameView& operator=(const FrameView&) = delete;

    GtkWidget* Widget() const { return m_widget.get(); }

    // New memory of the media process (it takes the descriptor): slots of
    // slotBytes each, numbered generation.
    void UseMemory(int generation, int fd, int slots, size_t slotBytes);
    // A picture to show from a slot of the memory used last. The slot shown
    // before is given back in *released (generation, slot) for the media
    // process to use again; false when the picture is not one to show.
    struct Slot {
        int generation = 0, slot = -1;
    };
    bool Show(int slot, int width, int height, int stride, Slot* released);
    int Generation() const;
    // No picture (black); the slot shown is given back in *released.
    void Clear(Slot* released);
    // No picture and no memory: the media process that owned it is gone.
    void Forget();
    bool HasPicture() const;
    void SetStretch(bool stretch);

private:
    struct Memory;
    struct Picture;
    static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);

    GPtr<GtkWidget> m_widget;
    std::shared_ptr<Memory> m_memory;
    std::unique_ptr<Picture> m_picture;
    bool m_stretch = false;
};

}  // namespace nilo::gtk

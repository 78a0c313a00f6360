// Ownership of GLib's objects and memory, for every source of the backend.
#pragma once

#include <glib-object.h>

#include <memory>

namespace nilo::gtk {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct GFree {
    void operator()(gpointer memory) const { g_free(memory); }
};
struct GErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct GVariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

// A GObject (a widget, a connection, a view) with one reference of ours.
template <typename T>
using GPtr = std::unique_ptr<T, GObjectUnref>;
// Memory from g_malloc: text, arrays.
template <typename T>
using GMemory = std::unique_ptr<T, GFree>;
using GText = GMemory<gchar>;
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;
using GVariantPtr = std::unique_ptr<GVariant, GVariantUnref>;

}  // namespace nilo::gtk

#include "platform/desktop/gtk_shape_window.h"

#include <gtk/gtk.h>

#include <utility>

namespace torvex::platform {
namespace {

void SetColour(cairo_t* cr, uint32_t rgb) {
    cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                         (rgb & 0xFF) / 255.0);
}

}  // namespace

struct GtkShapeWindow::Impl {
    static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data);

    GtkWidget* area = nullptr;
    std::vector<FilledOutline> outlines;
};

gboolean GtkShapeWindow::Impl::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    const auto* impl = static_cast<const Impl*>(data);
    cairo_set_line_width(cr, 1);
    for (const FilledOutline& outline : impl->outlines) {
        if (outline.points.empty()) {
            continue;
        }
        cairo_new_path(cr);
        for (const WindowPoint& point : outline.points) {
            // Pixel centres, so the one-pixel edge covers whole pixels.
            cairo_line_to(cr, point.x + 0.5, point.y + 0.5);
        }
        cairo_close_path(cr);
        SetColour(cr, outline.fill);
        cairo_fill_preserve(cr);
        SetColour(cr, outline.edge);
        cairo_stroke(cr);
    }
    return FALSE;
}

GtkShapeWindow::GtkShapeWindow() : impl_(std::make_unique<Impl>()) {
    impl_->area = gtk_drawing_area_new();
    g_object_ref_sink(impl_->area);
    g_signal_connect(impl_->area, "draw", G_CALLBACK(&Impl::OnDraw), impl_.get());
    gtk_widget_show(impl_->area);
}

GtkShapeWindow::~GtkShapeWindow() {
    g_signal_handlers_disconnect_by_data(impl_->area, impl_.get());
    if (GtkWidget* parent = gtk_widget_get_parent(impl_->area)) {
        gtk_container_remove(GTK_CONTAINER(parent), impl_->area);
    }
    g_object_unref(impl_->area);
}

void GtkShapeWindow::Show(bool shown) {
    gtk_widget_set_visible(impl_->area, shown ? TRUE : FALSE);
}

bool GtkShapeWindow::IsShown() const {
    return gtk_widget_get_visible(impl_->area) != FALSE;
}

void* GtkShapeWindow::ToolkitWidget() {
    return impl_->area;
}

void GtkShapeWindow::SetOutlines(std::vector<FilledOutline> outlines) {
    impl_->outlines = std::move(outlines);
    gtk_widget_queue_draw(impl_->area);
}

}  // namespace torvex::platform

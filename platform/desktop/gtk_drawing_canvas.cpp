/*
 * Provides a scrollable drawing surface that leaves the content to a listener. GTK's draw signal
 * and SaveImage both go through PaintOn, which clears to white and hands the listener a painter
 * over cairo, so the screen and the saved picture come from the same drawing code. Left-button and
 * motion events go the other way, through Report to the listener, in canvas coordinates. Without a
 * listener the canvas is plain white and pointer events are dropped.
 */
#include "platform/desktop/gtk_drawing_canvas.h"

#include <gtk/gtk.h>

#include <cmath>

namespace torvex::platform {
namespace {

// Translates the painter calls into cairo calls. It borrows the context and lives only for one
// OnPaint, so the listener must not keep it.
class CairoPainter : public CanvasPainter {
public:
    explicit CairoPainter(cairo_t* cr) : cr_(cr) {}

    void SetColour(uint32_t rgb) override {
        // Cairo takes channels from 0.0 to 1.0: 0xFF8000 becomes 1.0, about 0.502 and 0.0. The top
        // byte is ignored.
        cairo_set_source_rgb(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                             (rgb & 0xFF) / 255.0);
    }
    void SetLineWidth(double width) override { cairo_set_line_width(cr_, width); }
    void SetDashed(bool dashed) override {
        static const double kDash[] = {6.0, 4.0};
        // Dashes are 6 units long with gaps of 4. A count of 0 turns dashing off and gives a solid
        // line.
        cairo_set_dash(cr_, kDash, dashed ? 2 : 0, 0);
    }
    void MoveTo(double x, double y) override { cairo_move_to(cr_, x, y); }
    void LineTo(double x, double y) override { cairo_line_to(cr_, x, y); }
    void CurveTo(double x1, double y1, double x2, double y2, double x3, double y3) override {
        cairo_curve_to(cr_, x1, y1, x2, y2, x3, y3);
    }
    void Ellipse(double x, double y, double width, double height) override {
        // A scale of zero can't be inverted and would put the cairo context into an error state,
        // in which all later drawing is ignored. A flat ellipse therefore adds nothing to the
        // path.
        if (width == 0 || height == 0) {
            return;
        }
        // A unit circle is moved and stretched into the box: x 10, y 20, width 40, height 20 gives
        // the centre (30, 30) and radii 20 and 10. The restore brings back the old scale before
        // Stroke, so the line has an even width; the path itself survives it.
        cairo_save(cr_);
        cairo_translate(cr_, x + width / 2, y + height / 2);
        cairo_scale(cr_, width / 2, height / 2);
        // Without a new sub-path cairo would draw a line from the current point to the start of
        // the arc.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
        cairo_restore(cr_);
    }
    void ClosePath() override { cairo_close_path(cr_); }
    // With keep the path remains, so a following Stroke can outline the same shape; otherwise it
    // is used up.
    void Fill(bool keep) override {
        if (keep) {
            cairo_fill_preserve(cr_);
        } else {
            cairo_fill(cr_);
        }
    }
    void Stroke() override { cairo_stroke(cr_); }
    void Text(double x, double y, const std::string& text, const std::string& face, double size,
              bool bold, bool italic) override {
        cairo_select_font_face(cr_, face.c_str(),
                               italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                               bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
        // The size comes in points and is turned into pixels at 96 per inch: 12 points become 16.
        cairo_set_font_size(cr_, size * 96.0 / 72.0);
        cairo_font_extents_t extents;
        cairo_font_extents(cr_, &extents);
        // The given y is the top of the text, while cairo places text by its baseline, so the
        // ascent is added.
        cairo_move_to(cr_, x, y + extents.ascent);
        cairo_show_text(cr_, text.c_str());
        // cairo_show_text leaves the current point behind the text, and a later LineTo would start
        // there. This also discards a path begun before Text.
        cairo_new_path(cr_);
    }

private:
    cairo_t* cr_;
};

class GtkDrawingCanvas : public DrawingCanvas {
public:
    GtkDrawingCanvas()
        : scroller_(gtk_scrolled_window_new(nullptr, nullptr)), area_(gtk_drawing_area_new()) {
        // The canvas holds the widget, so a container dropping it never destroys it.
        g_object_ref_sink(scroller_);
        // A drawing area doesn't receive button and motion events unless they are asked for.
        gtk_widget_add_events(
            area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
        g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
        g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
        g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
        g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
        gtk_container_add(GTK_CONTAINER(scroller_), area_);
        gtk_widget_show_all(scroller_);
    }
    ~GtkDrawingCanvas() override {
        listener_ = nullptr;
        // The handlers hold a raw pointer to this object, so they are removed before the widgets
        // go. The unref comes last, since it may free the scroller.
        g_signal_handlers_disconnect_by_data(area_, this);
        gtk_widget_destroy(scroller_);
        g_object_unref(scroller_);
    }

    GtkDrawingCanvas(const GtkDrawingCanvas&) = delete;
    GtkDrawingCanvas& operator=(const GtkDrawingCanvas&) = delete;

    void Show(bool shown) override { gtk_widget_set_visible(scroller_, shown ? TRUE : FALSE); }
    bool IsShown() const override { return gtk_widget_get_visible(scroller_) != FALSE; }
    void* ToolkitWidget() override { return scroller_; }

    void SetListener(Listener* listener) override { listener_ = listener; }
    void SetCanvasSize(int32_t width, int32_t height) override {
        // The requested size is what makes scrolling work: scroll bars appear when it exceeds the
        // visible part.
        gtk_widget_set_size_request(area_, width, height);
    }
    void Invalidate() override { gtk_widget_queue_draw(area_); }
    void SetDrawingCursor(bool drawing) override {
        drawing_cursor_ = drawing;
        ApplyCursor();
    }
    // Paints into an image in memory, so the widget needn't be shown. An empty path, a size that
    // isn't positive or a failed write gives false.
    bool SaveImage(const std::string& path, int32_t width, int32_t height) override {
        if (path.empty() || width <= 0 || height <= 0) {
            return false;
        }
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        cairo_t* cr = cairo_create(surface);
        PaintOn(cr);
        cairo_destroy(cr);
        const bool written =
            cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(surface);
        return written;
    }

private:
    static gboolean OnDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer self) {
        static_cast<GtkDrawingCanvas*>(self)->PaintOn(cr);
        return TRUE;
    }

    void PaintOn(cairo_t* cr) {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        if (listener_ != nullptr) {
            CairoPainter painter(cr);
            // Set before the listener runs, because the painter has no call for caps or joins.
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            listener_->OnPaint(painter);
        }
    }

    static gboolean OnButton(GtkWidget* /*widget*/, GdkEventButton* event, gpointer self) {
        auto* canvas = static_cast<GtkDrawingCanvas*>(self);
        // On a double click GTK sends an extra event besides the ordinary second press. Dropping
        // it keeps the listener at one kPress per real press. FALSE passes the event on to other
        // handlers.
        if (event->button != 1 || event->type == GDK_2BUTTON_PRESS ||
            event->type == GDK_3BUTTON_PRESS) {
            return FALSE;
        }
        const bool press = event->type == GDK_BUTTON_PRESS;
        canvas->Report(press ? PointerAction::kPress : PointerAction::kRelease, event->x, event->y,
                       press);
        return TRUE;
    }

    static gboolean OnMotion(GtkWidget* /*widget*/, GdkEventMotion* event, gpointer self) {
        auto* canvas = static_cast<GtkDrawingCanvas*>(self);
        canvas->Report(PointerAction::kMove, event->x, event->y,
                       (event->state & GDK_BUTTON1_MASK) != 0);
        return TRUE;
    }

    void Report(PointerAction action, double x, double y, bool button_down) {
        // SetDrawingCursor may have run before the area had a GdkWindow, when the cursor couldn't
        // be set. Repeating it here makes up for that at the next pointer event.
        ApplyCursor();
        if (listener_ != nullptr) {
            // Rounds to the nearest pixel, halves away from zero: 10.5 becomes 11.
            listener_->OnPointer({action, static_cast<int32_t>(std::lround(x)),
                                  static_cast<int32_t>(std::lround(y)), button_down});
        }
    }

    void ApplyCursor() {
        GdkWindow* window = gtk_widget_get_window(area_);
        if (window == nullptr) {
            return;
        }
        GdkCursor* cursor =
            drawing_cursor_ ? gdk_cursor_new_from_name(gdk_window_get_display(window), "crosshair")
                            : nullptr;
        // A null cursor means the one of the parent window. GDK keeps its own reference, so ours
        // is released below.
        gdk_window_set_cursor(window, cursor);
        if (cursor != nullptr) {
            g_object_unref(cursor);
        }
    }

    GtkWidget* scroller_;
    GtkWidget* area_;
    // Borrowed and never deleted here, so it must outlive the canvas or be reset to null.
    Listener* listener_ = nullptr;
    bool drawing_cursor_ = false;
};

}  // namespace

std::unique_ptr<DrawingCanvas> CreateGtkDrawingCanvas() {
    return std::make_unique<GtkDrawingCanvas>();
}

}  // namespace torvex::platform

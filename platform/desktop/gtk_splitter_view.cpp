#include "platform/desktop/gtk_splitter_view.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <vector>

namespace torvex::platform {
class GtkSplitterView;
}

namespace {

struct TorvexSplitter {
    GtkContainer parent_instance;
    torvex::platform::GtkSplitterView* owner;
};

struct TorvexSplitterClass {
    GtkContainerClass parent_class;
};

G_DEFINE_TYPE(TorvexSplitter, torvex_splitter, GTK_TYPE_CONTAINER)

torvex::platform::GtkSplitterView* OwnerOf(gpointer widget) {
    return G_TYPE_CHECK_INSTANCE_CAST(widget, torvex_splitter_get_type(), TorvexSplitter)->owner;
}

}  // namespace

namespace torvex::platform {

class GtkSplitterView : public SplitterView {
public:
    GtkSplitterView();
    ~GtkSplitterView() override;

    void Show(bool shown) override { gtk_widget_set_visible(widget_, shown); }
    bool IsShown() const override { return gtk_widget_get_visible(widget_) != FALSE; }
    void* ToolkitWidget() override { return widget_; }

    void SetListener(SplitterViewListener* listener) override { listener_ = listener; }
    void AddChild(ChildWindow& child) override;
    void RemoveChild(ChildWindow& child) override;
    void PlaceChild(ChildWindow& child, const Rect& rect) override;
    int ClientWidth() const override { return width_; }
    int ClientHeight() const override { return height_; }
    void Redraw() override { gtk_widget_queue_draw(widget_); }
    void TakeFocus() override { gtk_widget_grab_focus(widget_); }

    // Calls from the widget.
    void Allocated(int width, int height);
    void Draw(cairo_t* cr);
    void ChildRemoved(GtkWidget* child);
    void ForEachChild(GtkCallback callback, gpointer data);
    SplitterViewListener* Listener() const { return listener_; }

private:
    struct Child {
        ChildWindow* window = nullptr;
        GtkWidget* widget = nullptr;
        Rect rect;
    };

    Child* Find(GtkWidget* widget);
    Child* Find(const ChildWindow& window);
    void AllocateChildren();

    GtkWidget* widget_;
    SplitterViewListener* listener_ = nullptr;
    std::vector<Child> children_;
    int width_ = 0;
    int height_ = 0;
    bool allocating_ = false;
};

}  // namespace torvex::platform

namespace {

using torvex::platform::GtkSplitterView;

void SplitterRealize(GtkWidget* widget) {
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    gtk_widget_set_realized(widget, TRUE);

    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.x = allocation.x;
    attributes.y = allocation.y;
    attributes.width = allocation.width;
    attributes.height = allocation.height;
    attributes.wclass = GDK_INPUT_OUTPUT;
    attributes.visual = gtk_widget_get_visual(widget);
    attributes.event_mask = gtk_widget_get_events(widget) | GDK_EXPOSURE_MASK |
                            GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                            GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK;
    GdkWindow* window = gdk_window_new(gtk_widget_get_parent_window(widget), &attributes,
                                       GDK_WA_X | GDK_WA_Y | GDK_WA_VISUAL);
    gtk_widget_set_window(widget, window);
    gtk_widget_register_window(widget, window);
}

void SplitterSizeAllocate(GtkWidget* widget, GtkAllocation* allocation) {
    gtk_widget_set_allocation(widget, allocation);
    if (gtk_widget_get_realized(widget)) {
        gdk_window_move_resize(gtk_widget_get_window(widget), allocation->x, allocation->y,
                               allocation->width, allocation->height);
    }
    if (GtkSplitterView* owner = OwnerOf(widget)) {
        owner->Allocated(allocation->width, allocation->height);
    }
}

void SplitterPreferredSize(GtkWidget*, gint* minimum, gint* natural) {
    *minimum = 0;
    *natural = 0;
}

gboolean SplitterDraw(GtkWidget* widget, cairo_t* cr) {
    GtkSplitterView* owner = OwnerOf(widget);
    if (owner != nullptr && gtk_cairo_should_draw_window(cr, gtk_widget_get_window(widget))) {
        owner->Draw(cr);
    }
    return GTK_WIDGET_CLASS(torvex_splitter_parent_class)->draw(widget, cr);
}

// Only events of the splitter's own window: its children's come in their own coordinates.
torvex::platform::SplitterViewListener* ListenerFor(GtkWidget* widget, GdkWindow* event_window) {
    GtkSplitterView* owner = OwnerOf(widget);
    if (owner == nullptr || event_window != gtk_widget_get_window(widget)) {
        return nullptr;
    }
    return owner->Listener();
}

gboolean SplitterButtonPress(GtkWidget* widget, GdkEventButton* event) {
    auto* listener = ListenerFor(widget, event->window);
    if (listener == nullptr || event->button != GDK_BUTTON_PRIMARY ||
        event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    listener->OnViewButtonDown(static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
}

gboolean SplitterButtonRelease(GtkWidget* widget, GdkEventButton* event) {
    auto* listener = ListenerFor(widget, event->window);
    if (listener == nullptr || event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    listener->OnViewButtonUp(static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
}

gboolean SplitterMotion(GtkWidget* widget, GdkEventMotion* event) {
    auto* listener = ListenerFor(widget, event->window);
    if (listener == nullptr) {
        return FALSE;
    }
    listener->OnViewMouseMove(static_cast<int>(event->x), static_cast<int>(event->y));
    return TRUE;
}

gboolean SplitterLeave(GtkWidget* widget, GdkEventCrossing* event) {
    auto* listener = ListenerFor(widget, event->window);
    if (listener == nullptr || event->mode != GDK_CROSSING_NORMAL) {
        return FALSE;
    }
    listener->OnViewMouseLeave();
    return FALSE;
}

gboolean SplitterGrabBroken(GtkWidget* widget, GdkEventGrabBroken*) {
    if (GtkSplitterView* owner = OwnerOf(widget);
        owner != nullptr && owner->Listener() != nullptr) {
        owner->Listener()->OnViewCaptureLost();
    }
    return FALSE;
}

void SplitterRemove(GtkContainer* container, GtkWidget* child) {
    if (GtkSplitterView* owner = OwnerOf(container)) {
        owner->ChildRemoved(child);
    }
}

void SplitterForall(GtkContainer* container, gboolean, GtkCallback callback, gpointer data) {
    if (GtkSplitterView* owner = OwnerOf(container)) {
        owner->ForEachChild(callback, data);
    }
}

void torvex_splitter_class_init(TorvexSplitterClass* klass) {
    GtkWidgetClass* widget_class = GTK_WIDGET_CLASS(klass);
    widget_class->realize = SplitterRealize;
    widget_class->size_allocate = SplitterSizeAllocate;
    widget_class->get_preferred_width = SplitterPreferredSize;
    widget_class->get_preferred_height = SplitterPreferredSize;
    widget_class->draw = SplitterDraw;
    widget_class->button_press_event = SplitterButtonPress;
    widget_class->button_release_event = SplitterButtonRelease;
    widget_class->motion_notify_event = SplitterMotion;
    widget_class->leave_notify_event = SplitterLeave;
    widget_class->grab_broken_event = SplitterGrabBroken;
    GtkContainerClass* container_class = GTK_CONTAINER_CLASS(klass);
    container_class->remove = SplitterRemove;
    container_class->forall = SplitterForall;
}

void torvex_splitter_init(TorvexSplitter* splitter) {
    splitter->owner = nullptr;
    GtkWidget* widget = GTK_WIDGET(splitter);
    gtk_widget_set_has_window(widget, TRUE);
    gtk_widget_set_can_focus(widget, TRUE);
}

void SetColour(cairo_t* cr, const torvex::platform::Rgb& colour) {
    cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
}

void DrawText(cairo_t* cr, const torvex::platform::PaintOp& op) {
    const torvex::platform::Rect& r = op.rect;
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.Width(), r.Height());
    cairo_clip(cr);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // The height given is the font's cell; the em is about four fifths of it.
    pango_font_description_set_absolute_size(font, op.font_height * 0.8 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_width(layout, r.Width() * PANGO_SCALE);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout, op.text.c_str(), static_cast<int>(op.text.size()));
    int text_width = 0;
    int text_height = 0;
    pango_layout_get_pixel_size(layout, &text_width, &text_height);
    SetColour(cr, op.colour);
    cairo_move_to(cr, r.left, r.top + (r.Height() - text_height) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_restore(cr);
}

// Glyphs this small read best unsmoothed, with hard pixel edges.
void DrawGlyph(cairo_t* cr, const torvex::platform::PaintOp& op) {
    using torvex::platform::SplitterGlyph;
    const double left = op.rect.left;
    const double top = op.rect.top;
    const double right = op.rect.right;
    const double bottom = op.rect.bottom;
    const double mid_x = (left + right) / 2;
    const double mid_y = (top + bottom) / 2;
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    SetColour(cr, op.colour);
    switch (op.glyph) {
        case SplitterGlyph::kLeftArrow:
            cairo_move_to(cr, right, top);
            cairo_line_to(cr, right, bottom);
            cairo_line_to(cr, left, mid_y);
            break;
        case SplitterGlyph::kRightArrow:
            cairo_move_to(cr, left, top);
            cairo_line_to(cr, left, bottom);
            cairo_line_to(cr, right, mid_y);
            break;
        case SplitterGlyph::kUpArrow:
            cairo_move_to(cr, left, bottom);
            cairo_line_to(cr, right, bottom);
            cairo_line_to(cr, mid_x, top);
            break;
        case SplitterGlyph::kDownArrow:
            cairo_move_to(cr, left, top);
            cairo_line_to(cr, right, top);
            cairo_line_to(cr, mid_x, bottom);
            break;
        case SplitterGlyph::kClose:
            // Two strokes two pixels wide, laid row by row so that they stay sharp.
            for (int row = 0; row < op.rect.Height(); ++row) {
                cairo_rectangle(cr, left + row, top + row, 2, 1);
                cairo_rectangle(cr, right - 2 - row, top + row, 2, 1);
            }
            cairo_fill(cr);
            cairo_restore(cr);
            return;
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_restore(cr);
}

}  // namespace

namespace torvex::platform {

GtkSplitterView::GtkSplitterView()
    : widget_(GTK_WIDGET(g_object_new(torvex_splitter_get_type(), nullptr))) {
    // The view holds the widget, so a container dropping it never destroys it.
    g_object_ref_sink(widget_);
    G_TYPE_CHECK_INSTANCE_CAST(widget_, torvex_splitter_get_type(), TorvexSplitter)->owner = this;
}

GtkSplitterView::~GtkSplitterView() {
    listener_ = nullptr;
    std::vector<GtkWidget*> widgets;
    for (const Child& child : children_) {
        widgets.push_back(child.widget);
    }
    for (GtkWidget* widget : widgets) {
        gtk_container_remove(GTK_CONTAINER(widget_), widget);
    }
    children_.clear();
    G_TYPE_CHECK_INSTANCE_CAST(widget_, torvex_splitter_get_type(), TorvexSplitter)->owner =
        nullptr;
    gtk_widget_destroy(widget_);
    g_object_unref(widget_);
}

GtkSplitterView::Child* GtkSplitterView::Find(GtkWidget* widget) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const Child& child) { return child.widget == widget; });
    return it == children_.end() ? nullptr : &*it;
}

GtkSplitterView::Child* GtkSplitterView::Find(const ChildWindow& window) {
    auto it = std::find_if(children_.begin(), children_.end(),
                           [&](const Child& child) { return child.window == &window; });
    return it == children_.end() ? nullptr : &*it;
}

void GtkSplitterView::AddChild(ChildWindow& child) {
    auto* widget = static_cast<GtkWidget*>(child.ToolkitWidget());
    if (widget == nullptr || Find(widget) != nullptr) {
        return;
    }
    if (GtkWidget* old_parent = gtk_widget_get_parent(widget)) {
        gtk_container_remove(GTK_CONTAINER(old_parent), widget);
    }
    children_.push_back({&child, widget, {}});
    gtk_widget_set_parent(widget, widget_);
}

void GtkSplitterView::RemoveChild(ChildWindow& child) {
    // Found by address alone: the window may be on its way out already.
    if (Child* entry = Find(child)) {
        gtk_container_remove(GTK_CONTAINER(widget_), entry->widget);
    }
}

void GtkSplitterView::ChildRemoved(GtkWidget* child) {
    if (Find(child) == nullptr) {
        return;
    }
    const bool was_visible = gtk_widget_get_visible(child);
    gtk_widget_unparent(child);
    std::erase_if(children_, [&](const Child& entry) { return entry.widget == child; });
    if (was_visible) {
        gtk_widget_queue_resize(widget_);
    }
}

void GtkSplitterView::PlaceChild(ChildWindow& child, const Rect& rect) {
    Child* entry = Find(child);
    if (entry == nullptr || entry->rect == rect) {
        return;
    }
    entry->rect = rect;
    // While the splitter lays out for a new size the children are allocated right after.
    if (!allocating_) {
        gtk_widget_queue_allocate(widget_);
    }
}

void GtkSplitterView::ForEachChild(GtkCallback callback, gpointer data) {
    // The callback may remove children, so walk a copy.
    std::vector<GtkWidget*> widgets;
    for (const Child& child : children_) {
        widgets.push_back(child.widget);
    }
    for (GtkWidget* widget : widgets) {
        callback(widget, data);
    }
}

void GtkSplitterView::Allocated(int width, int height) {
    if (width != width_ || height != height_) {
        width_ = width;
        height_ = height;
        if (listener_ != nullptr) {
            allocating_ = true;
            listener_->OnViewSize(width, height);
            allocating_ = false;
        }
    }
    AllocateChildren();
}

void GtkSplitterView::AllocateChildren() {
    for (const Child& child : children_) {
        if (!gtk_widget_get_visible(child.widget)) {
            continue;
        }
        GtkRequisition minimum;
        gtk_widget_get_preferred_size(child.widget, &minimum, nullptr);
        GtkAllocation allocation{child.rect.left, child.rect.top, std::max(0, child.rect.Width()),
                                 std::max(0, child.rect.Height())};
        gtk_widget_size_allocate(child.widget, &allocation);
    }
}

void GtkSplitterView::Draw(cairo_t* cr) {
    if (listener_ == nullptr) {
        return;
    }
    PaintList paint;
    listener_->OnViewPaint(paint);
    for (const PaintOp& op : paint) {
        switch (op.kind) {
            case PaintOp::Kind::kFill:
                SetColour(cr, op.colour);
                cairo_rectangle(cr, op.rect.left, op.rect.top, op.rect.Width(), op.rect.Height());
                cairo_fill(cr);
                break;
            case PaintOp::Kind::kText:
                DrawText(cr, op);
                break;
            case PaintOp::Kind::kGlyph:
                DrawGlyph(cr, op);
                break;
        }
    }
}

std::unique_ptr<SplitterView> CreateGtkSplitterView() {
    return std::make_unique<GtkSplitterView>();
}

}  // namespace torvex::platform

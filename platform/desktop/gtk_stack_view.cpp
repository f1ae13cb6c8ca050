#include "platform/desktop/gtk_stack_view.h"

#include <gtk/gtk.h>

#include <map>
#include <vector>

namespace torvex::platform {
namespace {

constexpr int kBorder = 5;

// A button that cannot be pressed looks it, whatever the desktop's theme makes of the state.
GtkStyleProvider* GrayedButtonStyle() {
    static GtkCssProvider* const style = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            provider,
            "button:disabled { opacity: 0.45; } button:disabled label { color: #8c8c8c; }", -1,
            nullptr);
        return provider;
    }();
    return GTK_STYLE_PROVIDER(style);
}

// A button of fixed width gives its caption all but a little of it.
GtkStyleProvider* NarrowButtonStyle() {
    static GtkCssProvider* const style = [] {
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(
            provider, "button { padding-left: 2px; padding-right: 2px; }", -1, nullptr);
        return provider;
    }();
    return GTK_STYLE_PROVIDER(style);
}

class GtkStackView : public StackView {
public:
    GtkStackView() : box_(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0)) {
        // The view holds the widget, so a container dropping it never destroys it.
        g_object_ref_sink(box_);
        gtk_container_set_border_width(GTK_CONTAINER(box_), kBorder);
        gtk_widget_show(box_);
    }
    ~GtkStackView() override {
        listener_ = nullptr;
        // The placed windows keep their own widgets: they leave before the boxes go.
        for (GtkWidget* widget : placed_) {
            if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
                gtk_container_remove(GTK_CONTAINER(parent), widget);
            }
        }
        gtk_widget_destroy(box_);
        g_object_unref(box_);
    }

    GtkStackView(const GtkStackView&) = delete;
    GtkStackView& operator=(const GtkStackView&) = delete;

    void Show(bool shown) override { gtk_widget_set_visible(box_, shown ? TRUE : FALSE); }
    bool IsShown() const override { return gtk_widget_get_visible(box_) != FALSE; }
    void* ToolkitWidget() override { return box_; }

    void SetListener(Listener* listener) override { listener_ = listener; }

    void AddRow(const std::vector<StackCell>& cells, int32_t height) override {
        GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        for (const StackCell& cell : cells) {
            if (GtkWidget* widget = MakeCell(cell)) {
                const bool grows = cell.width == 0;
                if (!grows && cell.kind == StackCell::Kind::kWindow) {
                    widget = FixedWidth(widget, cell.width);
                    windows_[cell.window] = widget;
                } else if (!grows) {
                    gtk_widget_set_size_request(widget, cell.width, -1);
                }
                gtk_widget_set_hexpand(widget, grows ? TRUE : FALSE);
                gtk_widget_set_vexpand(widget, height == 0 ? TRUE : FALSE);
                gtk_widget_set_margin_start(widget, kBorder);
                gtk_widget_set_margin_end(widget, kBorder);
                gtk_box_pack_start(GTK_BOX(row), widget, grows ? TRUE : FALSE, TRUE, 0);
            }
        }
        gtk_widget_show(row);
        if (height != 0) {
            row = FixedHeight(row, height);
        }
        gtk_widget_set_margin_top(row, kBorder);
        gtk_widget_set_margin_bottom(row, kBorder);
        gtk_box_pack_start(GTK_BOX(box_), row, height == 0 ? TRUE : FALSE, TRUE, 0);
    }

    void SetLabel(uint32_t id, const std::string& text) override {
        if (const auto found = labels_.find(id); found != labels_.end()) {
            gtk_label_set_text(GTK_LABEL(found->second), text.c_str());
        }
    }

    void EnableButton(uint32_t id, bool enabled) override {
        if (const auto found = buttons_.find(id); found != buttons_.end()) {
            gtk_widget_set_sensitive(found->second, enabled ? TRUE : FALSE);
        }
    }

    void ShowCell(const ChildWindow& window, bool shown) override {
        if (const auto found = windows_.find(&window); found != windows_.end()) {
            gtk_widget_set_visible(found->second, shown ? TRUE : FALSE);
        }
    }

private:
    // The row in a holder exactly that high: a box would give a row up to the height its
    // content would like (a page's whole height) before the growing row gets any.
    static GtkWidget* FixedHeight(GtkWidget* row, int32_t height) {
        GtkWidget* holder = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder), GTK_POLICY_NEVER,
                                       GTK_POLICY_EXTERNAL);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(holder), GTK_SHADOW_NONE);
        gtk_widget_set_size_request(holder, -1, height);
        gtk_container_add(GTK_CONTAINER(holder), row);
        gtk_widget_show(holder);
        return holder;
    }

    // A window exactly that wide: a box would give a page as wide as its content would like
    // before the growing cell beside it gets any.
    static GtkWidget* FixedWidth(GtkWidget* window, int32_t width) {
        GtkWidget* holder = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(holder), GTK_POLICY_EXTERNAL,
                                       GTK_POLICY_NEVER);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(holder), GTK_SHADOW_NONE);
        gtk_widget_set_size_request(holder, width, -1);
        gtk_container_add(GTK_CONTAINER(holder), window);
        gtk_widget_show(holder);
        return holder;
    }

    GtkWidget* MakeCell(const StackCell& cell) {
        switch (cell.kind) {
            case StackCell::Kind::kWindow:
                return PlaceWindow(cell.window);
            case StackCell::Kind::kButton:
                return MakeButton(cell);
            case StackCell::Kind::kLabel: {
                GtkWidget* label = gtk_label_new(cell.text.c_str());
                gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
                gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
                gtk_widget_show(label);
                labels_[cell.id] = label;
                return label;
            }
        }
        return nullptr;
    }

    GtkWidget* PlaceWindow(ChildWindow* window) {
        auto* widget =
            window != nullptr ? static_cast<GtkWidget*>(window->ToolkitWidget()) : nullptr;
        if (widget == nullptr) {
            return nullptr;
        }
        if (GtkWidget* parent = gtk_widget_get_parent(widget)) {
            gtk_container_remove(GTK_CONTAINER(parent), widget);
        }
        placed_.push_back(widget);
        windows_[window] = widget;
        return widget;
    }

    GtkWidget* MakeButton(const StackCell& cell) {
        GtkWidget* button = gtk_button_new_with_label(cell.text.c_str());
        if (cell.width != 0) {
            // A fixed width holds however long the caption: it is cut short instead, so that a
            // row of buttons never widens its window past the width it was given.
            gtk_label_set_ellipsize(GTK_LABEL(gtk_bin_get_child(GTK_BIN(button))),
                                    PANGO_ELLIPSIZE_END);
            gtk_style_context_add_provider(gtk_widget_get_style_context(button),
                                           NarrowButtonStyle(),
                                           GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        }
        if (!cell.tooltip.empty()) {
            gtk_widget_set_tooltip_text(button, cell.tooltip.c_str());
        }
        gtk_style_context_add_provider(gtk_widget_get_style_context(button), GrayedButtonStyle(),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_set_data(G_OBJECT(button), "torvex-id", GUINT_TO_POINTER(cell.id));
        g_signal_connect(button, "clicked", G_CALLBACK(&GtkStackView::OnClicked), this);
        gtk_widget_show(button);
        buttons_[cell.id] = button;
        return button;
    }

    static void OnClicked(GtkButton* button, gpointer data) {
        auto* self = static_cast<GtkStackView*>(data);
        if (self->listener_ != nullptr) {
            self->listener_->OnButton(
                GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(button), "torvex-id")));
        }
    }

    GtkWidget* box_;
    Listener* listener_ = nullptr;
    std::vector<GtkWidget*> placed_;
    std::map<const ChildWindow*, GtkWidget*> windows_;
    std::map<uint32_t, GtkWidget*> labels_;
    std::map<uint32_t, GtkWidget*> buttons_;
};

}  // namespace

std::unique_ptr<StackView> CreateGtkStackView() {
    return std::make_unique<GtkStackView>();
}

}  // namespace torvex::platform

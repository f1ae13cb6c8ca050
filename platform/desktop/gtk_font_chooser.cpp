/*
 * Lets the user pick a font or a colour in GTK's own chooser dialogs. Both methods convert the
 * initial value into GTK's types, run the dialog, and convert the answer back only after OK; every
 * other response gives an empty optional. The font dialog gets an extra row for underline,
 * strikeout and colour, which a Pango font description doesn't cover in this code. Colours are
 * 0xRRGGBB outside and channels from 0.0 to 1.0 inside GTK.
 */
#include "platform/desktop/gtk_font_chooser.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>

#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/toolkit_runs.h"

namespace torvex::platform {
namespace {

// The top byte is ignored and the result is fully opaque.
GdkRGBA RgbaOf(uint32_t color) {
    return {static_cast<double>((color >> 16) & 0xFF) / 255.0,
            static_cast<double>((color >> 8) & 0xFF) / 255.0,
            static_cast<double>(color & 0xFF) / 255.0, 1.0};
}

// The inverse of RgbaOf, with alpha dropped. Red 1.0, green 0.5 and blue 0.0 give 0xFF8000, since
// 127.5 rounds up to 128. Rounding matters: plain truncation could turn a channel that went
// through RgbaOf into the next lower value.
uint32_t ColorOf(const GdkRGBA& rgba) {
    const auto channel = [](double value) {
        return static_cast<uint32_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
    };
    return channel(rgba.red) << 16 | channel(rgba.green) << 8 | channel(rgba.blue);
}

// The caller owns the result and must release it with pango_font_description_free.
PangoFontDescription* DescriptionOf(const FontChoice& font) {
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.face.c_str());
    // Pango counts in 1/1024 of a point, so 12 points are 12288.
    pango_font_description_set_size(description, font.points * PANGO_SCALE);
    pango_font_description_set_weight(description,
                                      font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description,
                                     font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

// The face, size, weight and slant of the description into the choice.
void ReadDescription(const PangoFontDescription* description, FontChoice& font) {
    // A missing family or size leaves the value already in the choice, so the caller should fill
    // it beforehand.
    if (const char* family = pango_font_description_get_family(description)) {
        font.face = family;
    }
    const int size = pango_font_description_get_size(description);
    if (size > 0) {
        // The choice holds whole points: 10.5 becomes 11, and a size that would round to 0 becomes
        // 1.
        font.points =
            std::max(1, static_cast<int32_t>(std::lround(static_cast<double>(size) / PANGO_SCALE)));
    }
    // The many Pango weights shrink to a yes or no: semibold and heavier count as bold, medium
    // doesn't. Likewise oblique counts as italic.
    font.bold = pango_font_description_get_weight(description) >= PANGO_WEIGHT_SEMIBOLD;
    font.italic = pango_font_description_get_style(description) != PANGO_STYLE_NORMAL;
}

// The underscore in the label marks the access key, so "Stri_keout" answers to Alt+K. The box owns
// the returned button.
GtkWidget* CheckButton(GtkWidget* box, const char* label, bool active) {
    GtkWidget* button = gtk_check_button_new_with_mnemonic(label);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), active ? TRUE : FALSE);
    gtk_box_pack_start(GTK_BOX(box), button, FALSE, FALSE, 0);
    return button;
}

}  // namespace

std::optional<FontChoice> DesktopFontChooser::ChooseFont(ChildWindow* owner,
                                                         const FontChoice& initial) {
    GtkWidget* dialog = gtk_font_chooser_dialog_new("Font", OwnerWindowOf(owner));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    PangoFontDescription* start = DescriptionOf(initial);
    gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(dialog), start);
    pango_font_description_free(start);

    GtkWidget* effects = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(effects), 6);
    GtkWidget* underline = CheckButton(effects, "_Underline", initial.underline);
    GtkWidget* strike_out = CheckButton(effects, "Stri_keout", initial.strike_out);
    const GdkRGBA start_color = RgbaOf(initial.color);
    GtkWidget* color = gtk_color_button_new_with_rgba(&start_color);
    // Widgets packed from the end fill the row from the right, so the colour button stands at the
    // edge and its label, packed second, to its left.
    gtk_box_pack_end(GTK_BOX(effects), color, FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(effects), gtk_label_new("Colour:"), FALSE, FALSE, 0);
    gtk_box_pack_end(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), effects, FALSE,
                     FALSE, 0);
    // Widgets in GTK 3 start hidden, and showing the dialog doesn't show children added to it.
    gtk_widget_show_all(effects);

    const HeldDialog held(dialog);
    if (RunDialog(dialog) != GTK_RESPONSE_OK) {
        return std::nullopt;
    }
    // Starts from the initial choice, so whatever the dialog leaves unset keeps its old value.
    FontChoice chosen = initial;
    // The chooser returns a description that must be freed here, or null when no font is selected.
    if (PangoFontDescription* description =
            gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(dialog))) {
        ReadDescription(description, chosen);
        pango_font_description_free(description);
    }
    chosen.underline = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(underline)) != FALSE;
    chosen.strike_out = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(strike_out)) != FALSE;
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(color), &rgba);
    chosen.color = ColorOf(rgba);
    return chosen;
}

std::optional<uint32_t> DesktopFontChooser::ChooseColour(ChildWindow* owner, uint32_t initial) {
    GtkWidget* dialog = gtk_color_chooser_dialog_new("Colour", OwnerWindowOf(owner));
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    // The result has no room for alpha, so the dialog doesn't offer it.
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    const GdkRGBA start = RgbaOf(initial);
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &start);
    const HeldDialog held(dialog);
    if (RunDialog(dialog) != GTK_RESPONSE_OK) {
        return std::nullopt;
    }
    GdkRGBA rgba;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &rgba);
    return ColorOf(rgba);
}

}  // namespace torvex::platform

/*
 * Implements a rich text editor on a GtkTextView, keeping all formatting as named buffer tags. A
 * tag's name carries its value, so ApplyFormat writes a format by building names and FormatOf gets
 * it back by parsing them; Read and Write use the two to move between the buffer and RichText.
 * Changes made by the program run under an OwnChange guard, while the user's insertions pass two
 * signal handlers, one before the insertion for the length limit and one after it for the format.
 * Automatic links are derived from the text after changes and do not enter the content read back.
 * Positions are character offsets in which a picture counts as one.
 */
#include "platform/desktop/gtk_rich_edit.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <vector>

#include "platform/desktop/gtk_pixbuf.h"
#include "platform/utf8.h"

namespace torvex::platform {
namespace {

// Tag names: one tag per effect, and one per value of the items that have values.
constexpr char kBold[] = "bold";
constexpr char kItalic[] = "italic";
constexpr char kUnderline[] = "underline";
constexpr char kStrikeOut[] = "strike";
// Does not begin with the kLink prefix, so FormatOf passes over it and removing the link family
// leaves it in place.
constexpr char kAutoLink[] = "autolink";
// The value follows the prefix, as in "size:240" or "color:ff0000"; equal values thereby share one
// tag.
constexpr std::string_view kFace = "face:";
constexpr std::string_view kSize = "size:";
constexpr std::string_view kColor = "color:";
constexpr std::string_view kLink = "link:";

constexpr char kLinkColor[] = "#0000ff";

// Red is in the high byte of the three: 0xFF8000 gives 1.0, about 0.5 and 0.0.
GdkRGBA Rgba(uint32_t color) {
    return {((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0, (color & 0xFF) / 255.0,
            1.0};
}

// The mask keeps the result at six digits, which fit the buffer with their terminator. Leading
// zeros stay, so 0x00FF00 gives "00ff00", as CSS needs it.
std::string Hex(uint32_t color) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", color & 0xFFFFFF);
    return text;
}

// A text shorter than the prefix compares unequal, since substr stops at its end.
bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string TagName(gpointer tag) {
    // g_object_get hands out a copy of the string, which has to be freed; it stays null for a tag
    // without a name.
    gchar* name = nullptr;
    g_object_get(tag, "name", &name, nullptr);
    std::string text = name != nullptr ? name : "";
    g_free(name);
    return text;
}

// Keypad keys count as their main counterparts, and Shift+Tab, which can arrive as a keyval of its
// own, counts as Tab. Keys without a counterpart give nullopt, and OnKeyPress then leaves them to
// GTK.
std::optional<EditKey> EditKeyOf(guint keyval) {
    switch (keyval) {
        case GDK_KEY_Left:
        case GDK_KEY_KP_Left:
            return EditKey::kLeft;
        case GDK_KEY_Up:
        case GDK_KEY_KP_Up:
            return EditKey::kUp;
        case GDK_KEY_Right:
        case GDK_KEY_KP_Right:
            return EditKey::kRight;
        case GDK_KEY_Down:
        case GDK_KEY_KP_Down:
            return EditKey::kDown;
        case GDK_KEY_Home:
        case GDK_KEY_KP_Home:
            return EditKey::kHome;
        case GDK_KEY_End:
        case GDK_KEY_KP_End:
            return EditKey::kEnd;
        case GDK_KEY_Page_Up:
        case GDK_KEY_KP_Page_Up:
            return EditKey::kPageUp;
        case GDK_KEY_Page_Down:
        case GDK_KEY_KP_Page_Down:
            return EditKey::kPageDown;
        case GDK_KEY_BackSpace:
            return EditKey::kBackspace;
        case GDK_KEY_Tab:
        case GDK_KEY_ISO_Left_Tab:
            return EditKey::kTab;
        case GDK_KEY_Return:
        case GDK_KEY_KP_Enter:
            return EditKey::kEnter;
        default:
            return std::nullopt;
    }
}

}  // namespace

struct GtkRichEdit::Impl {
    // Our own changes of the buffer: the typing rules and the text limit are the user's.
    class OwnChange {
    public:
        // Guards nest: ReplaceSelection holds one while Write opens another, so the count goes 1,
        // 2, 1, 0. The links are searched once, when the outermost guard ends, and not after every
        // inserted run.
        explicit OwnChange(Impl& impl) : impl_(impl) { ++impl_.own_changes; }
        ~OwnChange() {
            if (--impl_.own_changes == 0) {
                impl_.UpdateAutoLinks();
            }
        }

    private:
        Impl& impl_;
    };

    // A change of the text makes iterators invalid, so the methods keep offsets across changes and
    // fetch fresh iterators here.
    GtkTextIter IterAt(int32_t offset) const {
        GtkTextIter iter;
        gtk_text_buffer_get_iter_at_offset(buffer, &iter, offset);
        return iter;
    }
    int32_t Length() const { return gtk_text_buffer_get_char_count(buffer); }
    TextSpan SelectionSpan() const;

    GtkTextTag* Tag(const std::string& name);
    void RemoveFamily(std::string_view family, GtkTextIter* start, GtkTextIter* end);
    void ApplyFormat(int32_t first, int32_t last, const CharFormat& format, uint32_t mask);
    CharFormat FormatOf(const GtkTextIter& iter) const;
    CharFormat TypingFormat() const;
    RichText Read(int32_t first, int32_t last) const;
    // Puts the text in at the offset; returns the offset behind it.
    int32_t Write(int32_t at, const RichText& text);
    void ReplaceSelection(const RichText& text);
    void UpdateAutoLinks();
    // The link under a point of the event's window.
    std::optional<FoundLink> LinkUnder(GdkWindow* window, double x, double y) const;

    static void OnInsertText(GtkTextBuffer*, GtkTextIter* location, gchar* text, gint length,
                             gpointer data);
    static void OnTextInserted(GtkTextBuffer*, GtkTextIter* location, gchar* text, gint length,
                               gpointer data);
    static void OnChanged(GtkTextBuffer*, gpointer data);
    static gboolean OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data);
    static gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data);
    static gboolean OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data);

    // Held by a reference of our own. The view and its buffer are borrowed and live through it.
    GtkWidget* scrolled = nullptr;
    GtkWidget* view = nullptr;
    GtkTextBuffer* buffer = nullptr;
    GtkCssProvider* css = nullptr;
    // Owned by the buffer; ScrollToEnd moves it to the end before use.
    GtkTextMark* end_mark = nullptr;
    // The tags made so far by name. The buffer's tag table owns them, and entries stay even when
    // no text uses them any more.
    std::map<std::string, GtkTextTag*> tags;
    Listener* listener = nullptr;
    // The typing format holds for text put in where it was set, and goes on behind that text.
    std::optional<CharFormat> typing_format;
    // Has a meaning only while typing_format is set.
    int32_t typing_offset = 0;
    // The number of open OwnChange guards; above zero the insertion handlers and the link search
    // stand back.
    int own_changes = 0;
    bool updating_links = false;
    bool auto_links = false;
    // In characters, checked for the user's insertions only; Write may go beyond it.
    int32_t limit = 32767;
    uint32_t background = 0xFFFFFF;
};

// The bounds come in text order wherever the caret is, so first is never above last; they are
// equal when nothing is selected.
TextSpan GtkRichEdit::Impl::SelectionSpan() const {
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_selection_bounds(buffer, &start, &end);
    return {gtk_text_iter_get_offset(&start), gtk_text_iter_get_offset(&end)};
}

// Link tags lie above every other tag, so that links show in the link colour whatever colour
// their text has.
GtkTextTag* GtkRichEdit::Impl::Tag(const std::string& name) {
    // A tag is made at the first use of its name and reused afterwards, as a tag table takes each
    // name once.
    auto found = tags.find(name);
    if (found != tags.end()) {
        return found->second;
    }
    GtkTextTag* tag = gtk_text_buffer_create_tag(buffer, name.c_str(), nullptr);
    const bool link = name == kAutoLink || StartsWith(name, kLink);
    if (name == kBold) {
        g_object_set(tag, "weight", PANGO_WEIGHT_BOLD, nullptr);
    } else if (name == kItalic) {
        g_object_set(tag, "style", PANGO_STYLE_ITALIC, nullptr);
    } else if (name == kUnderline) {
        g_object_set(tag, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    } else if (name == kStrikeOut) {
        g_object_set(tag, "strikethrough", TRUE, nullptr);
    } else if (StartsWith(name, kFace)) {
        g_object_set(tag, "family", name.c_str() + kFace.size(), nullptr);
    } else if (StartsWith(name, kSize)) {
        // Sizes are twentieths of a point, so "size:210" gives 10.5. Dividing by 20.0 also yields
        // the double that this property reads from the variable arguments; an int would be misread
        // there.
        g_object_set(tag, "size-points", std::atoi(name.c_str() + kSize.size()) / 20.0, nullptr);
    } else if (StartsWith(name, kColor)) {
        const GdkRGBA rgba = Rgba(std::strtoul(name.c_str() + kColor.size(), nullptr, 16));
        g_object_set(tag, "foreground-rgba", &rgba, nullptr);
    } else if (link) {
        g_object_set(tag, "foreground", kLinkColor, "underline", PANGO_UNDERLINE_SINGLE, nullptr);
    }
    if (link) {
        // The table already counts the new tag, so with five tags the top priority is 4. Other
        // tags enter at 0 and push the rest up, which keeps each link tag above them no matter in
        // which order tags are made.
        gtk_text_tag_set_priority(
            tag, gtk_text_tag_table_get_size(gtk_text_buffer_get_tag_table(buffer)) - 1);
    } else {
        gtk_text_tag_set_priority(tag, 0);
    }
    tags.emplace(name, tag);
    return tag;
}

// Clears an item whatever its value, for example all "color:" tags. Without this, text given a
// second colour would carry both tags, and their priority instead of the latest change would
// decide which one shows. For the effects the family is the full name of a single tag.
void GtkRichEdit::Impl::RemoveFamily(std::string_view family, GtkTextIter* start,
                                     GtkTextIter* end) {
    for (const auto& [name, tag] : tags) {
        if (StartsWith(name, family)) {
            gtk_text_buffer_remove_tag(buffer, tag, start, end);
        }
    }
}

// Changes just the items named in the mask. With bold and italic in the mask, bold on and italic
// off, the range gains the bold tag, loses the italic one and keeps its face, size and colour.
void GtkRichEdit::Impl::ApplyFormat(int32_t first, int32_t last, const CharFormat& format,
                                    uint32_t mask) {
    GtkTextIter start = IterAt(first);
    GtkTextIter end = IterAt(last);
    // Changing tags does not change the text, so the same two iterators serve all items.
    const auto set = [&](std::string_view family, bool on, const std::string& name) {
        RemoveFamily(family, &start, &end);
        if (on) {
            gtk_text_buffer_apply_tag(buffer, Tag(name), &start, &end);
        }
    };
    if (mask & kFormatBold) {
        set(kBold, format.bold, kBold);
    }
    if (mask & kFormatItalic) {
        set(kItalic, format.italic, kItalic);
    }
    if (mask & kFormatUnderline) {
        set(kUnderline, format.underline, kUnderline);
    }
    if (mask & kFormatStrikeOut) {
        set(kStrikeOut, format.strike_out, kStrikeOut);
    }
    if (mask & kFormatFace) {
        set(kFace, true, std::string(kFace) + format.face);
    }
    if (mask & kFormatSize) {
        set(kSize, true, std::string(kSize) + std::to_string(format.size));
    }
    // The automatic colour is the absence of a colour tag, which lets the view's own text colour
    // through.
    if (mask & kFormatColor) {
        set(kColor, !format.auto_color, std::string(kColor) + Hex(format.color));
    }
    if (mask & kFormatLink) {
        set(kLink, !format.link.empty(), std::string(kLink) + format.link);
    }
}

// Starts from CharFormat's defaults and overrides the items that have a tag at this character. The
// returned list is ours to free, the tags in it are not.
CharFormat GtkRichEdit::Impl::FormatOf(const GtkTextIter& iter) const {
    CharFormat format;
    GSList* on = gtk_text_iter_get_tags(&iter);
    for (GSList* item = on; item != nullptr; item = item->next) {
        const std::string name = TagName(item->data);
        if (name == kBold) {
            format.bold = true;
        } else if (name == kItalic) {
            format.italic = true;
        } else if (name == kUnderline) {
            format.underline = true;
        } else if (name == kStrikeOut) {
            format.strike_out = true;
        } else if (StartsWith(name, kFace)) {
            format.face = name.substr(kFace.size());
        } else if (StartsWith(name, kSize)) {
            format.size = std::atoi(name.c_str() + kSize.size());
        } else if (StartsWith(name, kColor)) {
            format.color = std::strtoul(name.c_str() + kColor.size(), nullptr, 16);
            format.auto_color = false;
        } else if (StartsWith(name, kLink)) {
            format.link = name.substr(kLink.size());
        }
    }
    g_slist_free(on);
    return format;
}

// The format that new text would get at the selection. A format set at the caret wins while the
// caret is still there; otherwise the first selected character decides, or the one before the
// caret, or at offset 0 the one behind it. With the caret at 5 that is character 4.
CharFormat GtkRichEdit::Impl::TypingFormat() const {
    const TextSpan selection = SelectionSpan();
    if (typing_format && selection.first == typing_offset && selection.last == typing_offset) {
        return *typing_format;
    }
    CharFormat format;
    if (Length() > 0) {
        const int32_t at = selection.first < selection.last || selection.first == 0
                               ? selection.first
                               : selection.first - 1;
        format = FormatOf(IterAt(std::min(at, Length() - 1)));
    }
    // New text beside a link does not become part of it.
    format.link.clear();
    return format;
}

// Walks from one tag change to the next, so a single format holds for each piece, and cuts the
// final piece at last. An empty range gives an empty text.
RichText GtkRichEdit::Impl::Read(int32_t first, int32_t last) const {
    RichText text;
    GtkTextIter at = IterAt(first);
    while (gtk_text_iter_get_offset(&at) < last) {
        GtkTextIter next = at;
        gtk_text_iter_forward_to_tag_toggle(&next, nullptr);
        if (gtk_text_iter_get_offset(&next) > last) {
            next = IterAt(last);
        }
        const CharFormat format = FormatOf(at);
        // A slice has U+FFFC where a picture stands, while the buffer's plain text call would
        // leave it out and shift the offsets behind it.
        gchar* slice = gtk_text_buffer_get_slice(buffer, &at, &next, TRUE);
        const std::string_view piece(slice);
        int32_t offset = gtk_text_iter_get_offset(&at);
        std::size_t pending = 0;  // where the text not yet appended begins
        // Two counters run side by side: pos in bytes, moved by DecodeUtf8, and offset in
        // characters, moved by the loop even on continue. For "ab", a picture and "c", the picture
        // is found at byte 2 and offset 2, and pending moves to byte 5, where "c" begins.
        for (std::size_t pos = 0; pos < piece.size(); ++offset) {
            const std::size_t start = pos;
            if (DecodeUtf8(piece, pos) != 0xFFFC) {
                continue;
            }
            GtkTextIter object = IterAt(offset);
            // The character can also occur as ordinary text; without a pixbuf it stays in the
            // pending text.
            if (GdkPixbuf* pixbuf = gtk_text_iter_get_pixbuf(&object)) {
                // The text in front of the picture has to go in first to keep the order.
                text.AppendText(piece.substr(pending, start - pending), format);
                text.AppendPicture(std::make_shared<Bitmap>(BitmapOf(pixbuf)), format);
                pending = pos;
            }
        }
        text.AppendText(piece.substr(pending), format);
        g_free(slice);
        at = next;
    }
    return text;
}

int32_t GtkRichEdit::Impl::Write(int32_t at, const RichText& text) {
    // Keeps the limit and the typing format away from this text, which brings formats of its own.
    OwnChange own(*this);
    for (const RichRun& run : text.Runs()) {
        GtkTextIter iter = IterAt(at);
        if (run.picture) {
            GdkPixbuf* pixbuf = PixbufOf(*run.picture);
            gtk_text_buffer_insert_pixbuf(buffer, &iter, pixbuf);
            g_object_unref(pixbuf);
        } else {
            gtk_text_buffer_insert(buffer, &iter, run.text.data(),
                                   static_cast<gint>(run.text.size()));
        }
        // Inserting moves the iterator behind the new text, which gives the range to format.
        // Starting at 10, a run of five characters ends at 15 and a picture after it at 16.
        const int32_t end = gtk_text_iter_get_offset(&iter);
        // All items are set, since text put inside a tagged range takes on the tags around it, and
        // those must not mix with the run's format.
        ApplyFormat(at, end, run.format, kFormatAll);
        at = end;
    }
    return at;
}

// Replaces the selection, or inserts at the caret when nothing is selected, and leaves the caret
// behind the new text. The start is kept as an offset because the deletion makes the iterators
// invalid.
void GtkRichEdit::Impl::ReplaceSelection(const RichText& text) {
    OwnChange own(*this);
    const TextSpan selection = SelectionSpan();
    GtkTextIter start = IterAt(selection.first);
    GtkTextIter end = IterAt(selection.last);
    gtk_text_buffer_delete(buffer, &start, &end);
    const int32_t caret = Write(selection.first, text);
    GtkTextIter place = IterAt(caret);
    gtk_text_buffer_place_cursor(buffer, &place);
    // The remembered format belonged to a caret position from before the change.
    typing_format.reset();
}

// Drops all automatic link tags and searches the whole text again, so links that were edited apart
// lose their tag. During our own changes it does nothing, as the end of the outermost guard calls
// it again.
void GtkRichEdit::Impl::UpdateAutoLinks() {
    if (updating_links || own_changes > 0) {
        return;
    }
    updating_links = true;
    GtkTextIter start;
    GtkTextIter end;
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    // Looking the tag up without this check would put a null entry into the map.
    if (tags.count(kAutoLink) > 0) {
        gtk_text_buffer_remove_tag(buffer, tags[kAutoLink], &start, &end);
    }
    if (auto_links) {
        // As a slice keeps one character for each picture, the spans found in it fit the buffer's
        // offsets.
        gchar* text = gtk_text_buffer_get_slice(buffer, &start, &end, TRUE);
        for (const TextSpan& span : FindWebLinks(text)) {
            GtkTextIter first = IterAt(span.first);
            GtkTextIter last = IterAt(span.last);
            gtk_text_buffer_apply_tag(buffer, Tag(kAutoLink), &first, &last);
        }
        g_free(text);
    }
    updating_links = false;
}

std::optional<FoundLink> GtkRichEdit::Impl::LinkUnder(GdkWindow* window, double x, double y) const {
    GtkTextView* text_view = GTK_TEXT_VIEW(view);
    const GtkTextWindowType type = gtk_text_view_get_window_type(text_view, window);
    // Events from the view's other windows, such as its borders, have coordinates that do not
    // refer to text.
    if (type != GTK_TEXT_WINDOW_TEXT) {
        return std::nullopt;
    }
    int buffer_x = 0;
    int buffer_y = 0;
    gtk_text_view_window_to_buffer_coords(text_view, type, static_cast<int>(x), static_cast<int>(y),
                                          &buffer_x, &buffer_y);
    GtkTextIter iter;
    // Fails where there is no text under the point, such as to the right of a short line.
    if (!gtk_text_view_get_iter_at_location(text_view, &iter, buffer_x, buffer_y)) {
        return std::nullopt;
    }
    bool on_link = false;
    GSList* on = gtk_text_iter_get_tags(&iter);
    // The tags are tested first, so the whole text is read only when the point is on a link. That
    // matters for OnMotion, which asks on every movement.
    for (GSList* item = on; item != nullptr && !on_link; item = item->next) {
        const std::string name = TagName(item->data);
        on_link = name == kAutoLink || StartsWith(name, kLink);
    }
    g_slist_free(on);
    if (!on_link) {
        return std::nullopt;
    }
    return LinkAt(Read(0, Length()), gtk_text_iter_get_offset(&iter), auto_links);
}

void GtkRichEdit::Impl::OnInsertText(GtkTextBuffer*, GtkTextIter*, gchar* text, gint length,
                                     gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->own_changes > 0) {
        return;
    }
    const TextSpan selection = impl->SelectionSpan();
    const auto added = static_cast<int32_t>(g_utf8_strlen(text, length));
    // The length is counted in characters, with the selection taken as replaced. With a limit of
    // 10, nine characters of which two are selected accept three more but not four.
    if (impl->Length() - (selection.last - selection.first) + added > impl->limit) {
        // This handler runs before the buffer's own one, so stopping the signal refuses the whole
        // insertion, with nothing cut to fit, and OnTextInserted is not reached either.
        g_signal_stop_emission_by_name(impl->buffer, "insert-text");
        gtk_widget_error_bell(impl->view);
    }
}

// Typed and pasted text takes the typing format.
void GtkRichEdit::Impl::OnTextInserted(GtkTextBuffer*, GtkTextIter* location, gchar* text,
                                       gint length, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->own_changes > 0) {
        return;
    }
    // After the insertion the location lies behind the new text, so the start is found by counting
    // back its characters.
    const int32_t end = gtk_text_iter_get_offset(location);
    const int32_t start = end - static_cast<int32_t>(g_utf8_strlen(text, length));
    CharFormat format;
    if (impl->typing_format && impl->typing_offset == start) {
        format = *impl->typing_format;
        // Moves along with the text: a format set at 5 applies to the next letter and then waits
        // at 6.
        impl->typing_offset = end;
    } else if (impl->Length() > end - start) {
        // Takes the format of the character before, or at the start of the buffer of the one
        // behind the new text. If there is no other text, the defaults stay.
        format = impl->FormatOf(impl->IterAt(start > 0 ? start - 1 : end));
        format.link.clear();
    }
    impl->ApplyFormat(start, end, format, kFormatAll);
}

// Also runs for our own changes, where UpdateAutoLinks returns at once because a guard is open.
void GtkRichEdit::Impl::OnChanged(GtkTextBuffer*, gpointer data) {
    static_cast<Impl*>(data)->UpdateAutoLinks();
}

gboolean GtkRichEdit::Impl::OnButtonPress(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    // GDK sends extra events for double and triple clicks besides the plain presses; those are
    // left out so that a press is reported once.
    if (impl->listener == nullptr || event->type != GDK_BUTTON_PRESS) {
        return FALSE;
    }
    const bool right = event->button == GDK_BUTTON_SECONDARY;
    if (right) {
        impl->listener->OnRightButtonDown();
    }
    if (event->button != GDK_BUTTON_PRIMARY && !right) {
        return FALSE;
    }
    if (auto link = impl->LinkUnder(event->window, event->x, event->y)) {
        impl->listener->OnLink(
            {right ? LinkMouse::kRightDown : LinkMouse::kLeftDown, link->span, link->address});
    }
    // Lets GTK handle the press as well, so the caret and the selection work as usual.
    return FALSE;
}

gboolean GtkRichEdit::Impl::OnButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->listener == nullptr || event->button != GDK_BUTTON_PRIMARY) {
        return FALSE;
    }
    if (auto link = impl->LinkUnder(event->window, event->x, event->y)) {
        impl->listener->OnLink({LinkMouse::kLeftUp, link->span, link->address});
    }
    return FALSE;
}

// The pointer shape follows the link even without a listener; the listener is told about moves
// over links only.
gboolean GtkRichEdit::Impl::OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    const std::optional<FoundLink> link = impl->LinkUnder(event->window, event->x, event->y);
    GdkWindow* text_window =
        gtk_text_view_get_window(GTK_TEXT_VIEW(impl->view), GTK_TEXT_WINDOW_TEXT);
    if (text_window != nullptr) {
        GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(text_window),
                                                     link ? "pointer" : "text");
        gdk_window_set_cursor(text_window, cursor);
        // The window keeps its own reference to the cursor. There may be none if the cursor theme
        // lacks the name.
        if (cursor != nullptr) {
            g_object_unref(cursor);
        }
    }
    if (link && impl->listener != nullptr) {
        impl->listener->OnLink({LinkMouse::kMove, link->span, link->address});
    }
    return FALSE;
}

gboolean GtkRichEdit::Impl::OnKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* impl = static_cast<Impl*>(data);
    if (impl->listener == nullptr) {
        return FALSE;
    }
    impl->listener->OnAnyKeyDown();
    const std::optional<EditKey> key = EditKeyOf(event->keyval);
    // OnAnyKeyDown may have taken the listener away through SetListener, so it is tested again.
    if (impl->listener == nullptr || !key) {
        return FALSE;
    }
    // TRUE ends the handling of the key, and the text view then does not act on it.
    return impl->listener->OnKeyDown(*key) ? TRUE : FALSE;
}

GtkRichEdit::GtkRichEdit() : impl_(std::make_unique<Impl>()) {
    impl_->scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    // Turns the floating reference into one of our own, so the widget survives removal from its
    // container until the destructor lets go.
    g_object_ref_sink(impl_->scrolled);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(impl_->scrolled), GTK_POLICY_AUTOMATIC,
                                   GTK_POLICY_AUTOMATIC);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(impl_->scrolled), GTK_SHADOW_IN);
    impl_->view = gtk_text_view_new();
    impl_->buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(impl_->view));
    gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(impl_->view), GTK_WRAP_WORD_CHAR);
    gtk_text_view_set_left_margin(GTK_TEXT_VIEW(impl_->view), 2);
    gtk_text_view_set_right_margin(GTK_TEXT_VIEW(impl_->view), 2);
    impl_->css = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(impl_->view),
                                   GTK_STYLE_PROVIDER(impl_->css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // Needs the style provider made just above, as it loads its rules into it.
    SetBackground(impl_->background);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(impl_->buffer, &end);
    // Right gravity keeps the mark behind text that is inserted at its place.
    impl_->end_mark = gtk_text_buffer_create_mark(impl_->buffer, nullptr, &end, FALSE);
    g_signal_connect(impl_->buffer, "insert-text", G_CALLBACK(&Impl::OnInsertText), impl_.get());
    // Connected after the default handler, because the text must be in the buffer before it can be
    // formatted.
    g_signal_connect_after(impl_->buffer, "insert-text", G_CALLBACK(&Impl::OnTextInserted),
                           impl_.get());
    g_signal_connect(impl_->buffer, "changed", G_CALLBACK(&Impl::OnChanged), impl_.get());
    g_signal_connect(impl_->view, "button-press-event", G_CALLBACK(&Impl::OnButtonPress),
                     impl_.get());
    g_signal_connect(impl_->view, "button-release-event", G_CALLBACK(&Impl::OnButtonRelease),
                     impl_.get());
    g_signal_connect(impl_->view, "motion-notify-event", G_CALLBACK(&Impl::OnMotion), impl_.get());
    g_signal_connect(impl_->view, "key-press-event", G_CALLBACK(&Impl::OnKeyPress), impl_.get());
    gtk_container_add(GTK_CONTAINER(impl_->scrolled), impl_->view);
    gtk_widget_show_all(impl_->scrolled);
}

GtkRichEdit::~GtkRichEdit() {
    // The handlers hold a plain pointer to impl_, so they go first; taking the widgets down could
    // otherwise still call them. The view and buffer are reachable here because the scrolled
    // window is still alive.
    g_signal_handlers_disconnect_by_data(impl_->buffer, impl_.get());
    g_signal_handlers_disconnect_by_data(impl_->view, impl_.get());
    gtk_widget_destroy(impl_->scrolled);
    g_object_unref(impl_->scrolled);
    g_object_unref(impl_->css);
}

void GtkRichEdit::Show(bool shown) {
    gtk_widget_set_visible(impl_->scrolled, shown ? TRUE : FALSE);
}

// Tells the widget's own flag, which stays true while a parent is hidden.
bool GtkRichEdit::IsShown() const {
    return gtk_widget_get_visible(impl_->scrolled) != FALSE;
}

void* GtkRichEdit::ToolkitWidget() {
    return impl_->scrolled;
}

// The listener is not owned and must stay alive until it is replaced or cleared with null; null
// turns the notifications off.
void GtkRichEdit::SetListener(Listener* listener) {
    impl_->listener = listener;
}

// Stops the user's editing only. Write and ReplaceSelection use buffer calls that ignore this
// setting, so the program can still change the text.
void GtkRichEdit::SetReadOnly(bool read_only) {
    gtk_text_view_set_editable(GTK_TEXT_VIEW(impl_->view), read_only ? FALSE : TRUE);
    gtk_text_view_set_cursor_visible(GTK_TEXT_VIEW(impl_->view), read_only ? FALSE : TRUE);
}

// Text already longer than the new limit stays; the limit is applied at the next insertion by the
// user.
void GtkRichEdit::SetTextLimit(int32_t characters) {
    impl_->limit = characters;
}

void GtkRichEdit::SetAutoLinks(bool on) {
    impl_->auto_links = on;
    // Takes effect on the present text at once; turning the links off removes their tags.
    impl_->UpdateAutoLinks();
}

void GtkRichEdit::SetBackground(uint32_t color) {
    impl_->background = color & 0xFFFFFF;
    const std::string css = "textview text { background-color: #" + Hex(color) + "; }";
    // Loading replaces the rules of the previous colour, so they do not pile up.
    gtk_css_provider_load_from_data(impl_->css, css.c_str(), -1, nullptr);
}

uint32_t GtkRichEdit::Background() const {
    return impl_->background;
}

void GtkRichEdit::Focus() {
    gtk_widget_grab_focus(impl_->view);
}

int32_t GtkRichEdit::TextLength() const {
    return impl_->Length();
}

// A negative last means the end of the text, so 0 and -1 select everything; other offsets are
// clamped to the text. The caret goes to last, and a last before first gives a selection made
// backwards.
void GtkRichEdit::SetSelection(int32_t first, int32_t last) {
    const int32_t length = impl_->Length();
    if (last < 0) {
        last = length;
    }
    Impl::OwnChange own(*impl_);
    GtkTextIter anchor = impl_->IterAt(std::clamp(first, 0, length));
    GtkTextIter caret = impl_->IterAt(std::clamp(last, 0, length));
    gtk_text_buffer_select_range(impl_->buffer, &caret, &anchor);
    impl_->typing_format.reset();
}

TextSpan GtkRichEdit::Selection() const {
    return impl_->SelectionSpan();
}

// Without a selection there is one format only, so all items are reported. Otherwise the selection
// is read into a text of its own, where offsets begin at 0: a selection from 7 to 12 is asked for
// as 0 to 5.
uint32_t GtkRichEdit::SelectionFormat(CharFormat& format) const {
    const TextSpan selection = impl_->SelectionSpan();
    if (selection.first == selection.last) {
        format = impl_->TypingFormat();
        return kFormatAll;
    }
    return impl_->Read(selection.first, selection.last)
        .FormatOf(0, selection.last - selection.first, format);
}

void GtkRichEdit::SetSelectionFormat(const CharFormat& format, uint32_t mask) {
    const TextSpan selection = impl_->SelectionSpan();
    if (selection.first == selection.last) {
        // With nothing selected the buffer stays untouched: the chosen items are laid over the
        // current typing format, and OnTextInserted applies the result if the user types at this
        // offset.
        CharFormat typing = impl_->TypingFormat();
        CopyItems(typing, format, mask);
        impl_->typing_format = typing;
        impl_->typing_offset = selection.first;
        return;
    }
    Impl::OwnChange own(*impl_);
    impl_->ApplyFormat(selection.first, selection.last, format, mask);
}

void GtkRichEdit::ReplaceSelection(std::string_view text) {
    // The typing format is taken before the selection is deleted, so the new text looks like the
    // first character it replaces.
    impl_->ReplaceSelection(RichText::Plain(text, impl_->TypingFormat()));
}

void GtkRichEdit::ReplaceSelection(const RichText& text) {
    impl_->ReplaceSelection(text);
}

void GtkRichEdit::InsertPicture(const Bitmap& picture) {
    RichText inserted;
    // The bitmap is copied, so the caller's picture need not outlive the call.
    inserted.AppendPicture(std::make_shared<Bitmap>(picture), impl_->TypingFormat());
    impl_->ReplaceSelection(inserted);
}

RichText GtkRichEdit::Content() const {
    return impl_->Read(0, impl_->Length());
}

void GtkRichEdit::SetContent(const RichText& text) {
    // Covers both the clearing and the writing, so the links are searched once, after the new text
    // is in.
    Impl::OwnChange own(*impl_);
    gtk_text_buffer_set_text(impl_->buffer, "", 0);
    impl_->Write(0, text);
    GtkTextIter start;
    gtk_text_buffer_get_start_iter(impl_->buffer, &start);
    // Writing leaves the caret behind the inserted text; a new content starts with it at the top.
    gtk_text_buffer_place_cursor(impl_->buffer, &start);
    impl_->typing_format.reset();
}

std::string GtkRichEdit::TextRange(int32_t first, int32_t last) const {
    return impl_->Read(first, last).PlainText();
}

void GtkRichEdit::ScrollToEnd() {
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(impl_->buffer, &end);
    gtk_text_buffer_move_mark(impl_->buffer, impl_->end_mark, &end);
    // Scrolling to a mark also works while GTK has not yet measured the new lines, where scrolling
    // to an iterator could stop short.
    gtk_text_view_scroll_to_mark(GTK_TEXT_VIEW(impl_->view), impl_->end_mark, 0.0, FALSE, 0.0, 0.0);
}

bool GtkRichEdit::IsEndVisible() const {
    GdkRectangle visible;
    gtk_text_view_get_visible_rect(GTK_TEXT_VIEW(impl_->view), &visible);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(impl_->buffer, &end);
    GdkRectangle location;
    gtk_text_view_get_iter_location(GTK_TEXT_VIEW(impl_->view), &end, &location);
    // Both rectangles are in buffer coordinates, and the last line must be visible in full. With
    // 300 pixels shown from 100 on, a line at 390 that is 15 high ends at 405 and does not count
    // as visible.
    return location.y >= visible.y && location.y + location.height <= visible.y + visible.height;
}

}  // namespace torvex::platform

/*
 * Prints a rich text by turning it into one Pango layout, cutting that layout's lines into pages
 * and drawing each page with cairo. Print keeps a PrintJob on its stack and hands its address to
 * the print operation's signals: BeginPrint lays out and paginates, then DrawPage reads the result
 * for each page GTK asks for. The layout is made without regard to pages, so line positions count
 * from the top of the whole text and are shifted back to the page while drawing. Pictures are only
 * blank boxes in the layout and are painted separately over the room they reserve.
 */
#include "platform/desktop/gtk_printer.h"

#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "platform/desktop/gtk_owner.h"
#include "platform/desktop/gtk_pixbuf.h"
#include "platform/log.h"

namespace torvex::platform {
namespace {

// One inch on every side, in points.
constexpr double kMargin = 72.0;
// Pictures are made for a screen of 96 dots per inch.
constexpr double kPointsPerPixel = 72.0 / 96.0;

// A picture of the text, at its byte in the laid-out text.
struct PlacedPicture {
    int index = 0;
    std::shared_ptr<const Bitmap> bitmap;
};

// A line of the laid-out text: its baseline from the top of the text, in points.
struct PrintLine {
    // Borrowed from the layout, so it holds only while the layout lives and is not changed.
    PangoLayoutLine* line = nullptr;
    double top = 0;
    double baseline = 0;
};

// The state shared by the signal handlers of one print run. It refers to the caller's text without
// copying it and owns the layout, whose lines the entries of lines point into.
struct PrintJob {
    explicit PrintJob(const RichText& printed) : text(printed) {}
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    const RichText& text;
    PangoLayout* layout = nullptr;
    std::vector<PlacedPicture> pictures;
    std::vector<PrintLine> lines;
    // Indexes into lines, rising; a page runs up to the next entry, the final one up to the end of
    // lines.
    std::vector<size_t> page_starts;  // the first line of every page

    ~PrintJob() {
        if (layout != nullptr) {
            g_object_unref(layout);
        }
    }
};

// The range is in bytes of the laid-out text with last exclusive. The list takes the attribute
// over, so callers must not free it.
void Add(PangoAttrList* list, PangoAttribute* attribute, size_t first, size_t last) {
    attribute->start_index = static_cast<guint>(first);
    attribute->end_index = static_cast<guint>(last);
    pango_attr_list_insert(list, attribute);
}

void AddFormat(PangoAttrList* list, const CharFormat& format, size_t first, size_t last) {
    Add(list, pango_attr_family_new(format.face.c_str()), first, last);
    // Sizes come in twentieths of a point: 240 gives 240 * 1024 / 20 = 12288 Pango units, which is
    // 12 points.
    Add(list, pango_attr_size_new(format.size * PANGO_SCALE / 20), first, last);
    Add(list, pango_attr_weight_new(format.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL), first,
        last);
    Add(list, pango_attr_style_new(format.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL), first,
        last);
    const bool link = !format.link.empty();
    Add(list,
        pango_attr_underline_new(format.underline || link ? PANGO_UNDERLINE_SINGLE
                                                          : PANGO_UNDERLINE_NONE),
        first, last);
    Add(list, pango_attr_strikethrough_new(format.strike_out ? TRUE : FALSE), first, last);
    if (link || !format.auto_color) {
        // A link is blue whatever colour its format carries.
        const uint32_t color = link ? 0x0000FF : format.color;
        // Pango's channels have 16 bits; times 257 spreads 8 bits over the full range, so 255
        // becomes 65535.
        const auto channel = [](uint32_t value) { return static_cast<guint16>(value * 257); };
        Add(list,
            pango_attr_foreground_new(channel((color >> 16) & 0xFF), channel((color >> 8) & 0xFF),
                                      channel(color & 0xFF)),
            first, last);
    }
}

// Lays the text out in the width, its pictures as shapes of their size.
void LayOut(PrintJob& job, GtkPrintContext* context, double width) {
    std::string plain;
    PangoAttrList* attributes = pango_attr_list_new();
    for (const RichRun& run : job.text.Runs()) {
        const size_t first = plain.size();
        if (run.picture != nullptr) {
            plain += RichText::kPictureText;
            // From pixels to points to Pango units: 96 pixels become 72 points, or 73728 units.
            const int w = static_cast<int>(run.picture->width * kPointsPerPixel * PANGO_SCALE);
            const int h = static_cast<int>(run.picture->height * kPointsPerPixel * PANGO_SCALE);
            // The negative top makes the box stand on the baseline, which is where DrawPicture
            // puts the bitmap's lower edge.
            const PangoRectangle box{0, -h, w, h};
            Add(attributes, pango_attr_shape_new(&box, &box), first, plain.size());
            job.pictures.push_back({static_cast<int>(first), run.picture});
        } else {
            plain += run.text;
        }
        AddFormat(attributes, run.format, first, plain.size());
    }
    job.layout = gtk_print_context_create_pango_layout(context);
    pango_layout_set_width(job.layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_wrap(job.layout, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_text(job.layout, plain.data(), static_cast<int>(plain.size()));
    pango_layout_set_attributes(job.layout, attributes);
    // The layout holds its own reference to the list by now.
    pango_attr_list_unref(attributes);
}

// Breaks the lines into pages of that height.
void Paginate(PrintJob& job, double height) {
    PangoLayoutIter* iter = pango_layout_get_iter(job.layout);
    double page_top = 0;
    do {
        PangoRectangle extents;
        pango_layout_iter_get_line_extents(iter, nullptr, &extents);
        const double top = static_cast<double>(extents.y) / PANGO_SCALE;
        const double bottom = static_cast<double>(extents.y + extents.height) / PANGO_SCALE;
        // The first line opens the first page, and a line whose bottom would pass the page's
        // height opens the next. With 698 points of height and lines of 14, the line at index 49
        // ends at 700, so it starts page two and page_top becomes 686. A line taller than a page
        // is not split but gets a page start of its own.
        if (job.page_starts.empty() ||
            (bottom - page_top > height && job.page_starts.back() < job.lines.size())) {
            job.page_starts.push_back(job.lines.size());
            page_top = top;
        }
        job.lines.push_back(
            {pango_layout_iter_get_line_readonly(iter), top,
             static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
}

void BeginPrint(GtkPrintOperation* operation, GtkPrintContext* context, gpointer data) {
    PrintJob& job = *static_cast<PrintJob*>(data);
    // The context spans the whole paper because Print asks for the full page, so both margins come
    // off here: 612 points of width leave 468.
    LayOut(job, context, gtk_print_context_get_width(context) - 2 * kMargin);
    Paginate(job, gtk_print_context_get_height(context) - 2 * kMargin);
    // GTK asks for pages 0 up to this count, which keeps DrawPage's index within page_starts.
    gtk_print_operation_set_n_pages(operation, static_cast<gint>(job.page_starts.size()));
}

void DrawPicture(cairo_t* cr, const PlacedPicture& picture, double x, double baseline) {
    GdkPixbuf* pixbuf = PixbufOf(*picture.bitmap);
    cairo_save(cr);
    // Moves the origin to the picture's top left corner: 200 pixels are 150 points high, so on a
    // baseline of 400 the top lies at 250. The scale that follows lets the bitmap be painted in
    // its own pixels, and the restore keeps both changes away from the lines drawn next.
    cairo_translate(cr, x, baseline - picture.bitmap->height * kPointsPerPixel);
    cairo_scale(cr, kPointsPerPixel, kPointsPerPixel);
    gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    g_object_unref(pixbuf);
}

void DrawPage(GtkPrintOperation* /*operation*/, GtkPrintContext* context, gint page,
              gpointer data) {
    const PrintJob& job = *static_cast<PrintJob*>(data);
    const size_t first = job.page_starts[static_cast<size_t>(page)];
    const size_t last = static_cast<size_t>(page) + 1 < job.page_starts.size()
                            ? job.page_starts[static_cast<size_t>(page) + 1]
                            : job.lines.size();
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    const double page_top = job.lines[first].top;
    for (size_t i = first; i < last; ++i) {
        const PrintLine& line = job.lines[i];
        // Takes the page's start off the position in the whole text: a baseline of 697 on a page
        // whose first line has its top at 686 lands at 72 + 11 = 83.
        const double baseline = kMargin + line.baseline - page_top;
        cairo_move_to(cr, kMargin, baseline);
        pango_cairo_show_layout_line(cr, line.line);
        for (const PlacedPicture& picture : job.pictures) {
            const int start = line.line->start_index;
            // Line start, length and picture index are all bytes of the same text, so they compare
            // directly.
            if (picture.index < start || picture.index >= start + line.line->length) {
                continue;
            }
            int x = 0;
            pango_layout_line_index_to_x(line.line, picture.index, FALSE, &x);
            DrawPicture(cr, picture, kMargin + static_cast<double>(x) / PANGO_SCALE, baseline);
        }
    }
}

}  // namespace

bool DesktopPrinter::Print(ChildWindow* owner, const std::string& job_name, const RichText& text) {
    PrintJob job(text);
    GtkPrintOperation* operation = gtk_print_operation_new();
    gtk_print_operation_set_job_name(operation, job_name.c_str());
    // Puts the origin at the corner of the paper instead of the printable area; the margins are
    // then the ones added in this code.
    gtk_print_operation_set_use_full_page(operation, TRUE);
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    g_signal_connect(operation, "begin-print", G_CALLBACK(BeginPrint), &job);
    g_signal_connect(operation, "draw-page", G_CALLBACK(DrawPage), &job);
    GtkPrintOperationAction action = GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG;
    if (!export_path_.empty()) {
        action = GTK_PRINT_OPERATION_ACTION_EXPORT;
        gtk_print_operation_set_export_filename(operation, export_path_.c_str());
    }
    GError* error = nullptr;
    // Asynchronous running is not enabled, so the call returns after the handlers are done with
    // the job on this stack.
    const GtkPrintOperationResult result =
        gtk_print_operation_run(operation, action, OwnerWindowOf(owner), &error);
    if (error != nullptr) {
        LogLine("printing failed: " + std::string(error->message));
        g_error_free(error);
    }
    g_object_unref(operation);
    // A cancelled dialog gives false just as an error does, but without a log line.
    return result == GTK_PRINT_OPERATION_RESULT_APPLY;
}

}  // namespace torvex::platform

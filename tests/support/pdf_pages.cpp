#include "tests/support/pdf_pages.h"

#include <poppler.h>

#include <cmath>

namespace torvex::test {
namespace {

platform::Bitmap DrawPage(PopplerPage* page, double dots_per_inch) {
    double width = 0;
    double height = 0;
    poppler_page_get_size(page, &width, &height);
    const double scale = dots_per_inch / 72.0;
    const int pixels_wide = static_cast<int>(std::ceil(width * scale));
    const int pixels_high = static_cast<int>(std::ceil(height * scale));
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, pixels_wide, pixels_high);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_scale(cr, scale, scale);
    poppler_page_render_for_printing(page, cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    platform::Bitmap picture = platform::Bitmap::Filled(pixels_wide, pixels_high, 0xFFFFFF);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < pixels_high; ++y) {
        const auto* row =
            reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < pixels_wide; ++x) {
            picture.Set(x, y, row[x] & 0xFFFFFF);
        }
    }
    cairo_surface_destroy(surface);
    return picture;
}

std::string TextOf(PopplerPage* page) {
    gchar* text = poppler_page_get_text(page);
    std::string copy = text != nullptr ? text : "";
    g_free(text);
    return copy;
}

// What each page of the file gives.
template <typename T, typename Read>
std::vector<T> ForEachPage(const std::filesystem::path& file, Read read) {
    std::vector<T> pages;
    gchar* uri = g_filename_to_uri(file.c_str(), nullptr, nullptr);
    if (uri == nullptr) {
        return pages;
    }
    PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr);
    g_free(uri);
    if (document == nullptr) {
        return pages;
    }
    for (int i = 0; i < poppler_document_get_n_pages(document); ++i) {
        PopplerPage* page = poppler_document_get_page(document, i);
        pages.push_back(read(page));
        g_object_unref(page);
    }
    g_object_unref(document);
    return pages;
}

}  // namespace

std::vector<platform::Bitmap> ReadPdfPages(const std::filesystem::path& file,
                                           double dots_per_inch) {
    return ForEachPage<platform::Bitmap>(
        file, [&](PopplerPage* page) { return DrawPage(page, dots_per_inch); });
}

std::vector<std::string> ReadPdfTexts(const std::filesystem::path& file) {
    return ForEachPage<std::string>(file, TextOf);
}

}  // namespace torvex::test

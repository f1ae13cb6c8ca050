/*
 * Compresses RGB rows into a fixed buffer and decompresses JPEG data from memory with libjpeg, one
 * row at a time through callbacks. Small destination and source managers stand between libjpeg and
 * the caller's memory; their flags tell whether the output was too large or the input ended early.
 * A fatal libjpeg error jumps back to the setjmp in Compress or Decompress, which destroys the
 * libjpeg state and reports failure.
 */
#include "deskshare/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace torvex {
namespace {

// base comes first so that the pointer libjpeg hands back can be cast to the whole struct;
// Destination and Source rely on the same layout.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnError(j_common_ptr info) {
    auto* manager = reinterpret_cast<ErrorManager*>(info->err);
    std::longjmp(manager->jump, 1);
}

// Drops messages that libjpeg would print to stderr. Damage it only warns about does not stop the
// decoding.
void OnMessage(j_common_ptr, int) {}

struct Destination {
    jpeg_destination_mgr base;
    uint8_t* buffer;
    std::size_t capacity;
    bool overflow;
};

void InitDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = dest->capacity;
}

// Out of room: note it and let libjpeg overwrite the start, so it runs to its end without
// ever writing past the buffer.
boolean EmptyDestination(j_compress_ptr info) {
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    // libjpeg calls this as soon as the last free byte is used, so an image that fills the buffer
    // exactly also counts as too large.
    dest->overflow = true;
    dest->base.next_output_byte = dest->buffer;
    dest->base.free_in_buffer = dest->capacity;
    return TRUE;
}

void TermDestination(j_compress_ptr) {}

struct Source {
    jpeg_source_mgr base;
    bool ended;
};

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void InitSource(j_decompress_ptr) {}

// The whole image is in memory: asking for more means it ended early. An end-of-image marker
// lets libjpeg finish the row it is on.
boolean FillInput(j_decompress_ptr info) {
    auto* src = reinterpret_cast<Source*>(info->src);
    src->ended = true;
    src->base.next_input_byte = kEndOfImage;
    src->base.bytes_in_buffer = 2;
    return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
    auto* src = reinterpret_cast<Source*>(info->src);
    if (count <= 0) {
        return;
    }
    if (static_cast<std::size_t>(count) > src->base.bytes_in_buffer) {
        FillInput(info);
        return;
    }
    src->base.next_input_byte += count;
    src->base.bytes_in_buffer -= static_cast<std::size_t>(count);
}

void TermSource(j_decompress_ptr) {}

}  // namespace

std::size_t JpegCodec::Compress(int width, int height, int quality, RowSource source, void* context,
                                std::span<uint8_t> out) {
    if (width <= 0 || height <= 0 || out.empty()) {
        return 0;
    }
    // Made before setjmp, since a longjmp past an object with a destructor is undefined.
    std::vector<uint8_t> row(static_cast<std::size_t>(width) * 3);
    jpeg_compress_struct info{};
    ErrorManager errors{};
    Destination dest{};
    dest.buffer = out.data();
    dest.capacity = out.size();
    dest.base.init_destination = InitDestination;
    dest.base.empty_output_buffer = EmptyDestination;
    dest.base.term_destination = TermDestination;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    // Set before jpeg_create_compress, which can fail too; info is zeroed, so destroying it is
    // valid even then.
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&info);
        return 0;
    }
    jpeg_create_compress(&info);
    info.dest = &dest.base;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space and bring a quality of their own, so this call stands
    // between the two.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; ++y) {
        source(context, y, row.data());
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    // With 1000 bytes of capacity and 400 free, size is 600. After an overflow it covers only the
    // bytes since the last restart, hence the 0 returned below.
    const std::size_t size = dest.capacity - dest.base.free_in_buffer;
    const bool overflow = dest.overflow;
    jpeg_destroy_compress(&info);
    return overflow ? 0 : size;
}

JpegCodec::DecodeResult JpegCodec::Decompress(std::span<const uint8_t> data, int width, int height,
                                              RowSink sink, void* context) {
    jpeg_decompress_struct info{};
    ErrorManager errors{};
    Source src{};
    std::vector<uint8_t> row(static_cast<std::size_t>(width > 0 ? width : 1) * 3);
    src.base.next_input_byte = data.data();
    src.base.bytes_in_buffer = data.size();
    src.base.init_source = InitSource;
    src.base.fill_input_buffer = FillInput;
    src.base.skip_input_data = SkipInput;
    src.base.resync_to_restart = jpeg_resync_to_restart;
    src.base.term_source = TermSource;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = OnError;
    errors.base.emit_message = OnMessage;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return DecodeResult::kCorrupt;
    }
    jpeg_create_decompress(&info);
    info.src = &src.base;
    // TRUE makes data without an image an error. Empty input ends as kCorrupt, because FillInput's
    // end marker comes where the start marker is due.
    jpeg_read_header(&info, TRUE);
    // The header alone decides, before libjpeg allocates anything for the image's size.
    if (static_cast<int>(info.image_width) != width ||
        static_cast<int>(info.image_height) != height || info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return DecodeResult::kWrongShape;
    }
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    // row holds width x 3 bytes, so the output shape must match before a scanline is written into
    // it.
    if (static_cast<int>(info.output_width) != width ||
        static_cast<int>(info.output_height) != height || info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return DecodeResult::kWrongShape;
    }
    for (int y = 0; y < height; ++y) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        // The row during which the data ran out is not passed on, but earlier rows have already
        // reached the sink. A progressive image is read whole in jpeg_start_decompress, so its
        // early end shows at the first row.
        if (src.ended) {
            jpeg_destroy_decompress(&info);
            return DecodeResult::kTruncated;
        }
        sink(context, y, row.data());
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return DecodeResult::kDone;
}

}  // namespace torvex

/*
 * Wraps zlib's deflate and inflate streams behind a pointer, so that users of the header need not
 * include zlib.h. Start ends a running stream before it sets up a new one; Compress and Inflate
 * lend the caller's spans to zlib for one call, while the compression history stays in the stream
 * between calls. Pieces must therefore reach the inflating side in the order they were compressed.
 * The destructors call End, which does nothing unless the stream is active.
 */
#include "deskshare/zlib_stream.h"

#include <zlib.h>

namespace torvex {

struct DeflateStream::Impl {
    z_stream stream{};
    bool active = false;
    int level = 0;
};

DeflateStream::DeflateStream() : impl_(std::make_unique<Impl>()) {}

DeflateStream::~DeflateStream() {
    End();
}

bool DeflateStream::IsActive() const {
    return impl_->active;
}

bool DeflateStream::Start(int level, bool filtered) {
    End();
    // A zeroed struct has null allocators, which make zlib use its own, and carries nothing over
    // from the former stream.
    impl_->stream = z_stream{};
    if (deflateInit2(&impl_->stream, level, Z_DEFLATED, 15, 9,
                     filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    impl_->active = true;
    impl_->level = level;
    return true;
}

int DeflateStream::Level() const {
    return impl_->level;
}

// Without a started stream zlib has no state to adjust and reports an error, so the answer is
// false and the stored level stays.
bool DeflateStream::SetLevel(int level, bool filtered) {
    // Nothing is pending between calls (each one flushes), so the change takes effect at once.
    if (deflateParams(&impl_->stream, level, filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    impl_->level = level;
    return true;
}

long DeflateStream::Compress(std::span<const uint8_t> input, std::span<uint8_t> output) {
    if (!impl_->active) {
        return -1;
    }
    z_stream& s = impl_->stream;
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = output.data();
    s.avail_out = static_cast<uInt>(output.size());
    const int result = deflate(&s, Z_SYNC_FLUSH);
    const long produced = static_cast<long>(output.size() - s.avail_out);
    s.next_in = nullptr;
    s.next_out = nullptr;
    // A full output counts as failure even when all input was taken, since zlib may still hold
    // bytes of the flush: filling a 100-byte span gives -1, leaving one byte free gives 99.
    if (result != Z_OK || s.avail_in != 0 || s.avail_out == 0) {
        return -1;
    }
    return produced;
}

void DeflateStream::End() {
    if (impl_->active) {
        deflateEnd(&impl_->stream);
        impl_->active = false;
    }
}

struct InflateStream::Impl {
    z_stream stream{};
    bool active = false;
};

InflateStream::InflateStream() : impl_(std::make_unique<Impl>()) {}

InflateStream::~InflateStream() {
    End();
}

bool InflateStream::IsActive() const {
    return impl_->active;
}

bool InflateStream::Start() {
    End();
    impl_->stream = z_stream{};
    if (inflateInit(&impl_->stream) != Z_OK) {
        return false;
    }
    impl_->active = true;
    return true;
}

InflateStream::Result InflateStream::Inflate(std::span<const uint8_t> input,
                                             std::span<uint8_t> output) {
    Result result;
    if (!impl_->active) {
        return result;
    }
    z_stream& s = impl_->stream;
    s.next_in = const_cast<Bytef*>(input.data());
    s.avail_in = static_cast<uInt>(input.size());
    s.next_out = output.data();
    s.avail_out = static_cast<uInt>(output.size());
    const int code = inflate(&s, Z_SYNC_FLUSH);
    result.consumed = input.size() - s.avail_in;
    result.produced = output.size() - s.avail_out;
    s.next_in = nullptr;
    s.next_out = nullptr;
    // Other codes, such as Z_DATA_ERROR, leave the status at kError; the two counts are filled in
    // all the same.
    if (code == Z_OK || code == Z_STREAM_END) {
        result.status = Status::kOk;
    } else if (code == Z_BUF_ERROR) {
        result.status = Status::kNeedInput;
    }
    return result;
}

void InflateStream::End() {
    if (impl_->active) {
        inflateEnd(&impl_->stream);
        impl_->active = false;
    }
}

}  // namespace torvex

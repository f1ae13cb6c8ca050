#pragma once

#include <cstdint>
#include <limits>

#include "deskshare/ds_socket.h"
#include "deskshare/ds_stream.h"

namespace torvex {

// The RFB codec's streams over a connection: reads wait for exact counts, writes go out whole.
class DSSocketStream : public DSInStream, public DSOutStream {
public:
    explicit DSSocketStream(DSSocket& socket) : socket_(socket) {}

    bool ReadExact(void* buffer, std::size_t length) override {
        return length <= kMaxPiece && socket_.RecvExact(buffer, static_cast<uint32_t>(length));
    }
    bool Write(const void* buffer, std::size_t length) override {
        return length <= kMaxPiece && socket_.SendExact(buffer, static_cast<uint32_t>(length));
    }

private:
    static constexpr std::size_t kMaxPiece = std::numeric_limits<uint32_t>::max();

    DSSocket& socket_;
};

}  // namespace torvex

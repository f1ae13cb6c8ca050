#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace torvex {

// The longest drawing text a WBDATA may carry: one whole record, base64 encoded.
inline constexpr std::size_t kMaxWBDataText = 4 * ((536 + 2) / 3);

// "<torvex><FAMILY><KEY>key</KEY><WHO>who</WHO></FAMILY></torvex>" for WBREQUEST, WBREINVITE,
// WBACCEPT and WBREJECT.
std::string WriteWBDocument(std::string_view family, std::string_view key, std::string_view who);
// One record of board data: its wire bytes as base64 and their count.
std::string WriteWBData(std::string_view key, std::string_view who, std::string_view data,
                        uint32_t length);

}  // namespace torvex

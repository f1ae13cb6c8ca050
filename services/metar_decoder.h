#pragma once

#include <cstdint>

#include "services/metar_report.h"
#include "services/metar_text.h"

namespace torvex {

// Decodes one METAR or SPECI report (WMO and US FMH-1 code forms) into report, which is first
// set to all-missing. text may be null. Returns kMetarDecoded, kMetarNullText, or
// kMetarNoStation when the report has no station group. Body groups are tried in their fixed
// order; an unknown word is skipped and decoding resumes after the last group recognised. The
// remarks after "RMK" go to DecodeMetarRemarks. Safe to call on any thread: all state is local.
int32_t DecodeMetar(const char* text, MetarReport& report);

// Reads the remark section after the first "RMK" of the words into report. Each remark group
// counts its recognitions; a group given twice (a surface obscuration given three times) is
// ambiguous, so its fields go back to missing.
void DecodeMetarRemarks(const metar::Tokens& tokens, MetarReport& report);

}  // namespace torvex

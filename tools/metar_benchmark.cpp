// Decodes a file of METAR reports, one a line, and prints how many reports per second the decoder
// reads. Without a file it makes 100,000 reports shaped like real ones (stations, winds,
// visibilities, weather, layers, temperatures, remarks), writes them to
// metar_reports.txt in the current folder and decodes that.
//
//   torvex_metar_benchmark [FILE]

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "foundation/text_helpers.h"
#include "services/metar_decoder.h"

namespace {

constexpr int kReports = 100000;

// Builds the report group by group in METAR order, drawing from `random` as it goes. Each text
// depends on the draws before it, so an added or moved pick() changes the reports that follow, and
// timings no longer compare with those of earlier builds.
std::string MakeReport(std::mt19937& random) {
    static const char* const kStations[] = {"KABC", "KJFK", "EGLL", "LSZH", "RJTT", "YSSY",
                                            "CYYZ", "LFPG", "EDDF", "KORD", "OMDB", "SBGR"};
    static const char* const kWeather[] = {"",   "-RA", "RA BR", "+TSRA", "-SHRASN", "FG",
                                           "HZ", "-DZ", "BR",    "VCSH",  "+SN",     ""};
    static const char* const kCovers[] = {"FEW", "SCT", "BKN", "OVC"};
    static const char* const kRemarks[] = {
        "AO2 SLP132 T01230078",
        "AO2 PK WND 28045/1955 WSHFT 1930 FROPA SLP982 P0009 60217 T11230078 10142 21001 52032",
        "AO1 RAB15E30SNB30 SLP550 T00561017",
        "AO2 TSB1250E1310 OCNL LTGICCG DSNT W CIG 005V010 8/6// 98096 $",
        "AO2 VIS 1 1/2V2 FG SCT000 PRESRR SLPNO",
        ""};
    // Gives 0 to n - 1; n must be above 0, as it is the divisor. The literal bounds below have to
    // match the table sizes, such as pick(12) for the twelve stations, or entries are left out or
    // read past the end.
    auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };

    std::string report = random() % 4 == 0 ? "METAR " : "";
    report += kStations[pick(12)];
    report += torvex::Format(" %02d%02d%02dZ", 1 + pick(28), pick(24), pick(60));
    // One report in ten has a variable wind. A quarter of the rest, 22.5 % overall, has gusts, and
    // the remaining 67.5 % a plain wind.
    if (pick(10) == 0) {
        report += torvex::Format(" VRB%02dKT", pick(6));
    } else if (pick(4) == 0) {
        // The steady speed is 10 to 29 and the gust 30 to 49, so the gust is the higher one
        // whatever is drawn.
        report += torvex::Format(" %03d%02dG%02dKT", pick(36) * 10, 10 + pick(20), 30 + pick(20));
    } else {
        report += torvex::Format(" %03d%02dKT", pick(36) * 10, pick(25));
    }
    report += pick(2) == 0 ? torvex::Format(" %dSM", 1 + pick(10)) : std::string(" 9999");
    if (pick(8) == 0) {
        report += " R28L/M0600V1000FT";
    }
    const std::string weather = kWeather[pick(12)];
    if (!weather.empty()) {
        report += " " + weather;
    }
    for (int layer = 0, layers = pick(4); layer < layers; ++layer) {
        // The greatest height is 3 * (5 + 39) = 132, which fits the three digits. A draw of 10 for
        // the second layer gives 2 * 15, written 030.
        report += torvex::Format(" %s%03d", kCovers[pick(4)], (layer + 1) * (5 + pick(40)));
    }
    if (report.find(" FEW") == std::string::npos && report.find(" SCT") == std::string::npos) {
        report += " CLR";
    }
    const int temperature = pick(60) - 25;
    const int dew_point = temperature - pick(10);
    auto celsius = [](int value) {
        // METAR marks a value below zero with M, so -5 becomes M05.
        return value < 0 ? torvex::Format("M%02d", -value) : torvex::Format("%02d", value);
    };
    report += " " + celsius(temperature) + "/" + celsius(dew_point);
    report += pick(2) == 0 ? torvex::Format(" A%04d", 2950 + pick(100))
                           : torvex::Format(" Q%04d", 990 + pick(40));
    const std::string remarks = kRemarks[pick(6)];
    if (!remarks.empty()) {
        report += " RMK " + remarks;
    }
    return report;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "metar_reports.txt";
    std::vector<std::string> reports;
    if (argc <= 1) {
        // The fixed seed gives each run of the same build the same reports.
        std::mt19937 random(116);
        std::ofstream file(path);
        for (int n = 0; n < kReports; ++n) {
            file << MakeReport(random) << '\n';
        }
        // Checked before reading back, so that a failed open or a full disk is not mistaken for a
        // short set of reports.
        if (!file.flush()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    std::ifstream file(path);
    // A file that cannot be opened yields no lines and ends at the check below. An empty line is
    // kept and counts as a report.
    for (std::string line; std::getline(file, line);) {
        reports.push_back(line);
    }
    if (reports.empty()) {
        std::fprintf(stderr, "no reports in %s\n", path.c_str());
        return 1;
    }

    torvex::MetarReport report;
    int decoded = 0;
    // The lines are already in memory, so file reading stays out of the time.
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& text : reports) {
        decoded += torvex::DecodeMetar(text.c_str(), report) == torvex::kMetarDecoded ? 1 : 0;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;

    std::printf("%zu reports from %s, %d decoded, in %.3f s: %.0f reports per second\n",
                reports.size(), path.c_str(), decoded, elapsed.count(),
                static_cast<double>(reports.size()) / elapsed.count());
    // A single report that does not decode makes the exit status 1.
    return decoded == static_cast<int>(reports.size()) ? 0 : 1;
}

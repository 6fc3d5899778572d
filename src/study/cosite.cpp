#include "study/cosite.h"

#include <cmath>

#include "site/levelfigures.h"

namespace zv {

double imageMhz(double receiverMhz, double ifMhz, LoSide lo) {
    return lo == LoSide::High ? receiverMhz + 2 * ifMhz : receiverMhz - 2 * ifMhz;
}

double halfIfMhz(double receiverMhz, double ifMhz, LoSide lo) {
    return lo == LoSide::High ? receiverMhz + ifMhz / 2 : receiverMhz - ifMhz / 2;
}

NoiseFigure typicalTransmitterNoise() { return {{{25, -125}, {100, -135}, {1000, -150}, {10000, -160}}}; }

double noiseDbcHz(const NoiseFigure& figure, double offsetKhz) {
    const std::vector<NoisePoint>& points = figure.points;
    if (points.empty()) return typicalTransmitterNoise().points.back().dbcHz;
    if (offsetKhz <= points.front().offsetKhz) return points.front().dbcHz;
    for (std::size_t p = 1; p < points.size(); ++p) {
        const NoisePoint& below = points[p - 1];
        const NoisePoint& above = points[p];
        if (offsetKhz > above.offsetKhz) continue;
        const double share = std::log10(offsetKhz / below.offsetKhz) / std::log10(above.offsetKhz / below.offsetKhz);
        return below.dbcHz + share * (above.dbcHz - below.dbcHz);
    }
    return points.back().dbcHz;
}

double transmitterNoiseDbm(double txPowerDbm, double noiseDbcHz, double bandwidthMhz, double isolationDb) {
    return txPowerDbm + noiseDbcHz + 10 * std::log10(bandwidthMhz * 1e6) - isolationDb;
}

namespace {

constexpr FigureRange noiseRange{-300, 0, "a figure in dBc/Hz from -300 to 0"};
// Offsets up to the widest a site spans, 1000 GHz.
constexpr FigureRange offsetRange{0, 1e9, "an offset in kHz above 0"};

bool separator(char ch) { return ch == ';' || ch == ' ' || ch == '\t'; }

// The text's pieces between separators.
std::vector<std::string_view> pieces(std::string_view text) {
    std::vector<std::string_view> found;
    std::size_t at = 0;
    while (at < text.size()) {
        if (separator(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !separator(text[end])) ++end;
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

}  // namespace

bool readNoiseFigure(std::string_view text, NoiseFigure& figure) {
    const std::vector<std::string_view> parts = pieces(text);
    if (parts.empty()) return false;
    NoiseFigure read;
    if (parts.size() == 1 && parts.front().find(':') == std::string_view::npos) {
        double flat = 0;
        if (!readLevelFigure(parts.front(), noiseRange, flat)) return false;
        read.points.push_back({1, flat});
        figure = read;
        return true;
    }
    for (std::string_view part : parts) {
        const std::size_t colon = part.find(':');
        if (colon == std::string_view::npos) return false;
        NoisePoint point;
        if (!readLevelFigure(part.substr(0, colon), offsetRange, point.offsetKhz) || point.offsetKhz <= 0) return false;
        if (!readLevelFigure(part.substr(colon + 1), noiseRange, point.dbcHz)) return false;
        if (!read.points.empty() && point.offsetKhz <= read.points.back().offsetKhz) return false;
        read.points.push_back(point);
    }
    figure = read;
    return true;
}

double txIntermodMhz(double aMhz, double bMhz, int order) {
    const int k = (order - 1) / 2;
    return (k + 1) * aMhz - k * bMhz;
}

double txIntermodLevelDbm(const TxIntermodPath& path) {
    const int stepsAboveThird = (path.order - 3) / 2;
    return path.interfererPowerDbm - path.isolationToSourceDb - path.turnaroundDb -
           stepsAboveThird * txIntermodOrderStepDb - path.isolationToReceiverDb;
}

}  // namespace zv

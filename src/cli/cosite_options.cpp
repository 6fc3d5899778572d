// The readers of the co-site mechanisms' options.
#include "cli/options.h"

namespace zv {
namespace {

// `option` serves only the message. The text returned is the whole result for the caller: empty
// when `into` holds a figure within `range`.
std::string readFigure(std::string_view option, std::string_view value, const FigureRange& range, double& into) {
    if (!readLevelFigure(value, range, into))
        return std::string(option) + " takes " + range.words + ", not " + quoted(value);
    return "";
}

}  // namespace

// The list is read into a local set, so a bad one leaves the options alone. "--kinds intermod"
// does not turn levels on; one further kind does.
std::string readKinds(CheckOptions& options, std::string_view value) {
    FindingSet kinds;
    if (!readFindingSet(value, kinds))
        return "--kinds takes a list of intermod, blocking, image, half_if, tx_noise and tx_intermod apart by "
               "commas, not " +
               quoted(value);
    options.cosite.kinds = kinds;
    if (kinds.beyondIntermod()) options.levels = true;
    return "";
}

// Reads into a local number and stores it only when valid, so that after a bad value
// intermediateMhz still says that no IF was given.
std::string readReceiverIf(CheckOptions& options, std::string_view value) {
    options.levels = true;
    double megahertz = 0;
    std::string error = readFigure("--rx-if", value, intermediateRange, megahertz);
    if (error.empty()) options.cosite.intermediateMhz = megahertz;
    return error;
}

std::string readReceiverLo(CheckOptions& options, std::string_view value) {
    options.levels = true;
    if (!readLoSide(value, options.cosite.lo)) return "--rx-lo takes high or low, not " + quoted(value);
    return "";
}

std::string readImageRejection(CheckOptions& options, std::string_view value) {
    options.levels = true;
    return readFigure("--image-rejection", value, attenuationRange, options.cosite.imageRejectionDb);
}

std::string readSpuriousRejection(CheckOptions& options, std::string_view value) {
    options.levels = true;
    return readFigure("--spurious-rejection", value, attenuationRange, options.cosite.spuriousRejectionDb);
}

// The flag for levels is set before the value is judged, which is harmless because an error text
// stops the command.
std::string readTxNoise(CheckOptions& options, std::string_view value) {
    options.levels = true;
    NoiseFigure noise;
    if (!readNoiseFigure(value, noise))
        return std::string("--tx-noise takes ") + noiseFigureWords + ", not " + quoted(value);
    options.cosite.noise = noise;
    return "";
}

// Goes through a local for the same reason as the IF: a refused figure must not count as one
// given.
std::string readTurnaround(CheckOptions& options, std::string_view value) {
    options.levels = true;
    double loss = 0;
    std::string error = readFigure("--turnaround", value, attenuationRange, loss);
    if (error.empty()) options.cosite.turnaroundDb = loss;
    return error;
}

}  // namespace zv

// The site as every reader gives it: its transmitters and receivers, each
// with its name, group, frequency, bandwidth and level figures, in the order
// of the run's tables, and the isolation between them. A channel of a
// database that both transmits and receives is an entry of each list under
// its one name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/exact.h"
#include "site/levelfigures.h"
#include "state/state.h"

namespace zv {

// A frequency as the run's table holds it: the double, and the same
// exactly when it is a decimal of at most 9 decimals.
struct SiteFrequency {
    double megahertz = 0;
    std::optional<Units> units;
};

// Where a channel's antenna is, in metres on the site's own grid, and its
// gain: what isolation from geometry needs.
struct AntennaPlace {
    double xM = 0, yM = 0, heightM = 0;
    double gainDbi = 0;
};

struct ChannelEntry {
    std::string name;
    std::string group;  // the database's group column; "" for none
    SiteFrequency frequency;
    // The value of the frequency's text as written: the receivers are in
    // ascending order of it, equals in their order, as the sort of a
    // receiver file puts them before it writes each back in number form.
    double asWritten = 0;
    double bandwidth = 0;             // MHz
    std::optional<Units> widthUnits;  // the same exactly, when it is an exact decimal
    // The level model's figures of its row, where it gives them: a
    // transmitter's power, a receiver's intercepts and threshold (dBm).
    std::optional<double> powerDbm, iip3Dbm, iip2Dbm, iip5Dbm, iip7Dbm, iip9Dbm, thresholdDbm;
    std::optional<double> selectivityDb;  // a receiver's adjacent selectivity
    std::optional<double> blockingDbm;    // the signal that overloads a receiver
    // A receiver's IF, its LO's side and its image and half-IF rejections;
    // a transmitter's noise and turnaround loss.
    std::optional<double> intermediateMhz;
    std::optional<LoSide> lo;
    std::optional<double> imageRejectionDb, spuriousRejectionDb;
    std::optional<NoiseFigure> noise;
    std::optional<double> turnaroundDb;
    // Its antenna where the row places it, and the attenuation of the
    // cavity or duplexer on the channel to the signals of other channels.
    std::optional<AntennaPlace> antenna;
    double filterDb = 0;
};

// A row of an isolation file: a CSV of tx_name,rx_name,isolation_db, each
// name a channel's, a group's or "*" for any.
struct IsolationRow {
    std::size_t line = 0;
    std::string transmitter, receiver;
    double isolationDb = 0;
};

// The isolation between channels named by the file's rows; none where the
// site has no such file.
struct IsolationRules {
    std::string fileName;
    std::vector<IsolationRow> rows;
};

// Entry k of a run's table is entry k - 1 of its list.
struct Site {
    std::string fileName;  // the database's; "" for two site files
    std::vector<ChannelEntry> transmitters, receivers;
    IsolationRules isolation;
    bool exact = false;         // exactChannels, worked out once: every conflict asks
    bool levelColumns = false;  // the database has a column of the level model
};

// A transmitter whose frequency is the text `written` reads as.
SiteFrequency transmitFrequency(std::string_view written);
// A receiver's as its table holds it once the sort has written it back.
SiteFrequency receiveFrequency(std::string_view written);

// Appends the transmitter; puts the receiver after every one whose
// frequency as written is not above its own.
void addTransmitter(Site& site, ChannelEntry transmitter);
void addReceiver(Site& site, ChannelEntry receiver);

// The site's counts and frequency tables into the state, as the site-file
// readers load two files of these frequencies, the receivers sorted; a
// DeviceError naming the state's file for a list past the entry limit.
void loadSite(State& state, const Site& site);

// The tables of the state as a site of two site files: entries named T1...
// and R1..., of no bandwidth.
Site siteOfTables(const State& state);

}  // namespace zv

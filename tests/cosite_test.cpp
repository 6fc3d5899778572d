// The co-site mechanisms' model: each worked by hand from its formula.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "study/cosite.h"

namespace zv {
namespace {

constexpr double tolerance = 0.05;

TEST(CositeModel, ImageAndHalfIfLieOnTheLoSide) {
    struct Case {
        double receiver, intermediate;
        LoSide lo;
        double image, halfIf;
    };
    const std::vector<Case> cases = {
        {150.0, 21.4, LoSide::High, 150.0 + 42.8, 150.0 + 10.7},
        {150.0, 10.7, LoSide::Low, 150.0 - 21.4, 150.0 - 5.35},
        {460.0, 45.0, LoSide::Low, 370.0, 437.5},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(imageMhz(c.receiver, c.intermediate, c.lo), c.image, 1e-9) << c.receiver;
        EXPECT_NEAR(halfIfMhz(c.receiver, c.intermediate, c.lo), c.halfIf, 1e-9) << c.receiver;
    }
}

TEST(CositeModel, NoiseIsInterpolatedOnLogOffsetAndClampedBeyondTheTable) {
    const NoiseFigure table{{{25, -125}, {100, -135}, {1000, -150}}};
    struct Case {
        double offsetKhz, dbcHz;
    };
    const std::vector<Case> cases = {
        {25, -125},
        // 50 kHz is half way from 25 to 100 on log offset: half of the 10 dB.
        {50, -125 - 10 * std::log10(2.0) / std::log10(4.0)},
        {300, -135 - 15 * std::log10(3.0)},
        {1000, -150},
        {5, -125},      // below the table: its first figure
        {20000, -150},  // beyond it: its last
    };
    for (const Case& c : cases) EXPECT_NEAR(noiseDbcHz(table, c.offsetKhz), c.dbcHz, 1e-9) << c.offsetKhz;
    const NoiseFigure flat{{{1, -140}}};
    EXPECT_DOUBLE_EQ(noiseDbcHz(flat, 0.5), -140);
    EXPECT_DOUBLE_EQ(noiseDbcHz(flat, 3000), -140);
}

TEST(CositeModel, NoiseAndProductLevelsAtTheReceiver) {
    // 40 dBm at 50 kHz of the table above, in 12.5 kHz, through 70 dB.
    const double at50 = -125 - 5.0;
    EXPECT_NEAR(transmitterNoiseDbm(40, at50, 0.0125, 70), 40 + at50 + 40.9691 - 70, tolerance);
    EXPECT_NEAR(transmitterNoiseDbm(30, -150, 0.025, 50), 30 - 150 + 43.9794 - 50, tolerance);
    EXPECT_NEAR(spuriousResponseDbm(44 - 60, 70), -86.0, tolerance);

    // B's 44 dBm through 30 dB into A, 40 dB of turnaround, 60 dB to the
    // receiver; two orders up, 10 dB more.
    EXPECT_NEAR(txIntermodLevelDbm({44, 30, 40, 60, 3}), 44 - 30 - 40 - 60.0, tolerance);
    EXPECT_NEAR(txIntermodLevelDbm({44, 30, 40, 60, 5}), 44 - 30 - 40 - 10 - 60.0, tolerance);
    EXPECT_NEAR(txIntermodMhz(160.0, 160.5, 3), 159.5, 1e-9);
    EXPECT_NEAR(txIntermodMhz(160.0, 160.5, 5), 159.0, 1e-9);
    EXPECT_NEAR(txIntermodMhz(160.5, 160.0, 3), 161.0, 1e-9);
}

TEST(CositeModel, NoiseFiguresAreReadStrictly) {
    NoiseFigure figure;
    ASSERT_TRUE(readNoiseFigure("-145", figure));
    EXPECT_DOUBLE_EQ(noiseDbcHz(figure, 12345), -145);
    ASSERT_TRUE(readNoiseFigure("25:-120; 100:-130 1000:-150", figure));
    ASSERT_EQ(figure.points.size(), 3U);
    EXPECT_DOUBLE_EQ(figure.points[1].offsetKhz, 100);
    EXPECT_DOUBLE_EQ(figure.points[1].dbcHz, -130);
    for (const std::string bad :
         {"", "  ", "5", "abc", "25:-120;10:-130", "0:-120", "25:", ":-120", "25:-120;-140", "25:-400", "25-120"})
        EXPECT_FALSE(readNoiseFigure(bad, figure)) << bad;
}

}  // namespace
}  // namespace zv

// The front end of a run without screen or keyboard (the command line): the
// machine's clock and nothing else. The screen model is never shown, no key
// ever arrives, sounds are silent and there is no printer.
#pragma once

#include "console/console.h"

namespace zv {

class PlainFrontEnd final : public FrontEnd {
public:
    std::string pollKey() override { return ""; }
    void waitForInput() override {}
    void present(const ScreenModel&, bool) override {}
    double secondsSinceMidnight() override;
    double steadySeconds() override;
    std::string timeOfDay() override;
    std::string date() override;
    void bell() override {}
    void tone(double, double) override {}
    void sleep(double) override {}
    int colorCount() override { return 0; }
    void printerOpen() override;
    void printerLine(std::string_view) override {}
    std::string printerClose() override { return ""; }
    void printerAbandon() override {}
    std::string printerNotice() override { return ""; }
};

}  // namespace zv

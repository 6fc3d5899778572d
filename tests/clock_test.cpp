// The machine's clock as the screens show it: hh:mm:ss and mm-dd-yyyy; and
// the services, which are the machine's unless a front end stands in.
#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "screen/console.h"
#include "services/services.h"
#include "services/systemclock.h"
#include "console_testing/headless.h"

namespace zv {
namespace {

// Formats fixed std::tm values and compares the exact text, then checks the two live readings by
// pattern only, since their value differs from run to run.
TEST(SystemClock, TimeAndDateAreShownAsTheScreensWriteThem) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* time;
        const char* date;
    };
    const Case cases[] = {
        {1999, 12, 31, 23, 59, 59, "23:59:59", "12-31-1999"},
        {2026, 1, 2, 0, 0, 5, "00:00:05", "01-02-2026"},
        {2000, 2, 29, 12, 7, 0, "12:07:00", "02-29-2000"},
        {2026, 10, 9, 9, 30, 45, "09:30:45", "10-09-2026"},
    };
    for (const Case& c : cases) {
        std::tm time{};
        // tm_year counts from 1900 and tm_mon from 0, so 12-31-1999 goes in as 99 and 11.
        time.tm_year = c.year - 1900;
        time.tm_mon = c.month - 1;
        time.tm_mday = c.day;
        time.tm_hour = c.hour;
        time.tm_min = c.minute;
        time.tm_sec = c.second;
        EXPECT_EQ(timeOfDayText(time), c.time);
        EXPECT_EQ(dateText(time), c.date);
    }
    // The seconds pattern has to admit 60, which std::tm allows for a leap second.
    EXPECT_TRUE(std::regex_match(systemTimeOfDay(), std::regex("([01][0-9]|2[0-3]):[0-5][0-9]:[0-6][0-9]")));
    EXPECT_TRUE(std::regex_match(systemDate(), std::regex("(0[1-9]|1[0-2])-(0[1-9]|[12][0-9]|3[01])-[0-9]{4}")));
}

// The command line installs no front end: its clock is the machine's, and
// it has no printer. A front end, once installed, is the services' clock
// and printer until it is taken away.
TEST(Services, AreTheMachinesWithoutAFrontEndAndTheFrontEndsWhileItIsInstalled) {
    installFrontEnd(nullptr);
    const double before = systemSecondsSinceMidnight();
    const double machine = timerSeconds();
    EXPECT_GE(machine, 0);
    EXPECT_LT(machine, secondsPerDay);
    // Read straight after the machine's own, unless midnight came between.
    EXPECT_TRUE(machine >= before || machine < 1) << before << " then " << machine;
    EXPECT_TRUE(std::regex_match(clockTime(), std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}")));
    try {
        printerOpen();
        ADD_FAILURE() << "a printer without the screens";
    } catch (const DeviceError& error) {
        EXPECT_EQ(error.message, "There is no printer without the screens");
    }

    HeadlessFrontEnd front;
    front.seconds = 3600.5;
    front.dateText = "99-99-9999";  // a date no machine gives
    installFrontEnd(&front);
    EXPECT_EQ(timerSeconds(), 3600.5);
    EXPECT_EQ(clockTime(), "01:00:00");
    EXPECT_EQ(clockDate(), "99-99-9999");
    printerOpen();
    printerLine("one line");
    EXPECT_EQ(front.printed, std::vector<std::string>{"one line"});

    installFrontEnd(nullptr);
    EXPECT_THROW(printerOpen(), DeviceError);
    EXPECT_NE(clockDate(), "99-99-9999");
}

}  // namespace
}  // namespace zv

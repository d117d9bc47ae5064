// What a program tells its host, in words (describe), and the pacer that keeps the long
// loops' reports to a few a second without a clock at every step.
#include "platform/procedures/activity.h"
#include "platform/real/real_literal.h"

#include <gtest/gtest.h>

#include <string>

namespace som {
namespace {

// The desktop's window ignores keys, so its words send the user to the terminal; the page
// has a console of its own.
TEST(Activity, DescribesEachKindInTheTitlesWords) {
    struct Case {
        const char* name;
        Activity activity;
        KeysFrom keys;
        std::string words;
    };
    const Case cases[] = {
        {"training", Activity::training(240, 500, 0.0634459_x, 2.32154_x), KeysFrom::terminal,
         "training step 240 of 500 \u00b7 rate 0.0634 \u00b7 width 2.32"},
        {"training at the floors", Activity::training(10000, 10000, 0.00011_x, 0.6_x),
         KeysFrom::console, "training step 10000 of 10000 \u00b7 rate 0.00011 \u00b7 width 0.6"},
        {"pause, desktop", Activity::pause(2, 3, "draw the lattice over them"), KeysFrom::terminal,
         "pause 2 of 3: press Enter in the terminal you started it from to draw the lattice over "
         "them"},
        {"pause, page", Activity::pause(2, 3, "draw the lattice over them"), KeysFrom::console,
         "pause 2 of 3: press Enter in the console to draw the lattice over them"},
        {"regions", Activity::painting_regions(), KeysFrom::terminal, "painting the regions"},
        {"points, desktop", Activity::painting_points(48213), KeysFrom::terminal,
         "48213 points painted \u00b7 press a key in the terminal you started it from to stop "
         "\u2014 Enter also ends the program"},
        {"points, page", Activity::painting_points(48213), KeysFrom::console,
         "48213 points painted \u00b7 press a key in the console to stop \u2014 Enter also ends "
         "the program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.activity, c.keys), c.words);
    }
}

// Reports that come fast widen the stride until they come about aim_ms apart; slow ones
// narrow it; a title is shown at the first report and then every title_every_ms at most.
TEST(Pacer, WidensTheStrideWhileReportsComeFastAndNarrowsItWhileSlow) {
    Pacer pacer;
    std::uint32_t now = 4294967000u;  // across the clock's wrap
    Pacer::Answer a = pacer.report(now);
    EXPECT_TRUE(a.show);
    EXPECT_EQ(a.next_in, 1);
    std::int64_t stride = 1;
    for (int i = 0; i < 10; ++i) {
        a = pacer.report(now += 1);
        EXPECT_EQ(a.next_in, stride * 2);
        stride = a.next_in;
        EXPECT_FALSE(a.show) << "only " << (i + 1) << " ms since the last title";
    }
    a = pacer.report(now += Pacer::aim_ms / 2);  // about right: kept
    EXPECT_EQ(a.next_in, stride);
    a = pacer.report(now += Pacer::title_every_ms);  // slow: halved, and a title is due
    EXPECT_EQ(a.next_in, stride / 2);
    EXPECT_TRUE(a.show);
    for (int i = 0; i < 40; ++i) a = pacer.report(now += 1000);
    EXPECT_EQ(a.next_in, 1) << "never below one step";
    for (int i = 0; i < 40; ++i) a = pacer.report(now);
    EXPECT_EQ(a.next_in, Pacer::largest_stride);
    pacer.restart();
    a = pacer.report(now);
    EXPECT_TRUE(a.show);
    EXPECT_EQ(a.next_in, 1);
}

}  // namespace
}  // namespace som

#include "channel/RecentArrivals.h"

#include <gtest/gtest.h>

namespace korvel {
namespace {

// Generation 1 is replaced by 2: they overlap on the messages published between 2's SUBSCRIBE and
// 1's UNSUBSCRIBE; 2 may still be reading them after 1 has ended.
TEST(RecentArrivals, AMessageBothOverlappingSubscriptionsReadIsWorkedOnceAndRepetitionsAgain)
{
    TRecentArrivals arrivals;
    arrivals.Started(1);
    EXPECT_TRUE(arrivals.Claim("{BEFORE}", 1));
    EXPECT_TRUE(arrivals.Claim("{BEFORE}", 1)) << "alone, a repetition is the server's and is worked";
    EXPECT_EQ(arrivals.Held(), 0u) << "nothing is held without an overlap";

    arrivals.Started(2);
    EXPECT_TRUE(arrivals.Claim("{PRE-SUBSCRIBE}", 1));  // published before 2 subscribed: only 1 reads it
    EXPECT_TRUE(arrivals.Claim("{OVERLAP-1}", 1));
    EXPECT_FALSE(arrivals.Claim("{OVERLAP-1}", 2));
    EXPECT_TRUE(arrivals.Claim("{OVERLAP-2}", 2));  // 2 read it first
    EXPECT_FALSE(arrivals.Claim("{OVERLAP-2}", 1));
    EXPECT_TRUE(arrivals.Claim("{OVERLAP-3}", 1));
    EXPECT_TRUE(arrivals.Claim("{OVERLAP-3}", 1)) << "sent twice by the server: worked twice";
    arrivals.Ended(1);

    EXPECT_FALSE(arrivals.Claim("{OVERLAP-3}", 2)) << "2 reads the overlap after 1 has ended";
    EXPECT_TRUE(arrivals.Claim("{AFTER}", 2));
    EXPECT_EQ(arrivals.Held(), 0u) << "past the overlap nothing is held";
    EXPECT_TRUE(arrivals.Claim("{PRE-SUBSCRIBE}", 2)) << "the server's own repetition, later";
}

TEST(RecentArrivals, ASubscriptionRestartedAfterALossIsStillOne)
{
    TRecentArrivals arrivals;
    arrivals.Started(3);
    arrivals.Ended(3);
    arrivals.Started(3);
    EXPECT_TRUE(arrivals.Claim("{K}", 3));
    EXPECT_EQ(arrivals.Held(), 0u);
}

}  // namespace
}  // namespace korvel

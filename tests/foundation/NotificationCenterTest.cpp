/*
 * Tests the name-keyed notification centre. addObserver() registers a callback that receives each
 * posted Notification whose name, and optionally sender, matches, with userInfo passed through.
 * Each registration is held by an ObserverToken; destroying, reassigning or calling remove() on it
 * ends the registration, and a token stays usable after its centre is gone. Delivery runs
 * synchronously on the posting thread in registration order and may change the registry while it
 * runs. It is also exercised while other threads register and remove observers.
 */
#include "platform/foundation/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace mv;

TEST(NotificationCenter, ObserversGetNameSenderAndUserInformationOfTheirNameOnly)
{
    NotificationCenter center;
    std::vector<Notification> got;
    ObserverToken token = center.addObserver(
        "kQVResourceRemovedNotification", [&](const Notification& n) { got.push_back(n); });
    int sender = 0;
    center.post(
        "kQVResourceRemovedNotification", &sender, { { "kQVResourceIDs", QStringList { "A", "B" } } });
    // A post under another name from the same sender must not reach the observer.
    center.post("kolvane.slidetimechanged", &sender);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "kQVResourceRemovedNotification");
    EXPECT_EQ(got[0].object, &sender);
    EXPECT_EQ(got[0].userInfo.value("kQVResourceIDs").toStringList(), (QStringList { "A", "B" }));
}

TEST(NotificationCenter, SenderAndNameFiltersSelectWhatAnObserverHears)
{
    // An empty observedName observes every name and a null sender filter accepts any sender; posts
    // come from a or b, so observeSenderA with postFromA false is a sender mismatch.
    struct Case {
        const char* what;
        QString observedName;
        bool observeSenderA;
        QString postedName;
        bool postFromA;
        bool heard;
    };
    const Case cases[] = {
        { "name and any sender", "N", false, "N", false, true },
        { "name and its sender", "N", true, "N", true, true },
        { "name from another sender", "N", true, "N", false, false },
        { "another name", "N", false, "M", true, false },
        { "every name, any sender", "", false, "M", false, true },
        { "every name, its sender", "", true, "M", true, true },
        { "every name, another sender", "", true, "M", false, false },
    };
    int a = 0, b = 0;
    for (const Case& c : cases) {
        // A fresh centre per case keeps registrations from earlier cases out of the count.
        NotificationCenter center;
        int heard = 0;
        ObserverToken token = center.addObserver(
            c.observedName, c.observeSenderA ? &a : nullptr, [&](const Notification&) { ++heard; });
        center.post(c.postedName, c.postFromA ? &a : &b);
        EXPECT_EQ(heard, c.heard ? 1 : 0) << c.what;
    }
}

TEST(NotificationCenter, DeliveryIsSynchronousOnThePostingThreadInRegistrationOrder)
{
    NotificationCenter center;
    std::vector<int> order;
    std::thread::id deliveredOn;
    ObserverToken first = center.addObserver("N", [&](const Notification&) { order.push_back(1); });
    // The every-name observer sits between the two named ones and still runs second, so order
    // follows registration across filters, not grouping by name.
    ObserverToken any = center.addObserver("", [&](const Notification&) { order.push_back(2); });
    ObserverToken third = center.addObserver("N", [&](const Notification&) {
        order.push_back(3);
        deliveredOn = std::this_thread::get_id();
    });
    // Posting and checking on a separate thread shows that all observers ran on that thread before
    // post() returned.
    std::thread poster([&] {
        center.post("N");
        EXPECT_EQ(order, (std::vector<int> { 1, 2, 3 })); // all ran before post() returned
        EXPECT_EQ(deliveredOn, std::this_thread::get_id());
    });
    poster.join();
}

TEST(NotificationCenter, ObserversMayRemoveThemselvesOrOthersDuringDelivery)
{
    NotificationCenter center;
    std::vector<std::string> calls;
    ObserverToken self, victim, late;
    // self is captured by reference and later assigned the returned token, so the handler can end
    // its own registration.
    self = center.addObserver("N", [&](const Notification&) {
        calls.push_back("self");
        self.remove();
    });
    ObserverToken killer = center.addObserver("N", [&](const Notification&) {
        calls.push_back("killer");
        victim = ObserverToken(); // destroying the token removes it too
        late = center.addObserver("N", [&](const Notification&) { calls.push_back("late"); });
    });
    victim = center.addObserver("N", [&](const Notification&) { calls.push_back("victim"); });
    center.post("N");
    // victim was removed by killer before its turn, and late was registered during this post, so
    // neither runs on this post.
    EXPECT_EQ(calls, (std::vector<std::string> { "self", "killer" })); // added during delivery: next post
    EXPECT_FALSE(self.isActive());
    EXPECT_FALSE(victim.isActive());
    calls.clear();
    killer.remove();
    center.post("N");
    // self, killer and victim are all gone, so only late remains.
    EXPECT_EQ(calls, (std::vector<std::string> { "late" }));
}

TEST(NotificationCenter, TokensEndTheirRegistrationAndOutliveTheirCentre)
{
    int heard = 0;
    ObserverToken outliving;
    {
        NotificationCenter center;
        {
            ObserverToken scoped = center.addObserver("N", [&](const Notification&) { ++heard; });
            EXPECT_TRUE(scoped.isActive());
            center.post("N");
        }
        // scoped's destructor ended its registration, so this post is not heard.
        center.post("N");
        EXPECT_EQ(heard, 1);

        ObserverToken moved = center.addObserver("N", [&](const Notification&) { ++heard; });
        outliving = std::move(moved);
        // Moving transfers the registration: the moved-from token is inactive while the new owner
        // still receives posts.
        EXPECT_FALSE(moved.isActive());
        center.post("N");
        EXPECT_EQ(heard, 2);
        // removeObserver() on the centre ends the same registration that token.remove() would.
        center.removeObserver(outliving);
        center.post("N");
        EXPECT_EQ(heard, 2);
        outliving = center.addObserver("N", [&](const Notification&) { ++heard; });
    }
    // The centre's destruction deactivated the token that outlived it.
    EXPECT_FALSE(outliving.isActive());
    outliving.remove(); // the centre is gone: nothing to do, nothing to crash
}

TEST(NotificationCenter, TheDefaultCenterIsOneForTheProcess)
{
    // defaultCenter() returns the same object on each call.
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
    int heard = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        "mv.test.default", [&](const Notification&) { ++heard; });
    NotificationCenter::defaultCenter().post("mv.test.default");
    EXPECT_EQ(heard, 1);
}

TEST(NotificationCenter, ThreadsMayRegisterAndRemoveWhileOthersPost)
{
    NotificationCenter center;
    std::atomic<bool> stop { false };
    std::atomic<int> heard { 0 };
    ObserverToken steady = center.addObserver("N", [&](const Notification&) { ++heard; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each register 2000 observers, alternating one name and every name, and
        // remove every third explicitly; the rest end when token leaves scope at each iteration's
        // end.
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                ObserverToken token = center.addObserver(i % 2 ? "N" : "", [](const Notification&) {});
                if (i % 3 == 0)
                    token.remove();
            }
        });
    }
    // A fifth thread posts until the registering threads finish, so delivery overlaps registration
    // and removal.
    threads.emplace_back([&] {
        while (!stop)
            center.post("N");
    });
    for (int t = 0; t < 4; ++t)
        threads[size_t(t)].join();
    stop = true;
    threads.back().join();
    // With every temporary token gone, only steady remains, so one more post raises heard by
    // exactly one.
    const int before = heard;
    center.post("N");
    EXPECT_EQ(heard, before + 1);
}

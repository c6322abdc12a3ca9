/*
 * Tests key-value observation on Observable through Box, a model with a frame, an opacity, a list
 * of names and a computed length. Setters bracket each change with ChangeScope or a
 * willChange/didChange pair, so old values can be read before the change and new ones after it
 * through valueForKey(). keyPathsForValuesAffectingValueForKey() links keys, so a change to one is
 * also announced, transitively, for keys that depend on it. observe() returns an ObserverToken,
 * and option flags choose whether old, new, initial and prior values arrive. The tests also cover
 * list change kinds, nested pairs, nil values, removal and destruction during delivery, copying,
 * and concurrent registration.
 */
#include "platform/foundation/Observable.h"

#include <QRectF>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace mv;

namespace {

// A small model object: a frame published whole and by member, a to-many list of names, an
// announced-only length and a numeric opacity that ignores nil by key.
class Box : public Observable {
public:
    double x() const { return m_frame.x(); }
    void setX(double v)
    {
        // The scope opens before the mutation, so a read at its start sees the old frame; the
        // change is announced when the scope ends at the closing brace.
        ChangeScope change(*this, "x");
        m_frame.moveLeft(v);
    }
    double width() const { return m_frame.width(); }
    void setWidth(double v)
    {
        ChangeScope change(*this, "width");
        // Negative widths are clamped to 0; the test that sets -5 expects a new frame width of 0.
        m_frame.setWidth(std::max(0.0, v));
    }
    QRectF frame() const { return m_frame; }
    void setFrame(const QRectF& r)
    {
        ChangeScope change(*this, "frame");
        m_frame = r;
    }
    double opacity() const { return m_opacity; }
    void setOpacity(double v)
    {
        ChangeScope change(*this, "opacity");
        m_opacity = v;
    }
    // Announces only: the length is computed.
    void setLength() { ChangeScope change(*this, "length"); }
    qsizetype length() const { return m_names.size(); }

    void insertName(const QString& name, qsizetype index)
    {
        // Insertion reports the index the new element will occupy; observers with ObserveNew get
        // the inserted elements and no old value.
        willChange(ChangeKind::Insertion, { index }, "names");
        m_names.insert(index, name);
        didChange(ChangeKind::Insertion, { index }, "names");
    }
    void removeNames(const QList<qsizetype>& indexes)
    {
        willChange(ChangeKind::Removal, indexes, "names");
        // Indexes may arrive unsorted, as { 3, 0 } does. Removing from the highest down keeps
        // lower indexes valid: on a, z, b, c it removes c, then a.
        QList<qsizetype> sorted = indexes;
        std::sort(sorted.begin(), sorted.end());
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            m_names.removeAt(*it);
        didChange(ChangeKind::Removal, indexes, "names");
    }
    void replaceName(qsizetype index, const QString& name)
    {
        willChange(ChangeKind::Replacement, { index }, "names");
        m_names[index] = name;
        didChange(ChangeKind::Replacement, { index }, "names");
    }

    QVariant valueForKey(const QString& key) const override
    {
        // Each key maps to a getter. y and height can only be read, since setValueForKey handles
        // just x, width and opacity. Unknown keys fall to the base class, which the tests expect
        // to return an invalid QVariant.
        if (key == "x")
            return x();
        if (key == "y")
            return m_frame.y();
        if (key == "width")
            return width();
        if (key == "height")
            return m_frame.height();
        if (key == "frame")
            return frame();
        if (key == "opacity")
            return opacity();
        if (key == "names")
            return m_names;
        if (key == "length")
            return length();
        return Observable::valueForKey(key);
    }
    bool setValueForKey(const QString& key, const QVariant& value) override
    {
        if (key == "x" || key == "width" || key == "opacity") {
            // isNil covers both an empty QVariant and a null object pointer, as the nil test
            // shows; for these keys setNilValueForKey leaves the value unchanged.
            if (isNil(value)) {
                setNilValueForKey(key);
                return true;
            }
            const double v = value.toDouble();
            // Routing through the setters keeps the announcements each setter makes.
            key == "x" ? setX(v) : key == "width" ? setWidth(v) : setOpacity(v);
            return true;
        }
        return Observable::setValueForKey(key, value);
    }
    QStringList keyPathsForValuesAffectingValueForKey(const QString& key) const override
    {
        // Each row pairs keys with the keys that affect them: frame with its four members, each
        // member with frame, and length with names. This two-way link makes y change with x: x
        // affects frame, and frame affects y.
        static const KeyDependencies table {
            { { "frame" }, { "x", "y", "width", "height" } },
            { { "x", "y", "width", "height" }, { "frame" } },
            { { "length" }, { "names" } },
        };
        return table.affecting(key);
    }

private:
    // A 0, 0, 400, 300 frame, opacity 1.0 and three names are the starting values the tests
    // compare against.
    QRectF m_frame { 0, 0, 400, 300 };
    double m_opacity = 1.0;
    QStringList m_names { "a", "b", "c" };
};

struct Heard {
    QString key;
    KeyChange change;
    QString context;
};

KeyObserver recordInto(std::vector<Heard>& heard)
{
    // heard is captured by reference, so the vector must outlive every token registered with the
    // returned observer.
    return [&heard](Observable&, const QString& key, const KeyChange& change, const QString& context) {
        heard.push_back({ key, change, context });
    };
}

} // namespace

TEST(Observable, ObserversGetTheOldAndNewValueAndTheirContext)
{
    Box box;
    std::vector<Heard> heard;
    // ObserveOld | ObserveNew asks for both values, and the context string comes back unchanged on
    // each call.
    ObserverToken token
        = box.observe("x", recordInto(heard), ObserveOld | ObserveNew, "QVObservedTrackLength");
    box.setX(12.5);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].key, "x");
    EXPECT_EQ(heard[0].change.kind, ChangeKind::Setting);
    EXPECT_EQ(heard[0].change.oldValue.toDouble(), 0.0);
    EXPECT_EQ(heard[0].change.newValue.toDouble(), 12.5);
    EXPECT_FALSE(heard[0].change.isPrior);
    EXPECT_EQ(heard[0].context, "QVObservedTrackLength");

    std::vector<Heard> plain;
    // With default options the old value is not delivered and the context is empty.
    ObserverToken newOnly = box.observe("x", recordInto(plain));
    box.setX(3);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_FALSE(plain[0].change.oldValue.isValid()); // not asked for
    EXPECT_EQ(plain[0].change.newValue.toDouble(), 3.0);
    EXPECT_TRUE(plain[0].context.isEmpty());
}

TEST(Observable, AChangeIsAnnouncedForEveryKeyDependingOnItTransitively)
{
    struct Case {
        const char* what;
        std::function<void(Box&)> change;
        QString observed;
        int expected;
    };
    // Each case starts from a fresh Box, makes one change and counts calls for one observed key.
    const std::vector<Case> cases = {
        { "x changes its own key", [](Box& b) { b.setX(5); }, "x", 1 },
        { "frame depends on x", [](Box& b) { b.setX(5); }, "frame", 1 },
        { "y depends on frame, which depends on x", [](Box& b) { b.setX(5); }, "y", 1 },
        { "width depends on frame",
            [](Box& b) {
                b.setFrame({ 1, 2, 3, 4 });
            },
            "width", 1 },
        { "opacity depends on nothing", [](Box& b) { b.setX(5); }, "opacity", 0 },
        { "length depends on names", [](Box& b) { b.insertName("z", 0); }, "length", 1 },
        { "frame does not depend on names", [](Box& b) { b.insertName("z", 0); }, "frame", 0 },
        { "an empty setter announces", [](Box& b) { b.setLength(); }, "length", 1 },
    };
    for (const Case& c : cases) {
        Box box;
        std::vector<Heard> heard;
        ObserverToken token = box.observe(c.observed, recordInto(heard), ObserveOld | ObserveNew);
        c.change(box);
        ASSERT_EQ(int(heard.size()), c.expected) << c.what;
        if (c.expected) {
            EXPECT_EQ(heard[0].key, c.observed) << c.what;
        }
    }
}

TEST(Observable, DependentKeysCarryTheirOwnOldAndNewValues)
{
    Box box;
    std::vector<Heard> heard;
    ObserverToken frame = box.observe("frame", recordInto(heard), ObserveOld | ObserveNew);
    ObserverToken length = box.observe("length", recordInto(heard), ObserveOld | ObserveNew);
    // Width changes frame through the dependency table, so frame's observer gets the whole
    // rectangle before and after.
    box.setWidth(-5); // stored as 0
    // Removing a name affects length, which arrives as a Setting with counts 3 and 2, not as a
    // list change.
    box.removeNames({ 0 });
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].change.oldValue.toRectF(), QRectF(0, 0, 400, 300));
    EXPECT_EQ(heard[0].change.newValue.toRectF(), QRectF(0, 0, 0, 300));
    EXPECT_EQ(heard[1].change.kind, ChangeKind::Setting);
    EXPECT_EQ(heard[1].change.oldValue.toInt(), 3);
    EXPECT_EQ(heard[1].change.newValue.toInt(), 2);
}

TEST(Observable, ListChangesCarryKindIndexesAndTheElementsConcerned)
{
    Box box;
    std::vector<Heard> heard;
    ObserverToken token = box.observe("names", recordInto(heard), ObserveOld | ObserveNew);
    box.insertName("z", 1);
    // After inserting z at 1 the names are a, z, b, c; removing { 3, 0 } reports sorted indexes 0
    // and 3 and the removed a and c, which leaves z, b for replaceName(1).
    box.removeNames({ 3, 0 });
    box.replaceName(1, "y");
    ASSERT_EQ(heard.size(), 3u);

    EXPECT_EQ(heard[0].change.kind, ChangeKind::Insertion);
    EXPECT_EQ(heard[0].change.indexes, (QList<qsizetype> { 1 }));
    EXPECT_FALSE(heard[0].change.oldValue.isValid());
    EXPECT_EQ(heard[0].change.newValue.toStringList(), (QStringList { "z" }));

    EXPECT_EQ(heard[1].change.kind, ChangeKind::Removal);
    EXPECT_EQ(heard[1].change.indexes, (QList<qsizetype> { 0, 3 }));
    EXPECT_EQ(heard[1].change.oldValue.toStringList(), (QStringList { "a", "c" }));
    EXPECT_FALSE(heard[1].change.newValue.isValid());

    EXPECT_EQ(heard[2].change.kind, ChangeKind::Replacement);
    EXPECT_EQ(heard[2].change.oldValue.toStringList(), (QStringList { "b" }));
    EXPECT_EQ(heard[2].change.newValue.toStringList(), (QStringList { "y" }));
}

TEST(Observable, InitialAndPriorOptionsAddCallsAtRegistrationAndBeforeTheChange)
{
    Box box;
    std::vector<Heard> heard;
    ObserverToken token
        = box.observe("opacity", recordInto(heard), ObserveNew | ObserveOld | ObserveInitial | ObservePrior);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].change.newValue.toDouble(), 1.0);
    box.setOpacity(0.25);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_TRUE(heard[1].change.isPrior);
    EXPECT_EQ(heard[1].change.oldValue.toDouble(), 1.0);
    EXPECT_FALSE(heard[1].change.newValue.isValid());
    EXPECT_FALSE(heard[2].change.isPrior);
    EXPECT_EQ(heard[2].change.newValue.toDouble(), 0.25);
}

TEST(Observable, NestedChangesAreAnnouncedWhenEachEnds)
{
    Box box;
    std::vector<Heard> heard;
    ObserverToken token = box.observe("opacity", recordInto(heard), ObserveOld | ObserveNew);
    // The outer will opens first, so setOpacity's own inner pair announces alone (old 1.0) while
    // the outer span stays open.
    box.willChangeValueForKey("opacity");
    box.setOpacity(0.5); // an inner pair of the same key
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].change.oldValue.toDouble(), 1.0);
    box.setOpacity(0.75);
    // The outer did closes the span opened at 1.0 and reports the value after both inner changes,
    // 0.75.
    box.didChangeValueForKey("opacity");
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[2].change.oldValue.toDouble(), 1.0); // the outer change spans both
    EXPECT_EQ(heard[2].change.newValue.toDouble(), 0.75);

    // A did without a matching will is ignored.
    box.didChangeValueForKey("opacity"); // unmatched: nothing to announce
    EXPECT_EQ(heard.size(), 3u);
}

TEST(Observable, SettingANumericKeyToNilIsIgnoredAndUnknownKeysAreRefused)
{
    Box box;
    EXPECT_TRUE(box.setValueForKey("opacity", 0.5));
    EXPECT_EQ(box.opacity(), 0.5);
    EXPECT_TRUE(box.setValueForKey("opacity", QVariant()));
    EXPECT_EQ(box.opacity(), 0.5);
    // A null QObject pointer counts as nil, so x stays 0.
    EXPECT_TRUE(box.setValueForKey("x", QVariant::fromValue(static_cast<QObject*>(nullptr))));
    EXPECT_EQ(box.x(), 0.0);
    // An unknown key makes the setter return false and the getter return an invalid value.
    EXPECT_FALSE(box.setValueForKey("nonsense", 1));
    EXPECT_FALSE(box.valueForKey("nonsense").isValid());
    EXPECT_EQ(box.valueForKey("width").toDouble(), 400.0);
}

TEST(Observable, ObserversMayRemoveThemselvesOrOthersDuringDelivery)
{
    Box box;
    std::vector<std::string> calls;
    ObserverToken self, victim;
    // self observes x; killer observes frame, which depends on x, and clears victim's token before
    // victim is called.
    self = box.observe("x", [&](Observable&, const QString&, const KeyChange&, const QString&) {
        calls.push_back("self");
        self.remove();
    });
    ObserverToken killer
        = box.observe("frame", [&](Observable&, const QString&, const KeyChange&, const QString&) {
              calls.push_back("killer");
              victim = ObserverToken();
          });
    victim = box.observe("x",
        [&](Observable&, const QString&, const KeyChange&, const QString&) { calls.push_back("victim"); });
    box.setX(1);
    EXPECT_EQ(calls, (std::vector<std::string> { "self", "killer" }));
    box.setX(2);
    // On the second change only killer is left, since self removed itself and victim was removed
    // by killer.
    EXPECT_EQ(calls, (std::vector<std::string> { "self", "killer", "killer" }));
    EXPECT_FALSE(self.isActive());
    EXPECT_TRUE(killer.isActive());
}

TEST(Observable, RemovalBetweenWillAndDidSilencesTheObserver)
{
    Box box;
    int heard = 0;
    ObserverToken token = box.observe(
        "opacity", [&](Observable&, const QString&, const KeyChange&, const QString&) { ++heard; });
    box.willChangeValueForKey("opacity");
    // Removal between will and did means the observer is not called at did, and the box is left
    // with no observers.
    token.remove();
    box.didChangeValueForKey("opacity");
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(box.hasObservers());
}

TEST(Observable, TokensOutliveTheObjectAndObjectsMayDieDuringDelivery)
{
    ObserverToken outliving;
    {
        Box box;
        outliving = box.observe("x", [](Observable&, const QString&, const KeyChange&, const QString&) {});
        EXPECT_TRUE(outliving.isActive());
    }
    EXPECT_FALSE(outliving.isActive());
    outliving.remove();

    auto box = std::make_unique<Box>();
    int after = 0;
    ObserverToken killer = box->observe(
        "x", [&](Observable&, const QString&, const KeyChange&, const QString&) { box.reset(); });
    ObserverToken later
        = box->observe("x", [&](Observable&, const QString&, const KeyChange&, const QString&) { ++after; });
    box->setX(1); // the first observer destroys the object; the second is not called
    EXPECT_FALSE(box);
    EXPECT_EQ(after, 0);
    EXPECT_FALSE(later.isActive());
}

TEST(Observable, MovedTokensKeepOneRegistrationAndCopiesHaveNoObservers)
{
    Box box;
    int heard = 0;
    const KeyObserver count = [&](Observable&, const QString&, const KeyChange&, const QString&) { ++heard; };
    ObserverToken a = box.observe("x", count);
    ObserverToken b = std::move(a);
    box.setX(1);
    EXPECT_EQ(heard, 1);
    // Assigning a new token to b ends its x registration, so the next setX is not heard.
    b = box.observe("opacity", count); // replacing a token ends its old registration
    box.setX(2);
    EXPECT_EQ(heard, 1);

    // A copied Box gets the values but no registrations, so a change to the copy reaches no one.
    Box copy = box;
    EXPECT_FALSE(copy.hasObservers());
    copy.setOpacity(0.5);
    EXPECT_EQ(heard, 1);
    box.setOpacity(0.5);
    EXPECT_EQ(heard, 2);
}

TEST(Observable, ThreadsMayRegisterAndRemoveWhileTheOwnerChangesValues)
{
    Box box;
    std::atomic<int> steadyHeard { 0 };
    ObserverToken steady = box.observe(
        "opacity", [&](Observable&, const QString&, const KeyChange&, const QString&) { ++steadyHeard; });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // Four threads each register and drop 1000 observers on opacity or frame while this thread
        // makes 2000 opacity changes; steady must hear every one.
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                ObserverToken token = box.observe(i % 2 ? "opacity" : "frame",
                    [](Observable&, const QString&, const KeyChange&, const QString&) {});
                if (i % 3 == 0)
                    token.remove();
            }
        });
    }
    int changes = 0;
    for (; changes < 2000; ++changes)
        box.setOpacity(changes);
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(steadyHeard.load(), changes);
    // steady is still registered, so hasObservers() stays true after the churn.
    EXPECT_EQ(box.hasObservers(), true);
}

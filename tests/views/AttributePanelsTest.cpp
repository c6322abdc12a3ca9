/*
 * Tests the attribute panels by driving their real Qt widgets with QTest and checking three
 * things: the panel's will/did notifications, the commands those would make, and the values left
 * in the model objects. ChangeRecorder subscribes to one panel's notification object and folds the
 * notifications into a command count. The helpers find named child widgets and aim clicks at
 * slider handles and check boxes. Shared singletons such as the colour panel and font panel hold a
 * target across calls, so tests release or replace that target before later picks.
 */
#include "model/QVAnnotationAttribute.h"
#include "model/QVAudioFade.h"
#include "model/QVImageAttribute.h"
#include "model/QVSlide.h"
#include "model/QVSlideMotion.h"
#include "model/QVTextAttribute.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/FontPanel.h"
#include "views/QVAnnotationTypeValueTransformer.h"
#include "views/QVAnnotationsViewCtrl.h"
#include "views/QVAudioViewCtrl.h"
#include "views/QVButton.h"
#include "views/QVColorWell.h"
#include "views/QVEffectListController.h"
#include "views/QVFlipView.h"
#include "views/QVMotionViewCtrl.h"
#include "views/QVSlider.h"
#include "views/QVTextField.h"
#include "views/QVTextViewCtrl.h"
#include "views/QVTimeFunctionValueTransformer.h"
#include "views/QVVideoViewCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionSlider>
#include <QTableWidget>
#include <QTest>
#include <QWheelEvent>
#include <functional>
#include <gtest/gtest.h>

namespace {

// One second is 1000000 timestamp units, so typing 4.5 into a time field stores 4500000.
constexpr int64_t kSecond = 1000000;

// Listens to one panel's will/did notifications as the application controller does: a will opens
// a command unless one that never became valid is open; the first did after it makes it a
// recorded command.
class ChangeRecorder {
public:
    // Both observers are filtered by the panel's notification object, so notifications from any
    // other panel never reach this recorder; the lambdas capture this and the tokens are kept as
    // members for the recorder's lifetime.
    explicit ChangeRecorder(const QVAttributeViewCtrl& panel)
    {
        auto& center = mv::NotificationCenter::defaultCenter();
        m_will = center.addObserver(QVAttributeWillChangedNotification, panel.notificationObject(),
            [this](const mv::Notification&) {
                events << "will";
                // A will reuses a pending command that has not yet seen a did. Trace "will, will,
                // did, will, did": the first will opens a command; the second finds it open and
                // not valid and changes nothing; the did makes it valid (1); the third will opens
                // a new one; the last did makes 2.
                if (!m_open || m_valid) {
                    m_open = true;
                    m_valid = false;
                }
            });
        m_did = center.addObserver(
            QVAttributeDidChangedNotification, panel.notificationObject(), [this](const mv::Notification&) {
                events << "did";
                // Only the first did after a will counts, so a drag that sends several values
                // ("will, did, did") still makes one command.
                if (m_open && !m_valid) {
                    m_valid = true;
                    ++commands;
                }
            });
    }
    void clear()
    {
        events.clear();
        commands = 0;
        m_open = m_valid = false;
    }

    // Notification names in arrival order, and the number of commands that became valid.
    QStringList events;
    int commands = 0;

private:
    mv::ObserverToken m_will;
    mv::ObserverToken m_did;
    // m_open is true once a will has arrived; m_valid is true once a did has confirmed the open
    // command.
    bool m_open = false;
    bool m_valid = false;
};

// A 400 by 300 image attribute with the given opacity; GestureTest starts every row from 0.5.
std::shared_ptr<QVImageAttribute> picture(double opacity = 1.0)
{
    auto attribute = QVImageAttribute::initWithSize(QSizeF(400, 300), nullptr);
    attribute->setOpacity(opacity);
    return attribute;
}

// The style option mirrors the slider's orientation, range and position, so the style returns the
// handle rectangle where it is drawn; a press there grabs the handle instead of paging the slider.
QPoint handleCentre(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.subControls = QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

// A check box takes clicks on its box, which sits at its left.
void clickBox(QAbstractButton* box)
{
    // x = 8 lands inside the indicator; a click at the widget centre could fall on the label.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
}

// A missing child records a non-fatal failure that names it, and the lookup result is returned
// unchanged.
template <class T> T* child(QWidget& panel, const char* name)
{
    T* found = panel.findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

// --- One gesture, one change --------------------------------------------------------------------

class GestureTest : public testing::Test {
public:
    // The panel is resized and shown so that its controls have real geometry for clicks and handle
    // positions. Each call makes a new attribute at opacity 0.5, and the table test calls this
    // again for every row so rows do not see each other's changes.
    void SetUp() override
    {
        panel.resize(380, 900);
        panel.show();
        attribute = picture(0.5);
        panel.setImageAttributes({ attribute });
    }

    QVVideoViewCtrl panel;
    std::shared_ptr<QVImageAttribute> attribute;
};

// Each row pairs a gesture with the notifications it must post, the number of commands they make,
// and a check on the model afterwards.
TEST_F(GestureTest, EachKindOfControlFramesEveryGestureAsOneChange)
{
    struct Row {
        const char* name;
        std::function<void(GestureTest&)> gesture;
        QStringList events;
        int commands;
        std::function<bool(GestureTest&)> changed;
    };
    // Opacity is a double reached through slider steps: the slider shows it times 100, so two
    // Right keys take 50 to 52 and opacity to 0.52; the 1e-9 tolerance absorbs rounding.
    auto opacityIs = [](double value) {
        return [value](GestureTest& t) { return std::abs(t.attribute->opacity() - value) < 1e-9; };
    };
    const Row rows[] = {
        { "slider press and drag",
            [](GestureTest& t) {
                auto* slider = child<QVSlider>(t.panel, "opacitySlider");
                // Aiming at the handle's centre makes the press grab the handle; the two moves
                // then drag it right, which raises the opacity above 0.5.
                const QPoint at = handleCentre(slider);
                QTest::mousePress(slider, Qt::LeftButton, {}, at);
                QTest::mouseMove(slider, at + QPoint(20, 0));
                QTest::mouseMove(slider, at + QPoint(40, 0));
                QTest::mouseRelease(slider, Qt::LeftButton, {}, at + QPoint(40, 0));
            },
            { "will", "did", "did" }, 1, [](GestureTest& t) { return t.attribute->opacity() > 0.5; } },
        { "slider press that moves nothing",
            [](GestureTest& t) {
                auto* slider = child<QVSlider>(t.panel, "opacitySlider");
                // Pressing without moving posts the will but sends no value, so no command is made
                // and opacity stays 0.5.
                QTest::mouseClick(slider, Qt::LeftButton, {}, handleCentre(slider));
            },
            { "will" }, 0, opacityIs(0.5) },
        { "slider keys",
            [](GestureTest& t) {
                // Each key press is its own gesture: two will/did pairs make two commands.
                auto* slider = child<QVSlider>(t.panel, "opacitySlider");
                QTest::keyClick(slider, Qt::Key_Right);
                QTest::keyClick(slider, Qt::Key_Right);
            },
            { "will", "did", "will", "did" }, 2, opacityIs(0.52) },
        { "slider wheel",
            [](GestureTest& t) {
                auto* slider = child<QVSlider>(t.panel, "opacitySlider");
                const QPointF at = handleCentre(slider);
                // One wheel notch (angle delta 120) is sent straight to the slider, which makes
                // one will/did pair and changes the value.
                QWheelEvent wheel(at, slider->mapToGlobal(at), {}, { 0, 120 }, Qt::NoButton, {}, Qt::NoScrollPhase,
                    false);
                QApplication::sendEvent(slider, &wheel);
            },
            { "will", "did" }, 1, [](GestureTest& t) { return t.attribute->opacity() != 0.5; } },
        { "typing",
            [](GestureTest& t) {
                // selectAll makes the typed "80" replace "50"; Return commits it as 0.8.
                auto* field = child<QVTextField>(t.panel, "opacityField");
                field->selectAll();
                QTest::keyClicks(field, "80");
                QTest::keyClick(field, Qt::Key_Return);
            },
            { "will", "did" }, 1, opacityIs(0.8) },
        { "typing the value it has",
            [](GestureTest& t) {
                // Committing the value already shown posts the will but no did, so no command is
                // made.
                auto* field = child<QVTextField>(t.panel, "opacityField");
                field->selectAll();
                QTest::keyClicks(field, "50");
                QTest::keyClick(field, Qt::Key_Return);
            },
            { "will" }, 0, opacityIs(0.5) },
        { "typing a value beyond the limit",
            [](GestureTest& t) {
                // 250 is clamped to the upper limit, so opacity becomes 1.0 and the change still
                // counts.
                auto* field = child<QVTextField>(t.panel, "opacityField");
                field->selectAll();
                QTest::keyClicks(field, "250");
                QTest::keyClick(field, Qt::Key_Return);
            },
            { "will", "did" }, 1, opacityIs(1.0) },
        { "typing what is no number",
            [](GestureTest& t) {
                // Text that is no number is rejected: no did is posted, and the field goes back to
                // "50".
                auto* field = child<QVTextField>(t.panel, "opacityField");
                field->selectAll();
                QTest::keyClicks(field, "abc");
                QTest::keyClick(field, Qt::Key_Return);
            },
            { "will" }, 0,
            [](GestureTest& t) {
                return t.attribute->opacity() == 0.5 && child<QVTextField>(t.panel, "opacityField")->text() == "50";
            } },
        { "check box",
            [](GestureTest& t) { clickBox(child<QVButton>(t.panel, "shadowValidateButton")); },
            { "will", "did" }, 1, [](GestureTest& t) { return t.attribute->shadowValidate(); } },
        { "colour picks",
            [](GestureTest& t) {
                // Shadow is switched on first so the well is enabled. The click posts a will and
                // hands the colour panel to the well; the first pick's will joins that open
                // command, so two picks give "will, will, did, will, did" and two commands.
                t.attribute->setShadowValidate(true);
                QTest::mouseClick(child<QVColorWell>(t.panel, "shadowColorWell"), Qt::LeftButton);
                mv::ColorPanel::sharedColorPanel().pickColor(Qt::red);
                mv::ColorPanel::sharedColorPanel().pickColor(Qt::green);
            },
            { "will", "will", "did", "will", "did" }, 2,
            [](GestureTest& t) { return t.attribute->shadowColor() == QColor(Qt::green); } },
        { "disabled controls",
            [](GestureTest& t) {
                // The new attribute has no shadow, so the shadow controls are disabled; none of
                // these clicks, keys or picks may post anything or change the model.
                auto* slider = child<QVSlider>(t.panel, "shadowOffsetXSlider"); // no shadow: disabled
                EXPECT_FALSE(slider->isEnabled());
                QTest::mouseClick(slider, Qt::LeftButton, {}, handleCentre(slider) + QPoint(30, 0));
                QTest::keyClick(slider, Qt::Key_Right);
                QTest::mouseClick(child<QVColorWell>(t.panel, "shadowColorWell"), Qt::LeftButton);
                mv::ColorPanel::sharedColorPanel().pickColor(Qt::red);
            },
            {}, 0,
            [](GestureTest& t) {
                return t.attribute->shadowOffsetX() == 4 && t.attribute->shadowColor() != QColor(Qt::red);
            } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs again for each row, so every row gets a fresh attribute; the new recorder
        // starts with an empty log.
        SetUp();
        ChangeRecorder recorder(panel);
        row.gesture(*this);
        // How many dids a drag sends depends on the values the style produces during the moves, so
        // this row checks only that one will comes first.
        if (QString(row.name) == "slider press and drag") {
            // As many did-changes as values sent, all after the one will-change.
            ASSERT_GE(recorder.events.size(), 2);
            EXPECT_EQ(recorder.events.first(), "will");
            EXPECT_EQ(recorder.events.count("will"), 1);
        } else {
            EXPECT_EQ(recorder.events, row.events);
        }
        EXPECT_EQ(recorder.commands, row.commands);
        EXPECT_TRUE(row.changed(*this));
        // Releasing the colour panel keeps a well activated in one row from receiving the next
        // row's picks.
        mv::ColorPanel::sharedColorPanel().setTarget(nullptr);
    }
}

// A change made on the model, or a new selection, must refresh the controls without posting
// notifications and without writing values back to the model.
TEST_F(GestureTest, ShowingModelChangesPostsNothingAndWritesNothingBack)
{
    ChangeRecorder recorder(panel);
    int writes = 0;
    const auto token = attribute->observe(
        "opacity", [&](mv::Observable&, const QString&, const mv::KeyChange&, const QString&) { ++writes; });
    attribute->setOpacity(0.25);
    // Only the setter called here fired; refreshing the slider and field did not set the opacity
    // again.
    EXPECT_EQ(writes, 1); // only the change made here
    EXPECT_EQ(child<QVSlider>(panel, "opacitySlider")->value(), 25);
    EXPECT_EQ(child<QVTextField>(panel, "opacityField")->text(), "25");
    panel.setImageAttributes({ picture(0.75) });
    EXPECT_EQ(child<QVSlider>(panel, "opacitySlider")->value(), 75);
    // An empty selection leaves nothing to edit, so the controls are disabled.
    panel.setImageAttributes({});
    EXPECT_FALSE(child<QVSlider>(panel, "opacitySlider")->isEnabled());
    EXPECT_TRUE(recorder.events.isEmpty()) << recorder.events.join(' ').toStdString();
    EXPECT_EQ(writes, 1);
}

TEST_F(GestureTest, MixedValuesShowAsMixedAndATypedValueReachesEveryObject)
{
    // The two attributes differ in opacity (0.5 and 0.9) and in shadow (off and on), so both
    // controls must show a mixed state.
    auto other = picture(0.9);
    other->setShadowValidate(true);
    panel.setImageAttributes({ attribute, other });
    auto* field = child<QVTextField>(panel, "opacityField");
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_EQ(field->placeholderText(), "Multiple values");
    EXPECT_EQ(child<QVButton>(panel, "shadowValidateButton")->checkState(), Qt::PartiallyChecked);
    // Shadow controls need a shadow on every object.
    EXPECT_FALSE(child<QVSlider>(panel, "blurRadiusSlider")->isEnabled());

    ChangeRecorder recorder(panel);
    // The mixed field is empty, so no selectAll is needed; the one typed value goes to both
    // objects as a single command.
    QTest::keyClicks(field, "40");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(attribute->opacity(), 0.4);
    EXPECT_DOUBLE_EQ(other->opacity(), 0.4);
    EXPECT_EQ(field->text(), "40");
    EXPECT_EQ(recorder.commands, 1);

    // Clicking the partially checked box turns the shadow on for both objects, and that enables
    // the shadow sliders.
    clickBox(child<QVButton>(panel, "shadowValidateButton"));
    EXPECT_TRUE(attribute->shadowValidate());
    EXPECT_TRUE(other->shadowValidate());
    EXPECT_TRUE(child<QVSlider>(panel, "blurRadiusSlider")->isEnabled());
    EXPECT_EQ(recorder.commands, 2);
}

// A control posts only through its target: a target that is no panel, or no target at all, posts
// nothing, and pointing the slider at the second panel reaches only that panel's recorder.
TEST(AttributePanel, StartEditOfAnotherPanelOrOfNoPanelMakesNoWillChange)
{
    QVVideoViewCtrl first;
    QVTextViewCtrl second;
    ChangeRecorder firstRecorder(first);
    ChangeRecorder secondRecorder(second);
    QObject stranger;
    QVSlider slider;
    slider.setTarget(&stranger);
    QTest::mouseClick(&slider, Qt::LeftButton);
    slider.setTarget(nullptr);
    QTest::mouseClick(&slider, Qt::LeftButton);
    EXPECT_TRUE(firstRecorder.events.isEmpty());
    EXPECT_TRUE(secondRecorder.events.isEmpty());
    slider.setTarget(&second);
    QTest::mouseClick(&slider, Qt::LeftButton);
    EXPECT_TRUE(firstRecorder.events.isEmpty());
    EXPECT_EQ(secondRecorder.events, QStringList { "will" });
}

// Each new run of typing is a new edit: "ab" begins one, Return ends it, and "c" begins a second,
// so there are two wills.
TEST(AttributePanel, ATextFieldAnnouncesEditingEachTimeItBegins)
{
    QVTextViewCtrl panel;
    ChangeRecorder recorder(panel);
    QVTextField field;
    field.setTarget(&panel);
    QTest::keyClicks(&field, "ab");
    QTest::keyClick(&field, Qt::Key_Return);
    QTest::keyClicks(&field, "c");
    EXPECT_EQ(recorder.events, QStringList({ "will", "will" }));
}

// --- The other panels ----------------------------------------------------------------------------

std::shared_ptr<QVSlide> textSlide(const QFont& font = QVTextAttribute::defaultFont())
{
    // A text slide running from 0 to 10 seconds, whose text attribute has the given font.
    auto text = QVTextAttribute::init();
    text->setFont(font);
    auto slide = QVSlide::initWithText(text);
    slide->setTimestamp(0);
    slide->setDuration(10 * kSecond);
    return slide;
}

TEST(MotionPanel, PacingComboAndTimesEditTheSelectedMotions)
{
    auto slide = textSlide();
    // Two motions at 1 s and 5 s, each 2 s long; addSlideMotion returns 0 for each, the same code
    // the panels treat as success.
    auto first = QVSlideMotion::initWithTimestamp(1 * kSecond, 2 * kSecond, QSizeF(200, 50), slide);
    auto second = QVSlideMotion::initWithTimestamp(5 * kSecond, 2 * kSecond, QSizeF(200, 50), slide);
    ASSERT_EQ(slide->addSlideMotion(first), 0);
    ASSERT_EQ(slide->addSlideMotion(second), 0);

    QVMotionViewCtrl panel;
    panel.show();
    // The pacing combo stays disabled until a motion is selected; selecting the second makes it
    // the panel's only image attribute.
    panel.setSlide(slide);
    EXPECT_EQ(panel.motionController()->count(), 2);
    EXPECT_FALSE(child<QComboBox>(panel, "timeFunctionCombo")->isEnabled());
    panel.setSelectedMotionsWithIdentifiers({ second->identifier() });
    EXPECT_EQ(panel.imageAttributes(), QList<std::shared_ptr<QVImageAttribute>>({ second }));

    ChangeRecorder recorder(panel);
    auto* combo = child<QComboBox>(panel, "timeFunctionCombo");
    EXPECT_EQ(combo->currentText(), "Linear pacing");
    // Down moves the combo from Linear to the next entry, Ease-in; only the selected motion
    // changes.
    QTest::keyClick(combo, Qt::Key_Down);
    EXPECT_EQ(second->timeFunction(), QVTimeFunctionEaseIn);
    EXPECT_EQ(first->timeFunction(), QVTimeFunctionLinear);
    EXPECT_EQ(recorder.events, QStringList({ "will", "did" }));

    // The field shows the timestamp in seconds, so 5000000 appears as "5" and a typed 4.5 is
    // stored as 4500000.
    auto* start = child<QVTextField>(panel, "timestampField");
    EXPECT_EQ(start->text(), "5");
    start->selectAll();
    QTest::keyClicks(start, "4.5");
    QTest::keyClick(start, Qt::Key_Return);
    EXPECT_EQ(second->timestamp(), 4500000);
    EXPECT_EQ(recorder.commands, 2);

    // The list follows the slide's announcements.
    slide->removeMotionsWithIdentifiers({ second->identifier() });
    // Events are processed before counting so that any queued update from the slide's announcement
    // reaches the list. The removed motion was the only one selected, so the selection becomes
    // empty.
    QApplication::processEvents();
    EXPECT_EQ(panel.motionController()->count(), 1);
    EXPECT_TRUE(panel.imageAttributes().isEmpty());
}

// Returns the configured code from each add request and records every call and selection.
struct FakeMotionDelegate : QVMotionViewCtrlDelegate {
    int code = 0;
    int adds = 0;
    int removes = 0;
    QStringList chosen;
    int motionViewCtrlAddMotion(QVMotionViewCtrl*) override
    {
        ++adds;
        return code;
    }
    void motionViewCtrlRemoveSelectedMotions(QVMotionViewCtrl*) override { ++removes; }
    void motionViewCtrlSelectedMotionsChanged(QVMotionViewCtrl*, const QStringList& identifiers) override
    {
        chosen = identifiers;
    }
};

// Records the volume of each add request and answers it with the configured code.
struct FakeAudioDelegate : QVAudioViewCtrlDelegate {
    int code = 0;
    QList<double> volumes;
    int audioViewCtrl(QVAudioViewCtrl*, double volume) override
    {
        volumes.append(volume);
        return code;
    }
    void audioViewCtrlRemoveSelectedAudioFades(QVAudioViewCtrl*) override { }
};

// Rows run in order on the same two panels, so the 0 row after the 1 row checks that a success
// hides an error shown before. Codes with no message of their own, such as 7 and -1, fall back to
// the warning line.
TEST(AddCodes, EachCodeShowsItsErrorLineAndASuccessHidesIt)
{
    struct Row {
        int code;
        const char* fade;
        const char* motion;
    };
    const Row rows[] = {
        { 1, "Error! Failed to add fade effect, because some fade effect allready exist at current timestamp.",
            "Error! Failed to add motion effect, because some motion allready exist at current timestamp." },
        { 0, "", "" },
        { 2, "Error! The cursor of timeline out of the selected slide time range.",
            "Error! The cursor of timeline out of the selected slide time range." },
        { 3, "Error! Failed to add fade effect, because the selected slide has no audio stream exist.",
            "Error! Failed to add motion effect, because the selected slide has no video stream exist." },
        { 7, "Warning: unknown error", "Warning: unknown error" },
        { -1, "Warning: unknown error", "Warning: unknown error" },
    };
    QVAudioViewCtrl audio;
    QVMotionViewCtrl motion;
    FakeAudioDelegate audioDelegate;
    FakeMotionDelegate motionDelegate;
    audio.setDelegate(&audioDelegate);
    motion.setDelegate(&motionDelegate);
    audio.show();
    motion.show();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        audioDelegate.code = row.code;
        motionDelegate.code = row.code;
        audio.addFade();
        motion.addMotion();
        EXPECT_EQ(audio.showError(), row.code != 0);
        EXPECT_EQ(motion.showError(), row.code != 0);
        EXPECT_EQ(audio.errorDescription(), row.fade);
        EXPECT_EQ(motion.errorDescription(), row.motion);
        auto* audioLine = child<QLabel>(audio, "errorLabel");
        auto* motionLine = child<QLabel>(motion, "errorLabel");
        EXPECT_EQ(audioLine->isVisible(), row.code != 0);
        EXPECT_EQ(motionLine->isVisible(), row.code != 0);
        if (row.code != 0) {
            EXPECT_EQ(audioLine->text(), row.fade);
            EXPECT_EQ(motionLine->text(), row.motion);
        }
    }
    // Without a delegate the add button does nothing.
    audio.setDelegate(nullptr);
    audio.addFade();
    EXPECT_EQ(audioDelegate.volumes.size(), std::size(rows));
}

TEST(AudioPanel, ANewFadeGetsTheVolumeOfTheNewFadeSlider)
{
    QVAudioViewCtrl panel;
    FakeAudioDelegate delegate;
    panel.setDelegate(&delegate);
    panel.setFadeVolume(0.5);
    // With no slide the add button is disabled, so this click reaches no delegate.
    QTest::mouseClick(child<QPushButton>(panel, "addFadeButton"), Qt::LeftButton);
    // No slide: the button is disabled; the action itself still asks.
    EXPECT_TRUE(delegate.volumes.isEmpty());
    // Calling the action directly does ask the delegate, and it passes the volume set on the
    // new-fade slider.
    panel.addFade();
    ASSERT_EQ(delegate.volumes.size(), 1);
    EXPECT_DOUBLE_EQ(delegate.volumes.first(), 0.5);
}

TEST(TextPanel, BoldMakesEachTextTheBoldFormOfItsOwnFamilyInOneChange)
{
    // The two texts differ in family and size so that the test can show each keeps its own after a
    // font change.
    QFont sans(QStringLiteral("DejaVu Sans"), 20);
    QFont serif(QStringLiteral("DejaVu Serif"), 30);
    auto a = textSlide(sans)->text();
    auto b = textSlide(serif)->text();
    QVTextViewCtrl panel;
    panel.setTextAttributes({ a, b });
    ASSERT_EQ(panel.textAttributes().size(), 2);
    // With several texts the panel shows the font of the first.
    EXPECT_EQ(panel.selectedFont()->family(), "DejaVu Sans");

    ChangeRecorder recorder(panel);
    // Opening the font panel makes this panel its target, and the font panel shows the panel's
    // selected font.
    panel.selectFont();
    auto& fonts = mv::FontPanel::sharedFontPanel();
    EXPECT_EQ(fonts.target(), &panel);
    EXPECT_EQ(fonts.selectedFont().family(), "DejaVu Sans");
    // Bold is applied to each text's own font, keeping its family and size, and both texts change
    // in one command.
    fonts.changeBold(true);
    EXPECT_EQ(a->font().family(), "DejaVu Sans");
    EXPECT_EQ(b->font().family(), "DejaVu Serif");
    EXPECT_TRUE(a->font().bold());
    EXPECT_TRUE(b->font().bold());
    EXPECT_DOUBLE_EQ(a->font().pointSizeF(), 20);
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 30);
    EXPECT_EQ(recorder.events, QStringList({ "will", "did" }));

    // A size pick sets the size on every text but keeps each one's family and bold.
    fonts.changeSize(24);
    EXPECT_EQ(b->font().family(), "DejaVu Serif");
    EXPECT_TRUE(b->font().bold());
    EXPECT_DOUBLE_EQ(b->font().pointSizeF(), 24);
    EXPECT_EQ(recorder.commands, 2);

    // A panel that shows no text gives the font panel up: later picks change nothing.
    panel.setTextAttributes({});
    EXPECT_EQ(fonts.target(), nullptr);
    fonts.changeItalic(true);
    EXPECT_FALSE(a->font().italic());
}

// These operations act on the panel's own list: inserting c at 1 gives a, c, b; removing at 0
// gives c, b; removing at the out-of-range index 5 is ignored. With no texts there is no selected
// font.
TEST(TextPanel, ArrayOperationsKeepThePanelsOwnList)
{
    auto a = QVTextAttribute::init();
    auto b = QVTextAttribute::init();
    auto c = QVTextAttribute::init();
    QVTextViewCtrl panel;
    EXPECT_FALSE(panel.selectedFont().has_value());
    panel.setTextAttributes({ a, b });
    EXPECT_EQ(panel.textAttributes(), QList<std::shared_ptr<QVTextAttribute>>({ a, b }));
    panel.insertObjectInTextAttributesAtIndex(c, 1);
    panel.removeObjectFromTextAttributesAtIndex(0);
    panel.removeObjectFromTextAttributesAtIndex(5);
    EXPECT_EQ(panel.textAttributes(), QList<std::shared_ptr<QVTextAttribute>>({ c, b }));
}

// A control is enabled only when every selected shape has its property: the double-arrow button
// works for arrows alone, not for an arrow with a mask, while opacity, which both have, stays
// enabled.
TEST(AnnotationPanel, ControlsApplyOnlyWhereEveryShapeHasTheProperty)
{
    auto arrow = QVAnnotationAttribute::arrowAnnotationWithStartPoint({ 0, 0 }, { 100, 100 });
    auto mask = QVAnnotationAttribute::maskAnnotationWithRect({ 0, 0, 50, 50 }, 4);
    QVAnnotationsViewCtrl panel;
    EXPECT_EQ(panel.annotationType(), 0);
    EXPECT_EQ(child<QComboBox>(panel, "annotationTypeCombo")->currentText(), "Arrow");
    panel.setAnnotationAttributes({ arrow });
    EXPECT_TRUE(child<QVButton>(panel, "useDoubleArrowButton")->isEnabled());
    EXPECT_FALSE(child<QVSlider>(panel, "roundRadiusSlider")->isEnabled());
    panel.setAnnotationAttributes({ arrow, mask });
    EXPECT_FALSE(child<QVButton>(panel, "useDoubleArrowButton")->isEnabled());
    EXPECT_FALSE(child<QVSlider>(panel, "lineWidthSlider")->isEnabled());
    EXPECT_TRUE(child<QVSlider>(panel, "opacitySlider")->isEnabled());

    // Down moves the type combo from Arrow to Line.
    QTest::keyClick(child<QComboBox>(panel, "annotationTypeCombo"), Qt::Key_Down);
    EXPECT_EQ(panel.annotationType(), QVAnnotationTypeLine);
}

// --- Pieces ----------------------------------------------------------------------------------------

TEST(ValueTransformers, TimeFunctionNamesBothWays)
{
    // The forward direction accepts any number 0 to 3, including a qint64 or a numeric string such
    // as "2", and gives an invalid variant for anything else. The reverse direction gives 1 for
    // any unknown name or non-string input, even the integer 2.
    const QVTimeFunctionValueTransformer transformer;
    EXPECT_EQ(transformer.transformedValueClass(), QMetaType::fromType<QString>());
    EXPECT_TRUE(transformer.allowsReverseTransformation());
    const struct {
        QVariant in;
        QVariant out;
    } forward[] = {
        { 0, "Linear pacing" }, { 1, "Ease-in pacing" }, { 2, "Ease-out pacing" },
        { QVariant::fromValue<qint64>(3), "Ease-in-ease out pacing" }, { 4, QVariant() }, { -1, QVariant() },
        { QVariant(), QVariant() }, { QColor(Qt::red), QVariant() }, { QString("2"), "Ease-out pacing" },
    };
    for (const auto& row : forward)
        EXPECT_EQ(transformer.transformedValue(row.in), row.out) << row.in.toString().toStdString();
    const struct {
        QVariant in;
        int out;
    } reverse[] = {
        { "Linear pacing", 0 }, { "Ease-in pacing", 1 }, { "Ease-out pacing", 2 }, { "Ease-in-ease out pacing", 3 },
        { "Gentle pacing", 1 }, { QVariant(), 1 }, { QColor(Qt::red), 1 }, { 2, 1 },
    };
    for (const auto& row : reverse)
        EXPECT_EQ(transformer.reverseTransformedValue(row.in), QVariant(row.out)) << row.in.toString().toStdString();
}

TEST(ValueTransformers, AnnotationTypeNamesBothWays)
{
    // Every type 0 to 5 maps to its name and back; 6 and an empty variant have no name.
    const QVAnnotationTypeValueTransformer transformer;
    const char* const names[] = { "Arrow", "Line", "Mask", "Rectangle", "Ellipse", "Unknown" };
    for (int type = 0; type < 6; ++type) {
        EXPECT_EQ(transformer.transformedValue(type), QVariant(QString(names[type])));
        EXPECT_EQ(transformer.reverseTransformedValue(QString(names[type])), QVariant(type));
    }
    EXPECT_FALSE(transformer.transformedValue(6).isValid());
    EXPECT_FALSE(transformer.transformedValue(QVariant()).isValid());
    // Reverse matching is case-sensitive, so "ellipse" does not give Ellipse's 4; non-string input
    // gives 3.
    EXPECT_EQ(transformer.reverseTransformedValue("ellipse"), QVariant(5));
    EXPECT_EQ(transformer.reverseTransformedValue(QVariant()), QVariant(3));
    EXPECT_EQ(transformer.reverseTransformedValue(QColor(Qt::red)), QVariant(3));
}

// The view takes the larger of its 650 minimum and the viewport height: a 900 area gives 900, and
// a 500 area gives 650, which scrolls. With no frame the viewport fills the area, and the view
// always spans its width.
TEST(FlipView, IsAsHighAsTheLargerOfItsMinimumAndTheScrollArea)
{
    for (const auto& [areaHeight, expected] : { std::pair { 900, 900 }, { 500, 650 } }) {
        QScrollArea area;
        area.setFrameShape(QFrame::NoFrame);
        area.setWidgetResizable(true);
        auto* view = new QVFlipView;
        view->setMinHeight(650);
        area.setWidget(view);
        area.resize(300, areaHeight);
        area.show();
        QApplication::processEvents();
        EXPECT_EQ(view->height(), expected) << areaHeight;
        EXPECT_EQ(view->width(), area.viewport()->width());
    }
}

// The shared panel sends each pick to its current target alone, and activating a well takes the
// panel from the previous one.
TEST(ColorPanel, PicksReachOnlyTheTargetAndANewTargetTakesThePanel)
{
    QVColorWell first;
    QVColorWell second;
    QList<QColor> firstPicks;
    QList<QColor> secondPicks;
    QObject::connect(&first, &QVColorWell::colorChanged, [&](const QColor& c) { firstPicks.append(c); });
    QObject::connect(&second, &QVColorWell::colorChanged, [&](const QColor& c) { secondPicks.append(c); });
    auto& panel = mv::ColorPanel::sharedColorPanel();
    panel.setTarget(nullptr);
    panel.pickColor(Qt::blue); // no target: goes nowhere
    first.activate();
    EXPECT_TRUE(first.isActive());
    panel.pickColor(Qt::red);
    second.activate();
    EXPECT_FALSE(first.isActive());
    panel.pickColor(Qt::green);
    EXPECT_EQ(firstPicks, QList<QColor>({ Qt::red }));
    EXPECT_EQ(secondPicks, QList<QColor>({ Qt::green }));
    {
        // This well is destroyed while it is the target; the panel must then have no target, so
        // the yellow pick reaches no well.
        QVColorWell gone;
        gone.activate();
    }
    EXPECT_EQ(panel.target(), nullptr); // a well that went away gave the panel up
    panel.pickColor(Qt::yellow);
    EXPECT_EQ(secondPicks.size(), 1);
}

} // namespace

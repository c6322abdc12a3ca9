// A new annotation from the panel's Add button, drawn on the real player picture and recorded as
// one undoable edit.

#include "tests/app/EditTestSupport.h"

#include "model/QVAnnotationAttribute.h"
#include "views/QVAnnotationsViewCtrl.h"
#include "views/QVPlayerController.h"
#include "views/QVPlayerView.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>

using namespace app_test;

namespace {

// Shows the window at 1280x800 so the player has a picture area, then loads the annotation panel.
// It keeps the panel and the player view that the helpers below act on.
class AnnotationDrawing : public EditFixture {
protected:
    void SetUp() override
    {
        EditFixture::SetUp();
        window->resize(1280, 800);
        window->show();
        // Showing and settling come before the bounds check at the end, because at() scales
        // fractions by those bounds.
        settle();
        delegate->loadAnnotationViewCtrl();
        panel = delegate->annotationsViewCtrl();
        ASSERT_TRUE(panel);
        view = delegate->playerController()->view();
        ASSERT_FALSE(view->boundsOfPlayer().isEmpty());
    }

    // Chooses the type in the panel's menu and presses Add, as the user does.
    void add(int type)
    {
        auto* menu = panel->findChild<QComboBox*>(QStringLiteral("annotationTypeCombo"));
        auto* button = panel->findChild<QPushButton*>(QStringLiteral("addAnnotationButton"));
        ASSERT_TRUE(menu && button);
        menu->setCurrentIndex(menu->findData(type));
        // QComboBox::setCurrentIndex does not emit activated, which only follows a user's choice,
        // so the signal is emitted by hand.
        emit menu->activated(menu->currentIndex());
        button->click();
    }
    // A point of the picture, as fractions of its width and height (view coordinates, y up).
    QPointF at(double fx, double fy) const
    {
        const QRectF p = view->boundsOfPlayer();
        // With a picture 800 wide starting at x = 100, for example, fx = 0.25 gives 100 + 200 =
        // 300.
        return { p.x() + fx * p.width(), p.y() + fy * p.height() };
    }
    void mouse(QEvent::Type type, const QPointF& p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        // Flips y from the view's y-up coordinates into the widget's y-down ones, since the event
        // needs widget coordinates.
        const QPointF local(p.x(), view->height() - p.y());
        QMouseEvent event(type, local, view->mapToGlobal(local), button, buttons, {});
        QApplication::sendEvent(view, &event);
    }
    void span(const QPointF& from, const QPointF& to)
    {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        // The move keeps LeftButton among the held buttons, so the view sees a drag rather than a
        // hover.
        mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    void key(int code)
    {
        QKeyEvent event(QEvent::KeyPress, code, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    std::shared_ptr<QVSlide> drawnSlide() const
    {
        // The new annotation's slide is read as the first selected slide; this is null when
        // nothing is selected.
        return delegate->selectedSlideIdentifiers.isEmpty()
            ? nullptr
            : delegate->project()->slideWithIdentifier(delegate->selectedSlideIdentifiers.first());
    }

    QVAnnotationsViewCtrl* panel = nullptr;
    QVPlayerView* view = nullptr;
};

TEST_F(AnnotationDrawing, AddDrawCompleteIsOneEditThatUndoesAndRedoes)
{
    // The cursor at 2 s gives the add a place on the timeline.
    project().setTimestampOfCursor(2 * kSecond);
    add(QVAnnotationTypeRectangle);
    const auto slide = drawnSlide();
    ASSERT_TRUE(slide);
    ASSERT_TRUE(slide->isAnnotationSlide());
    EXPECT_EQ(slide->annotations()->type(), QVAnnotationTypeRectangle);
    EXPECT_TRUE(view->isEditing());
    EXPECT_FALSE(delegate->enabled());
    EXPECT_FALSE(delegate->recordBtn()->isEnabled());
    // Adding starts the drawing mode: the window and the record button are disabled, and the add
    // is a single undo step.
    EXPECT_EQ(commands().undoCount(), 1);

    // Spanned from the top right to the bottom left of a quarter of the picture.
    const QPointF from = at(0.75, 0.75), to = at(0.25, 0.5);
    span(from, to);
    key(Qt::Key_Return);
    // The expected shape is the rectangle through the two spanned points, mapped from view
    // coordinates into the project canvas.
    const QRectF expected
        = view->transformToConvans().mapRect(QVBaseFunction::makeRectWithPoint1(from, to));
    EXPECT_FALSE(view->isEditing());
    EXPECT_TRUE(delegate->enabled());
    EXPECT_TRUE(delegate->recordBtn()->isEnabled());
    // Finishing the drawing must change the existing add step rather than push a second one.
    EXPECT_EQ(commands().undoCount(), 1); // the drawing adds nothing to the add
    const QRectF canvas(QPointF(0, 0), project().resolution());
    EXPECT_EQ(slide->annotations()->bounds(), expected);
    EXPECT_TRUE(canvas.contains(expected)) << "mapped into the project's pixels";
    // The slide's frame follows its shape, so the composition places it there.
    EXPECT_TRUE(slide->imageAttributes()->frame().contains(expected));
    const QString afterDrawing = dump();

    // Undo removes the slide; redo must restore it with the same bounds and leave the project dump
    // identical to the one taken after drawing.
    delegate->undo();
    EXPECT_FALSE(project().slideWithIdentifier(slide->identifier()));
    delegate->redo();
    const auto back = project().slideWithIdentifier(slide->identifier());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->annotations()->bounds(), expected);
    EXPECT_EQ(dump(), afterDrawing);
}

TEST_F(AnnotationDrawing, EscapeRemovesTheNewSlideAsASecondStepAndEnablesTheWindow)
{
    add(QVAnnotationTypeArrow);
    const auto slide = drawnSlide();
    ASSERT_TRUE(slide);
    // The click fixes the start point, and the move without buttons only previews the end before
    // Escape.
    mouse(QEvent::MouseButtonPress, at(0.2, 0.2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at(0.2, 0.2), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseMove, at(0.6, 0.4), Qt::NoButton, Qt::NoButton);
    key(Qt::Key_Escape);
    EXPECT_FALSE(project().slideWithIdentifier(slide->identifier()));
    // The end point is still zero, so the previewed end was never committed to the shape.
    EXPECT_EQ(slide->annotations()->endPoint(), QPointF(0, 0));
    EXPECT_FALSE(view->isEditing());
    EXPECT_TRUE(delegate->enabled());
    EXPECT_EQ(commands().undoCount(), 2); // the add and the delete
}

TEST_F(AnnotationDrawing, AddingAgainWhileDrawingCancelsTheFirstDrawingAndItsSlide)
{
    add(QVAnnotationTypeEllipse);
    const auto first = drawnSlide();
    ASSERT_TRUE(first);
    // A second add while the ellipse is still being drawn must delete that first slide and start a
    // line on a new one.
    add(QVAnnotationTypeLine);
    const auto second = drawnSlide();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_FALSE(project().slideWithIdentifier(first->identifier()));
    EXPECT_TRUE(view->isEditing());
    EXPECT_TRUE(view->likeLine());
    EXPECT_FALSE(delegate->enabled());
    EXPECT_EQ(commands().undoCount(), 3); // add, delete, add

    // A line takes two clicks, start and end, before Return finishes it.
    mouse(QEvent::MouseButtonPress, at(0.2, 0.2), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at(0.2, 0.2), Qt::LeftButton, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, at(0.4, 0.3), Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, at(0.4, 0.3), Qt::LeftButton, Qt::NoButton);
    key(Qt::Key_Return);
    EXPECT_TRUE(project().slideWithIdentifier(second->identifier()));
    // The start is the first click mapped into canvas coordinates.
    EXPECT_EQ(second->annotations()->startPoint(), view->transformToConvans().map(at(0.2, 0.2)));
    EXPECT_TRUE(delegate->enabled());
    // Finishing the line, like the rectangle above, adds no step beyond the three.
    EXPECT_EQ(commands().undoCount(), 3);
}

TEST_F(AnnotationDrawing, ThePanelsRemoveButtonCancelsTheDrawing)
{
    add(QVAnnotationTypeMask);
    const auto slide = drawnSlide();
    ASSERT_TRUE(slide);
    settle(); // the panel shows the new shape, so its remove button is enabled
    auto* remove = panel->findChild<QPushButton*>(QStringLiteral("removeAnnotationsButton"));
    ASSERT_TRUE(remove);
    // Removing through the panel must end drawing mode and delete the unfinished slide, just as
    // Escape does.
    remove->click();
    EXPECT_FALSE(view->isEditing());
    EXPECT_FALSE(project().slideWithIdentifier(slide->identifier()));
    EXPECT_TRUE(delegate->enabled());
}

} // namespace

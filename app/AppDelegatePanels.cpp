// The attribute panels in the panel tabs, the hand-over of the selection to them, the commands
// that frame their changes, and the text colour and font of the selected text slides.
//
// Departures kept deliberately: a colour command is recorded only once a pick changed a text
// slide (opening the colour panel records nothing); a pick that changes nothing leaves a colour
// command made by earlier picks alone; colour and font changes mark the project unsaved.

#include "app/AppDelegate.h"
#include "app/QVCommandMgr.h"
#include "app/QVMainWindow.h"
#include "app/QVUndoRedoContext.h"
#include "model/QVSlide.h"
#include "model/QVTextAttribute.h"
#include "model/QVTrack.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ColorPanel.h"
#include "platform/ui/FontPanel.h"
#include "ui_QVMainWindow.h"
#include "views/QVAnnotationsViewCtrl.h"
#include "views/QVAudioViewCtrl.h"
#include "views/QVMotionViewCtrl.h"
#include "views/QVTextViewCtrl.h"
#include "views/QVVideoViewCtrl.h"

#include <QAbstractButton>
#include <QLayout>
#include <QPointer>
#include <QStackedWidget>
#include <type_traits>

// The controller's ends of the colour and font panels: picks go to the text slides only while
// the controller is the panel's target.
// It also answers the panels' add and remove buttons and their list choices.
struct AppDelegate::AttributePanels : mv::ColorPanelTarget,
                                      mv::FontPanelTarget,
                                      QVAudioViewCtrlDelegate,
                                      QVTextViewCtrlDelegate,
                                      QVMotionViewCtrlDelegate,
                                      QVAnnotationsViewCtrlDelegate {
    explicit AttributePanels(AppDelegate& owner)
        : owner(owner)
    {
    }
    void changeColor(mv::ColorPanel& panel) override { owner.changeColor(panel); }
    void changeFont(mv::FontPanel& panel) override { owner.changeFont(panel); }

    void textViewCtrlAddTextSlide(QVTextViewCtrl*) override { owner.textViewCtrlAddTextSlide(); }
    void textViewCtrlRemoveSelectedTextSlide(QVTextViewCtrl*) override { owner.textViewCtrlRemoveSelectedTextSlide(); }
    int audioViewCtrl(QVAudioViewCtrl* panel, double volume) override
    {
        return owner.audioViewCtrl(panel->firstSlide(), volume);
    }
    void audioViewCtrlRemoveSelectedAudioFades(QVAudioViewCtrl*) override
    {
        owner.audioViewCtrlRemoveSelectedAudioFades();
    }
    void audioViewCtrlSelectedAudioFadesChanged(QVAudioViewCtrl* panel, const QStringList& identifiers) override
    {
        owner.chooseItemsOfSlide(identifiers.isEmpty() ? nullptr : panel->firstSlide(), identifiers, false);
    }
    int motionViewCtrlAddMotion(QVMotionViewCtrl* panel) override
    {
        return owner.motionViewCtrlAddMotion(panel->slide());
    }
    void motionViewCtrlRemoveSelectedMotions(QVMotionViewCtrl*) override { owner.motionViewCtrlRemoveSelectedMotions(); }
    void motionViewCtrlSelectedMotionsChanged(QVMotionViewCtrl* panel, const QStringList& identifiers) override
    {
        owner.chooseItemsOfSlide(identifiers.isEmpty() ? nullptr : panel->slide(), identifiers, true);
    }
    void annotationsViewCtrlAdd(QVAnnotationsViewCtrl* panel) override
    {
        owner.annotationsViewCtrlAdd(panel->annotationType());
    }
    void annotationsViewCtrlRemove(QVAnnotationsViewCtrl*) override { owner.annotationsViewCtrlRemove(); }

    AppDelegate& owner;
    QPointer<QVVideoViewCtrl> video;
    QPointer<QVAudioViewCtrl> audio;
    QPointer<QVTextViewCtrl> text;
    QPointer<QVMotionViewCtrl> motion;
    QPointer<QVAnnotationsViewCtrl> annotations;
    bool installed = false;
};

namespace {

// The page of the panel tab at index, with the panel as its only content.
void putIntoTab(QStackedWidget* tabs, int index, QWidget* panel)
{
    QWidget* page = tabs ? tabs->widget(index) : nullptr;
    if (!page)
        return;
    if (!page->layout())
        new QVBoxLayout(page);
    page->layout()->addWidget(panel);
}

// Makes a panel once, with the controller as its delegate where it takes one, puts it into its
// tab and hands it the selection.
template <class Panel, class Delegate>
void loadPanel(QPointer<Panel>& slot, AppDelegate& owner, Delegate* delegate, int tab)
{
    if (slot)
        return;
    slot = new Panel;
    if constexpr (!std::is_same_v<Delegate, void>)
        slot->setDelegate(delegate);
    putIntoTab(owner.tabView(), tab, slot);
    owner.updateTabviewControlsOnSelectedChanged();
}

// The text slides among the selected ones, in selection order (names without a slide skipped).
QList<std::shared_ptr<QVSlide>> selectedTextSlides(const QVProject& project, const QStringList& identifiers)
{
    QList<std::shared_ptr<QVSlide>> slides;
    for (const QString& identifier : identifiers)
        if (auto slide = project.slideWithIdentifier(identifier); slide && slide->isTextSlide())
            slides.append(slide);
    return slides;
}

} // namespace

AppDelegate::AttributePanels& AppDelegate::attributePanels() const
{
    if (!m_attributePanels)
        m_attributePanels = std::make_shared<AttributePanels>(const_cast<AppDelegate&>(*this));
    return *m_attributePanels;
}

QVVideoViewCtrl* AppDelegate::videoViewCtrl() const { return attributePanels().video; }
QVAudioViewCtrl* AppDelegate::audioViewCtrl() const { return attributePanels().audio; }
QVTextViewCtrl* AppDelegate::textViewCtrl() const { return attributePanels().text; }
QVMotionViewCtrl* AppDelegate::motionViewCtrl() const { return attributePanels().motion; }
QVAnnotationsViewCtrl* AppDelegate::annotationsViewCtrl() const { return attributePanels().annotations; }

void AppDelegate::installAttributePanels()
{
    auto& panels = attributePanels();
    if (panels.installed)
        return;
    panels.installed = true;
    auto& ui = m_window->ui();
    const QList<QAbstractButton*> segments { ui.segmentImage, ui.segmentAudio, ui.segmentText, ui.segmentMotion,
        ui.segmentAnnotation };
    for (int i = 0; i < segments.size(); ++i)
        connect(segments[i], &QAbstractButton::clicked, this, [this, i] { selectTabview(i); });
    connect(this, &AppDelegate::selectionChanged, this, &AppDelegate::updatePanelsOnSelectedChanged);

    // The attribute notifications are observed with the other edit notifications; the colour
    // menu item's request shows the panel here.
    connect(this, &AppDelegate::colorPanelRequested, this, &AppDelegate::showColorPanelWidget);
    loadVideoViewCtrl();
}

// --- Panel tabs ----------------------------------------------------------------------------------

void AppDelegate::selectTabview(int segment)
{
    switch (segment) {
    case 1:
        loadAudioViewCtrl();
        break;
    case 2:
        loadTextViewCtrl();
        break;
    case 3:
        loadMotionViewCtrl();
        break;
    case 4:
        loadAnnotationViewCtrl();
        break;
    case 5:
        mediaLibraryViewCtrl();
        break;
    default:
        break;
    }
    if (segment < 0 || segment >= tabView()->count())
        return;
    tabView()->setCurrentIndex(segment);
    // The segmented control shows the tab chosen from code too.
    auto& ui = m_window->ui();
    const QList<QAbstractButton*> segments { ui.segmentImage, ui.segmentAudio, ui.segmentText, ui.segmentMotion,
        ui.segmentAnnotation, ui.segmentLibrary };
    if (segment < segments.size() && segments[segment]->isCheckable())
        segments[segment]->setChecked(true);
}

void AppDelegate::loadVideoViewCtrl()
{
    loadPanel<QVVideoViewCtrl, void>(attributePanels().video, *this, nullptr, 0);
}

void AppDelegate::loadAudioViewCtrl()
{
    loadPanel<QVAudioViewCtrl, QVAudioViewCtrlDelegate>(attributePanels().audio, *this, &attributePanels(), 1);
}

void AppDelegate::loadTextViewCtrl()
{
    loadPanel<QVTextViewCtrl, QVTextViewCtrlDelegate>(attributePanels().text, *this, &attributePanels(), 2);
}

void AppDelegate::loadMotionViewCtrl()
{
    loadPanel<QVMotionViewCtrl, QVMotionViewCtrlDelegate>(attributePanels().motion, *this, &attributePanels(), 3);
}

void AppDelegate::loadAnnotationViewCtrl()
{
    loadPanel<QVAnnotationsViewCtrl, QVAnnotationsViewCtrlDelegate>(attributePanels().annotations, *this, &attributePanels(), 4);
}

void AppDelegate::updatePanelsOnSelectedChanged()
{
    auto& panels = attributePanels();
    // In project order: tracks from the top, each in its start order.
    const auto slides = m_project ? m_project->slidesWithIdentifiers(selectedSlideIdentifiers) : QVSlideList();
    QList<std::shared_ptr<QVImageAttribute>> pictures;
    QList<std::shared_ptr<QVTextAttribute>> texts;
    QList<std::shared_ptr<QVAnnotationAttribute>> shapes;
    for (const auto& slide : slides) {
        if (auto picture = slide->imageAttributes())
            pictures.append(picture);
        if (auto text = slide->text())
            texts.append(text);
        if (auto shape = slide->annotations())
            shapes.append(shape);
    }
    const auto first = slides.isEmpty() ? nullptr : slides.first();
    auto itemsOf = [&first](const QVItemSelection& selection) {
        return first && selection.slide && selection.slide->identifier() == first->identifier() ? selection.identifiers
                                                                                               : QStringList();
    };
    if (panels.video)
        panels.video->setImageAttributes(pictures);
    if (panels.audio) {
        panels.audio->setSlides(slides);
        panels.audio->setSelectedFadesWithIdentifiers(itemsOf(selectedFadesIdentifiers));
    }
    if (panels.text)
        panels.text->setTextAttributes(texts);
    if (panels.motion) {
        panels.motion->setSlide(first);
        panels.motion->setSelectedMotionsWithIdentifiers(itemsOf(selectedMotionsIdentifiers));
    }
    if (panels.annotations)
        panels.annotations->setAnnotationAttributes(shapes);
}

// --- Attribute panel changes -----------------------------------------------------------------------

// --- Text colour -----------------------------------------------------------------------------------

void AppDelegate::showColorPanelWidget()
{
    auto& panels = attributePanels();
    auto& colorPanel = mv::ColorPanel::sharedColorPanel();
    colorPanel.setTarget(&panels);
    if (m_project) {
        const auto texts = selectedTextSlides(*m_project, selectedSlideIdentifiers);
        if (!texts.isEmpty())
            colorPanel.setColor(texts.first()->text()->fontColor());
    }
    colorPanel.orderFront();
}

void AppDelegate::changeColor(const mv::ColorPanel& panel)
{
    changeColor(panel.color());
}

// --- Text font ---------------------------------------------------------------------------------------

void AppDelegate::showFontPanel()
{
    auto& panels = attributePanels();
    auto& fontPanel = mv::FontPanel::sharedFontPanel();
    fontPanel.setTarget(&panels);
    const auto texts = m_project ? selectedTextSlides(*m_project, selectedSlideIdentifiers) : QList<std::shared_ptr<QVSlide>>();
    fontPanel.setSelectedFont(texts.isEmpty() ? QVTextAttribute::defaultFont() : texts.first()->text()->font(),
        texts.size() > 1);
    fontPanel.orderFront();
}

void AppDelegate::changeFont(const mv::FontPanel& panel)
{
    // Each text's own font is converted: Bold makes each the bold form of its family.
    changeFont([&panel](const QFont& font) { return panel.convertFont(font); });
}

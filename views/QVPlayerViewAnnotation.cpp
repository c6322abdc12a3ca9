// The annotation editor on the picture: a new arrow, line, mask, rectangle or ellipse is drawn with
// the mouse over the frame, shown in its own colour and line width at the picture's scale, and
// written into its annotation in canvas coordinates when the user completes it.

#include "model/QVAnnotationAttribute.h"
#include "model/QVBaseFunction.h"
#include "views/QVPlayerView.h"
#include "views/QVPlayerViewPrivate.h"

#include <QFont>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <cmath>
#include <utility>

namespace {

const QString kObservedAnnotationContext = QStringLiteral("QVObservedAnnotationProperty");
constexpr double kHotPointRadius = 4;

bool isUnsetPoint(const QPointF& point)
{
    return isUnsetCoordinate(point.x()) && isUnsetCoordinate(point.y());
}

QPointF unsetPoint()
{
    return { kQVUnsetCoordinate, kQVUnsetCoordinate };
}

bool isLineType(int type)
{
    return type == QVAnnotationTypeArrow || type == QVAnnotationTypeLine;
}

} // namespace

// --- Start and end ------------------------------------------------------------------------------

void QVPlayerView::startEditAnnotation(
    const std::shared_ptr<QVAnnotationAttribute>& annotation, std::function<void(bool)> completeHandler)
{
    // One drawing at a time: the one under way ends as cancelled, so its caller hears of it and
    // its observers go before the new ones come.
    if (m_isEditing)
        cancelOperation();
    setFocus(Qt::OtherFocusReason);
    m_isEditing = true;
    m_annotation = annotation;
    m_completeHandler = std::move(completeHandler);
    m_annotationBounds = QRectF();
    m_startPoint = m_endPoint = unsetPoint();
    m_newLine = false;
    m_annotationDrag.reset();
    setToolTipWithAnnotationType(annotation ? annotation->type() : QVAnnotationTypeUnknown);
    reloadEditData();
    if (!annotation)
        return;
    // Changes the panel makes while the shape is drawn show at once. The view outlives none of
    // its tokens, so the captured pointer is valid whenever a token still calls.
    for (const char* key : { "color", "opacity", "lineWidth", "roundRadius", "useDoubleArrow" }) {
        m_annotationObservers.push_back(annotation->observe(
            QString::fromLatin1(key),
            [this](mv::Observable&, const QString&, const mv::KeyChange&, const QString& context) {
                if (context != kObservedAnnotationContext)
                    return;
                // A change made off the main thread redraws there.
                QMetaObject::invokeMethod(this, [this] { reloadEditData(); }, Qt::AutoConnection);
            },
            mv::ObserveNew, kObservedAnnotationContext));
    }
}

void QVPlayerView::insertNewline()
{
    if (!m_isEditing)
        return;
    // Nothing drawn (no point, two coincident points, an empty rectangle) or no picture to map
    // from: no shape would reach the project, so the drawing ends as cancelled.
    const bool line = likeLine();
    const bool placed = line
        ? !isUnsetPoint(m_startPoint) && !isUnsetPoint(m_endPoint) && m_startPoint != m_endPoint
        : !m_annotationBounds.isEmpty();
    if (!placed || boundsOfPlayer().isEmpty() || !m_annotation) {
        finishEditAnnotation(true);
        return;
    }
    const QTransform toCanvas = transformToConvans();
    if (line) {
        m_annotation->setStartPoint(toCanvas.map(m_startPoint));
        m_annotation->setEndPoint(toCanvas.map(m_endPoint));
    } else {
        m_annotation->setBounds(toCanvas.mapRect(m_annotationBounds));
    }
    finishEditAnnotation(false);
}

void QVPlayerView::cancelOperation()
{
    if (!m_isEditing)
        return;
    finishEditAnnotation(true);
}

void QVPlayerView::finishEditAnnotation(bool cancelled)
{
    m_toolTips.clear();
    m_isEditing = false;
    m_annotationBounds = QRectF();
    m_startPoint = m_endPoint = unsetPoint();
    m_newLine = false;
    m_annotationDrag.reset();
    unsetAttachPoint();
    m_annotationObservers.clear();
    m_annotation.reset();
    const std::function<void(bool)> handler = std::exchange(m_completeHandler, {});
    unsetCursor();
    reloadEditData();
    if (handler)
        handler(cancelled);
}

// --- Kinds and instructions -----------------------------------------------------------------------

bool QVPlayerView::likeLine() const
{
    return m_annotation && isLineType(m_annotation->type());
}

QString QVPlayerView::titleForAnnotationType(int type)
{
    // The kinds' names in lower case; "Unknown" and anything else have none.
    if (type < QVAnnotationTypeArrow || type > QVAnnotationTypeEllipse)
        return {};
    return QVAnnotationAttribute::nameFromAnnotationType(type).toLower();
}

void QVPlayerView::setToolTipWithAnnotationType(int type)
{
    const QString title = titleForAnnotationType(type);
    if (title.isEmpty())
        m_toolTips.clear();
    else if (isLineType(type))
        m_toolTips = QStringLiteral("You will to create %1 annotation, please click left mouse button to set start "
                                    "point and end point. \nPress Enter/Return key or click anywhere else to "
                                    "complete, alternative press ESC key to cancel.")
                         .arg(title);
    else
        m_toolTips = QStringLiteral("You will to create %1 annotation, please press left mouse button and drag to "
                                    "set position.\n Press Enter/Return key or click anywhere else to complete, "
                                    "alternative press ESC key to cancel.")
                         .arg(title);
}

QRectF QVPlayerView::boundsOfTooltips() const
{
    const QRectF picture = boundsOfPlayer();
    const QSizeF box(400, 100);
    return { picture.topLeft() + QPointF(picture.width() - box.width(), picture.height() - box.height()) * 0.5,
        box };
}

// --- Keys and mouse ------------------------------------------------------------------------------

void QVPlayerView::keyPressEvent(QKeyEvent* event)
{
    // Outside a drawing the keys go on to the window as if the view had not seen them.
    if (m_isEditing) {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            insertNewline();
            return;
        case Qt::Key_Escape:
            cancelOperation();
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void QVPlayerView::mouseDownWhenEditing(const QPointF& p)
{
    if (!m_toolTips.isEmpty()) {
        m_toolTips.clear();
        reloadEditData();
    }
    if (!likeLine()) {
        if (m_annotationBounds.isEmpty()) {
            m_annotationDrag = AnnotationDrag { AnnotationDragKind::Span, p, {}, QVHotAreaOutside };
            return;
        }
        const QVHotArea where = pointInHotRect(p, m_annotationBounds, 0, true, false);
        if (where == QVHotAreaOutside) {
            insertNewline();
            return;
        }
        m_annotationDrag = AnnotationDrag { AnnotationDragKind::Adjust, p, m_annotationBounds, where };
        updateCursorWhenEditing(p, true);
        return;
    }
    if (isUnsetPoint(m_startPoint)) {
        m_newLine = true;
        m_startPoint = m_endPoint = p;
    } else if (m_newLine) {
        m_endPoint = p;
        m_newLine = false;
    } else if (bezierPathForHotPoint(m_startPoint, kHotPointRadius).contains(p)) {
        m_annotationDrag = AnnotationDrag { AnnotationDragKind::StartPoint, p, {}, QVHotAreaOutside };
    } else if (bezierPathForHotPoint(m_endPoint, kHotPointRadius).contains(p)) {
        m_annotationDrag = AnnotationDrag { AnnotationDragKind::EndPoint, p, {}, QVHotAreaOutside };
    } else {
        insertNewline();
        return;
    }
    reloadEditData();
}

void QVPlayerView::annotationDragTo(const QPointF& point)
{
    const AnnotationDrag& drag = *m_annotationDrag;
    switch (drag.kind) {
    case AnnotationDragKind::Span:
        m_annotationBounds = QVBaseFunction::makeRectWithPoint1(drag.start, point);
        break;
    case AnnotationDragKind::Adjust: {
        const QPointF offset = point - drag.start;
        m_annotationBounds
            = adjustRect(drag.rect, offset.x(), offset.y(), 0, drag.where, attachPointsExclude({}));
        break;
    }
    case AnnotationDragKind::StartPoint:
        m_startPoint = point;
        break;
    case AnnotationDragKind::EndPoint:
        m_endPoint = point;
        break;
    }
    reloadEditData();
}

void QVPlayerView::updateCursorWhenEditing(const QPointF& point, bool buttonDown)
{
    if (likeLine()) {
        const bool onHandle = !m_newLine && !isUnsetPoint(m_startPoint)
            && (bezierPathForHotPoint(m_startPoint, kHotPointRadius).contains(point)
                || bezierPathForHotPoint(m_endPoint, kHotPointRadius).contains(point));
        setCursor(onHandle ? Qt::ArrowCursor : Qt::CrossCursor);
        return;
    }
    if (m_annotationBounds.isEmpty() || !setCursorAt(point, m_annotationBounds, 0, true, false, buttonDown))
        setCursor(Qt::CrossCursor);
}

// --- Drawing ---------------------------------------------------------------------------------------

QVPlayerView::AnnotationStroke QVPlayerView::annotationStroke() const
{
    AnnotationStroke stroke;
    if (!m_annotation)
        return stroke;
    const double scale = transformToView().m11();
    stroke.lineWidth = m_annotation->lineWidth() * scale;
    stroke.color = m_annotation->color();
    const double radius = m_annotation->roundRadius() * scale;
    switch (m_annotation->type()) {
    case QVAnnotationTypeArrow:
    case QVAnnotationTypeLine: {
        // Coincident points (the first click, before the mouse moved) have no path yet.
        if (isUnsetPoint(m_startPoint) || isUnsetPoint(m_endPoint) || m_startPoint == m_endPoint)
            return stroke;
        const auto path = m_annotation->type() == QVAnnotationTypeArrow
            ? QVBaseFunction::arrowWithStart(
                m_startPoint, m_endPoint, stroke.lineWidth, m_annotation->useDoubleArrow())
            : QVBaseFunction::lineWithStart(m_startPoint, m_endPoint);
        if (!path)
            return stroke;
        stroke.path = path->path;
        stroke.cap = path->lineCapStyle;
        stroke.join = path->lineJoinStyle;
        return stroke;
    }
    case QVAnnotationTypeMask:
        stroke.fill = true;
        [[fallthrough]];
    case QVAnnotationTypeRectangle:
        if (!m_annotationBounds.isEmpty())
            stroke.path.addRoundedRect(m_annotationBounds, radius, radius);
        return stroke;
    case QVAnnotationTypeEllipse:
        if (!m_annotationBounds.isEmpty())
            stroke.path.addEllipse(m_annotationBounds);
        return stroke;
    default:
        return stroke;
    }
}

void QVPlayerView::drawToolTip(QPainter& painter) const
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(16);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QRectF box = boundsOfTooltips();
    // Our fonts set lines wider apart than the box was made for: it grows about its centre
    // rather than cut off the last line.
    const double textHeight = QFontMetricsF(font)
                                  .boundingRect(QRectF(0, 0, box.width() - 20, 1e4), flags, m_toolTips)
                                  .height();
    if (textHeight + 20 > box.height())
        box.adjust(0, -(textHeight + 20 - box.height()) / 2, 0, (textHeight + 20 - box.height()) / 2);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(0.6 * 255 + 0.5)));
    painter.drawRoundedRect(box, 8, 8);
    // Text reads top down: back to the widget's own y-down coordinates for it.
    painter.translate(0, height());
    painter.scale(1, -1);
    const QRectF text(box.x() + 10, height() - box.y() - box.height() + 10, box.width() - 20, box.height() - 20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(text, flags, m_toolTips);
    painter.restore();
}

void QVPlayerView::drawAnnotation(QPainter& painter) const
{
    const AnnotationStroke stroke = annotationStroke();
    if (!stroke.path.isEmpty() && stroke.color.isValid()) {
        painter.save();
        if (stroke.fill) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(stroke.color);
        } else {
            painter.setPen(QPen(stroke.color, stroke.lineWidth, Qt::SolidLine, stroke.cap, stroke.join));
            painter.setBrush(Qt::NoBrush);
        }
        painter.drawPath(stroke.path);
        painter.restore();
    }
    if (likeLine())
        drawLineHotPoint(painter);
    else
        drawRectHotPoint(painter);
}

void QVPlayerView::drawLineHotPoint(QPainter& painter) const
{
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    for (const QPointF& point : { m_startPoint, m_endPoint })
        if (!isUnsetPoint(point))
            painter.drawPath(bezierPathForHotPoint(point, kHotPointRadius));
}

void QVPlayerView::drawRectHotPoint(QPainter& painter) const
{
    if (m_annotationBounds.isEmpty())
        return; // nothing spanned yet: no handles in the corner of the view
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(bezierPathForHotRect(m_annotationBounds, true, false));
}

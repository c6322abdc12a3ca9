#pragma once
// The annotation panel: the kind of shape the Add button draws next, and the colour, opacity,
// line width, corner radius and double arrow of the selected shapes (each control enabled only
// where every selected shape has that property).

#include "views/QVAttributeViewCtrl.h"

#include <memory>

class QVAnnotationAttribute;
class QVAnnotationsViewCtrl;

namespace Ui {
class QVAnnotationsViewCtrl;
}

class QVAnnotationsViewCtrlDelegate {
public:
    virtual ~QVAnnotationsViewCtrlDelegate() = default;
    // Starts drawing a new annotation of the panel's annotationType on the preview.
    virtual void annotationsViewCtrlAdd(QVAnnotationsViewCtrl* panel) = 0;
    virtual void annotationsViewCtrlRemove(QVAnnotationsViewCtrl* panel) = 0;
};

class QVAnnotationsViewCtrl : public QVAttributeViewCtrl {
    Q_OBJECT

public:
    explicit QVAnnotationsViewCtrl(QWidget* parent = nullptr);
    ~QVAnnotationsViewCtrl() override;

    // A QVAnnotationType, 0 (arrow) to 4 (ellipse).
    int annotationType() const { return m_annotationType; }
    void setAnnotationType(int type);
    QList<std::shared_ptr<QVAnnotationAttribute>> annotationAttributes() const { return m_annotationAttributes; }
    void setAnnotationAttributes(const QList<std::shared_ptr<QVAnnotationAttribute>>& attributes);
    QVAnnotationsViewCtrlDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVAnnotationsViewCtrlDelegate* delegate) { m_delegate = delegate; }

    // Actions.
    void addAnnotation();
    void removeAnnotations();

private:
    std::unique_ptr<Ui::QVAnnotationsViewCtrl> ui;
    int m_annotationType = 0;
    QList<std::shared_ptr<QVAnnotationAttribute>> m_annotationAttributes;
    QVAnnotationsViewCtrlDelegate* m_delegate = nullptr;
    QList<QVBinding*> m_bindings;
};

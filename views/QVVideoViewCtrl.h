#pragma once
// The image panel: frame, crop, opacity, rotation, drop shadow and colour controls of the image
// attributes of the selected slides, each control bound to all of them.

#include "views/QVAttributeViewCtrl.h"

#include <QList>
#include <memory>

class QVFlipView;
class QVImageAttribute;

namespace Ui {
class QVVideoViewCtrl;
}

class QVVideoViewCtrl : public QVAttributeViewCtrl {
    Q_OBJECT

public:
    explicit QVVideoViewCtrl(QWidget* parent = nullptr);
    ~QVVideoViewCtrl() override;

    QList<std::shared_ptr<QVImageAttribute>> imageAttributes() const { return m_imageAttributes; }
    void setImageAttributes(const QList<std::shared_ptr<QVImageAttribute>>& attributes);

    QVFlipView* flipView() const;

protected:
    // Where a derived panel puts its own controls, above the image controls.
    QWidget* headerArea() const;

private:
    std::unique_ptr<Ui::QVVideoViewCtrl> ui;
    QList<std::shared_ptr<QVImageAttribute>> m_imageAttributes;
    QList<QVBinding*> m_bindings;
};

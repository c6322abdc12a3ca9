#pragma once
// Steps the edit files of the application controller share.

#include "app/AppDelegate.h"
#include "app/QVUndoRedoContext.h"

// The controller's selection as the selection before (after) the edit.
inline void storeOldSelection(QVUndoRedoContext& context, const AppDelegate& delegate)
{
    context.oldSelectedSlides = delegate.selectedSlideIdentifiers;
    context.oldSelectedFades = delegate.selectedFadesIdentifiers;
    context.oldSelectedMotions = delegate.selectedMotionsIdentifiers;
}

inline void storeNewSelection(QVUndoRedoContext& context, const AppDelegate& delegate)
{
    context.selectedSlidesNew = delegate.selectedSlideIdentifiers;
    context.selectedFadesNew = delegate.selectedFadesIdentifiers;
    context.selectedMotionsNew = delegate.selectedMotionsIdentifiers;
}

// The selected identifiers once each, in order: an identifier listed twice is one slide.
inline QStringList distinctIdentifiers(const QStringList& identifiers)
{
    QStringList once;
    for (const QString& id : identifiers) {
        if (!once.contains(id))
            once.append(id);
    }
    return once;
}

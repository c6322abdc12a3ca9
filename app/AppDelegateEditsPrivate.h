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

#pragma once
// The cached rendering of a text or shape attribute: the bitmap and its engine image (or nil for
// both), valid until the attribute changes. Rendering runs outside the owner's lock so edits on
// the main thread never wait for it, and a rendering finished after an edit is never kept.

#include "platform/imaging/Image.h"

#include <QImage>
#include <mutex>

namespace qv_private {

class RenderingCache {
public:
    struct Rendering {
        bool valid = false;
        QImage bitmap;
        mv::ImageRef image;
    };

    // Call with the owner's lock held, on every change that alters the picture.
    void dropLocked()
    {
        m_cache = {};
        ++m_generation;
    }

    // The cached rendering, or one made by render(state) from a snapshot taken under lock.
    template <class State, class Render> Rendering get(std::mutex& lock, const State& state, Render render)
    {
        State snapshot;
        quint64 generation;
        {
            std::lock_guard guard(lock);
            if (m_cache.valid)
                return m_cache;
            snapshot = state;
            generation = m_generation;
        }
        Rendering rendered;
        rendered.valid = true;
        rendered.bitmap = render(snapshot);
        rendered.image = mv::Image::withQImage(rendered.bitmap);
        std::lock_guard guard(lock);
        if (m_cache.valid)
            return m_cache; // another thread finished first: every caller gets the same image
        if (generation == m_generation)
            m_cache = rendered;
        return rendered;
    }

private:
    Rendering m_cache;
    quint64 m_generation = 0; // counts drops
};

} // namespace qv_private

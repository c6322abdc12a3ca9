/*
 * Holds the one shared library in a global pointer, and both reading and swapping take a mutex so
 * any thread may install or read it.
 */
#include "model/QVResourceProvider.h"

#include <mutex>

namespace {
std::mutex g_lock;
std::shared_ptr<QVResourceProvider> g_library;
}

std::shared_ptr<QVResourceProvider> QVResourceProvider::shareResourceMgr()
{
    std::lock_guard lock(g_lock);
    return g_library;
}

void QVResourceProvider::setShareResourceMgr(std::shared_ptr<QVResourceProvider> library)
{
    std::lock_guard lock(g_lock);
    g_library = std::move(library);
}

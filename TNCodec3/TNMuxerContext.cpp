/*
 * Creates export settings for a path, refusing only an empty path.
 */
#include "TNCodec3/TNMuxerContext.h"

std::shared_ptr<TNMuxerContext> TNMuxerContext::initWithFilename(const QString& path, int32_t format)
{
    if (path.isEmpty())
        return nullptr;
    return std::shared_ptr<TNMuxerContext>(new TNMuxerContext(path, format));
}

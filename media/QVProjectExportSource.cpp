/*
 * Adapts a project to the export source interface by forwarding each query to the held project.
 * Only the two codec getters add logic: they replace a stored 0 with a fixed default. withProject
 * refuses a null project. The getters dereference m_project unchecked, so a caller using the
 * public constructor directly must pass a non-null project.
 */
#include "media/QVProjectExportSource.h"

#include "media/QVSampleData.h"
#include "model/QVProject.h"

QVProjectExportSource::QVProjectExportSource(std::shared_ptr<QVProject> project)
    : m_project(std::move(project))
{
}

std::shared_ptr<QVExportSource> QVProjectExportSource::withProject(std::shared_ptr<QVProject> project)
{
    if (!project)
        return nullptr;
    return std::make_shared<QVProjectExportSource>(std::move(project));
}

QSizeF QVProjectExportSource::resolution() const
{
    return m_project->resolution();
}

double QVProjectExportSource::frameRate() const
{
    return m_project->currentFrameRate();
}

int32_t QVProjectExportSource::videoCodecID() const
{
    const int32_t codec = m_project->videoCodecID();
    // Only 0 is replaced; any other value passes through. For example, a stored 0 gives 1 and a
    // stored 5 gives 5. The audio getter below follows the same rule with 100.
    return codec == 0 ? 1 : codec;
}

int32_t QVProjectExportSource::audioCodecID() const
{
    const int32_t codec = m_project->audioCodecID();
    return codec == 0 ? 100 : codec;
}

int64_t QVProjectExportSource::length() const
{
    return m_project->length();
}

int64_t QVProjectExportSource::unitsPerFrame() const
{
    return m_project->unitsPerFrame();
}

QString QVProjectExportSource::title() const
{
    return m_project->title();
}

mv::ImageRef QVProjectExportSource::compositeImageAtTimestamp(int64_t timestamp) const
{
    return m_project->compositeImageAtTimestamp(timestamp);
}

std::shared_ptr<QVSampleData> QVProjectExportSource::sampleDataWithDescription(
    const QVSampleDescription& description, QVRange range) const
{
    return m_project->sampleDataWithDescription(description, range);
}

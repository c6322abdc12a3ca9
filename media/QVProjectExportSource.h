#pragma once
// The open project as an export reads it: plain getters, its composition and its mix.

#include "media/QVExportSource.h"

class QVProject;

class QVProjectExportSource : public QVExportSource {
public:
    explicit QVProjectExportSource(std::shared_ptr<QVProject> project);
    // Nil for a nil project.
    static std::shared_ptr<QVExportSource> withProject(std::shared_ptr<QVProject> project);

    QSizeF resolution() const override;
    double frameRate() const override;
    // A project that never chose a codec (0) exports AVC and AAC.
    int32_t videoCodecID() const override;
    int32_t audioCodecID() const override;
    int64_t length() const override;
    int64_t unitsPerFrame() const override;
    QString title() const override;
    mv::ImageRef compositeImageAtTimestamp(int64_t timestamp) const override;
    std::shared_ptr<QVSampleData> sampleDataWithDescription(
        const QVSampleDescription& description, QVRange range) const override;

    const std::shared_ptr<QVProject>& project() const { return m_project; }

private:
    std::shared_ptr<QVProject> m_project;
};

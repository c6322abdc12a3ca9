/*
 * Keeps the shared export choices: a container description, filled in lazily and mapped through
 * the format manager to an extension and a container code, and a sample rate held to a fixed
 * supported list.
 */
#include "media/QVExportOptions.h"

#include "media/QVFormatManager.h"

QVExportOptions& QVExportOptions::shareExportOptions()
{
    // A function-local static, built on the first call and kept until the process ends.
    static QVExportOptions options;
    return options;
}

QString QVExportOptions::currentFormat()
{
    // An empty choice takes the first supported description and stores it; value(0) gives an empty
    // string when the list is empty.
    if (m_currentFormat.isEmpty())
        m_currentFormat = supportFormats().value(0);
    return m_currentFormat;
}

void QVExportOptions::setCurrentFormat(const QString& description)
{
    m_currentFormat = description;
}

QString QVExportOptions::currentFmtExt()
{
    return QVFormatManager::descriptionToOutputFormat(currentFormat());
}

int32_t QVExportOptions::formatType()
{
    return QVFormatManager::formatTypeFromOutputFormat(currentFmtExt());
}

QStringList QVExportOptions::supportFormats()
{
    QStringList list;
    for (const QString& ext : QVFormatManager::supportOutputFormats())
        list << QVFormatManager::descriptionFromOutputFormat(ext);
    return list;
}

QList<int64_t> QVExportOptions::supportSamplerate()
{
    return { 48000, 44100, 32000, 22050 };
}

bool QVExportOptions::checkSamplerate(int64_t rate)
{
    return supportSamplerate().contains(rate);
}

void QVExportOptions::setSampleRate(int64_t rate)
{
    if (checkSamplerate(rate))
        m_sampleRate = rate;
}

int64_t QVExportOptions::sampleRate()
{
    // An unsupported stored rate is replaced by 48000 and stored, so later calls skip this step.
    if (!checkSamplerate(m_sampleRate))
        m_sampleRate = 48000;
    return m_sampleRate;
}

#pragma once
// One waveform point: the largest and smallest sample value heard during its stretch of source
// time (index × units per pixel on), normalised to -1 … 1. An immutable value.

#include <cstdint>

class QVFeatureSample {
public:
    // {0, 0, index 0}.
    QVFeatureSample() = default;
    QVFeatureSample(float maxValue, float minValue, uint64_t indexOfSource)
        : m_maxValue(maxValue)
        , m_minValue(minValue)
        , m_indexOfSource(indexOfSource)
    {
    }
    static QVFeatureSample init() { return {}; }
    static QVFeatureSample initWithMaxMinIndexOfSource(float maxValue, float minValue, uint64_t indexOfSource)
    {
        return { maxValue, minValue, indexOfSource };
    }

    float maxValue() const { return m_maxValue; }
    float minValue() const { return m_minValue; }
    uint64_t indexOfSource() const { return m_indexOfSource; }

    friend bool operator==(const QVFeatureSample&, const QVFeatureSample&) = default;

private:
    float m_maxValue = 0;
    float m_minValue = 0;
    uint64_t m_indexOfSource = 0;
};

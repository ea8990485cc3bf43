/*
 * Blends each sample into the running value and records the sample's distance from the result.
 */
#include "sensorfiles/SmoothingFilter.h"

#include <cmath>

float SmoothingFilter::Update(float x)
{
    m_value = m_first ? x : m_oldWeight * m_value + m_newWeight * x;
    m_first = false;
    m_deviation = std::fabs(m_value - x);
    return m_value;
}

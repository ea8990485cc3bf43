/*
 * Keeps a ring of w window slots, each remembering its range, intensity and bin, so that a sample
 * leaving the window can be taken out of exactly the bin it was added to. AddSamples overwrites
 * the oldest slots and marks the results stale. Compute finds the peaks and mean angles, and the
 * Peak and angle getters run it lazily. SetWindow and Reset refill every slot with an origin
 * sample in bin 0. When any vector could not be allocated, IsAllocated is false, and AddSamples
 * and Compute then do nothing.
 */
#include "sensorfiles/RangeHistogram.h"

#include <algorithm>
#include <cmath>
#include <new>

RangeHistogram::RangeHistogram(int windowSize, float rangeScale)
{
    // Example: a scale of 25 gives 333.36 bins per metre, about 3 mm per bin.
    double scale = std::fabs(rangeScale) <= 1e-6f ? 1.0 : rangeScale;
    m_binsPerMetre = kBinCount / scale;
    try {
        m_rangeSum.assign(kBinCount, 0.0f);
        m_intensitySum.assign(kBinCount, 0);
        m_count.assign(kBinCount, 0);
    } catch (const std::bad_alloc&) {
        m_rangeSum.clear();
        m_intensitySum.clear();
        m_count.clear();
    }
    m_window = 0; // forces the window allocation
    SetWindow(windowSize);
}

bool RangeHistogram::SetWindow(int windowSize)
{
    windowSize = std::max(windowSize, 1);
    bool ok = true;
    // An empty window is rebuilt even at the same size, so a failed allocation can be retried.
    if (windowSize != m_window || m_windowBin.empty()) {
        m_window = windowSize;
        m_writeIndex %= m_window;
        try {
            m_windowRange.assign(m_window, m_origin);
            m_windowIntensity.assign(m_window, 0);
            m_windowBin.assign(m_window, 0);
        } catch (const std::bad_alloc&) {
            m_windowRange.clear();
            m_windowIntensity.clear();
            m_windowBin.clear();
            ok = false;
        }
    }
    Reset();
    return ok && IsAllocated();
}

void RangeHistogram::Reset()
{
    std::fill(m_rangeSum.begin(), m_rangeSum.end(), 0.0f);
    std::fill(m_intensitySum.begin(), m_intensitySum.end(), 0);
    std::fill(m_count.begin(), m_count.end(), 0);
    if (IsAllocated()) {
        // The window starts full of origin samples, all in bin 0.
        m_count[0] = m_window;
        m_rangeSum[0] = static_cast<float>(m_window) * m_origin;
    }
    std::fill(m_windowRange.begin(), m_windowRange.end(), m_origin);
    std::fill(m_windowIntensity.begin(), m_windowIntensity.end(), 0);
    std::fill(m_windowBin.begin(), m_windowBin.end(), 0);
    for (Peak& p : m_peaks)
        p = Peak{kPeakHalfWidth, m_origin, 0, 0};
    m_azimuthSum = m_elevationSum = 0.0f;
    m_angleCount = 0;
    m_meanAzimuth = m_meanElevation = 0.0f;
    m_writeIndex = 0;
    m_computed = false;
}

int RangeHistogram::BinOf(float range) const
{
    // Example with origin 0 and 8334 bins per metre: range 0.5 gives trunc(4167.5) = 4167, and
    // range 2 gives 16668, clamped to 8333.
    double position = std::trunc((static_cast<double>(range) - m_origin) * m_binsPerMetre + 0.5);
    if (!(position >= 0.0)) // negative or NaN
        return 0;
    return position > kBinCount - 1 ? kBinCount - 1 : static_cast<int>(position);
}

void RangeHistogram::RemoveSlot(int slot)
{
    int bin = m_windowBin[slot];
    if (!InBins(bin))
        return;
    // Clamping at zero keeps float rounding from leaving a bin slightly negative after many
    // removals.
    m_rangeSum[bin] = std::max(m_rangeSum[bin] - m_windowRange[slot], 0.0f);
    m_intensitySum[bin] = std::max<int64_t>(m_intensitySum[bin] - m_windowIntensity[slot], 0);
    m_count[bin] = std::max(m_count[bin] - 1, 0);
    // Marks the slot as in no bin, so a second RemoveSlot of it changes nothing.
    m_windowBin[slot] = kEmptySlot;
}

void RangeHistogram::PutSlot(int slot, float range, int32_t intensity)
{
    // A strong return that still rounds into bin 0 also keeps the origin as its range, so bin 0's
    // range sum is always its count times the origin.
    int bin = intensity < kIntensityThreshold ? 0 : BinOf(range);
    float kept = bin == 0 ? m_origin : range;
    m_rangeSum[bin] += kept;
    m_intensitySum[bin] += intensity;
    m_count[bin] += 1;
    m_windowRange[slot] = kept;
    m_windowIntensity[slot] = intensity;
    m_windowBin[slot] = bin;
}

void RangeHistogram::AddSamples(const float* ranges, const int32_t* intensities, int n, float azimuth, float elevation)
{
    if (!IsAllocated())
        return;
    // Each new sample takes the slot of the oldest one: with n <= w this is
    // removing the n oldest and adding the n new in their slots, and with a
    // window smaller than a pulse the bins still hold exactly the window.
    for (int i = 0; i < n; ++i) {
        // When n exceeds the window, later samples of the call overwrite earlier ones: w = 4 and n
        // = 6 fill slots 0, 1, 2, 3, 0, 1, leaving only the last four samples.
        RemoveSlot(m_writeIndex);
        PutSlot(m_writeIndex, ranges[i], intensities[i]);
        m_writeIndex = (m_writeIndex + 1) % m_window;
    }
    // Comparing k times the new angle with the sum checks its distance from the running mean
    // scaled by k, so the allowed distance narrows as 89/k: after 10 accepted pulses a new azimuth
    // must lie within 8.9 degrees of their mean. The first pulse, with k = 0, is always accepted.
    float k = static_cast<float>(m_angleCount);
    if (std::fabs(k * azimuth - m_azimuthSum) <= kAngleTolerance &&
        std::fabs(k * elevation - m_elevationSum) <= kAngleTolerance) {
        m_azimuthSum += azimuth;
        m_elevationSum += elevation;
        ++m_angleCount;
    }
    m_computed = false;
}

void RangeHistogram::ClearSamples()
{
    if (m_window > kBinCount) {
        Reset();
        return;
    }
    if (!IsAllocated())
        return;
    for (int slot = 0; slot < m_window; ++slot) {
        // RemoveSlot marks each slot empty, so the bins end up all zero instead of holding origin
        // samples as after Reset.
        RemoveSlot(slot);
        m_windowRange[slot] = m_origin;
        m_windowIntensity[slot] = 0;
    }
    for (Peak& p : m_peaks)
        p = Peak{kPeakHalfWidth, m_origin, 0, 0};
    m_azimuthSum = m_elevationSum = 0.0f;
    m_angleCount = 0;
    m_meanAzimuth = m_meanElevation = 0.0f;
    m_writeIndex = 0;
    m_computed = false;
}

void RangeHistogram::FindPeaks()
{
    int bins[kPeakCount];
    int strength[kPeakCount];
    // Unused places start at the lowest allowed bin with strength 0, so any maximum with a nonzero
    // count displaces them.
    for (int k = 0; k < kPeakCount; ++k) {
        bins[k] = kPeakHalfWidth;
        strength[k] = 0;
    }
    for (int i = kPeakHalfWidth; i < kBinCount - kPeakHalfWidth; ++i) {
        int here = m_count[i];
        // A maximum must rise strictly from the left but may equal its right neighbour, so a
        // two-bin plateau counts once, at its left bin.
        if (!(m_count[i - 1] < here && here >= m_count[i + 1]))
            continue;
        // Example: counts 2, 5, 3 at bins 9, 10, 11 give bin 10 strength 10.
        int s = m_count[i - 1] + here + m_count[i + 1];
        if (s <= strength[kPeakCount - 1])
            continue;
        int at = 0;
        // Terminates because s beats the last entry; on equal strength the older peak stays ahead.
        while (strength[at] >= s)
            ++at;
        for (int k = kPeakCount - 1; k > at; --k) {
            bins[k] = bins[k - 1];
            strength[k] = strength[k - 1];
        }
        bins[at] = i;
        strength[at] = s;
        ++i; // the next bin cannot be a maximum
    }
    for (int k = 0; k < kPeakCount; ++k)
        m_peaks[k].bin = bins[k];
}

void RangeHistogram::MeasurePeak(Peak& peak) const
{
    // Peaks left at their defaults sit at bin 3, so the five bins summed are 1 to 5; the clamp
    // keeps bin + 2 within the last index.
    peak.bin = std::clamp(peak.bin, kPeakHalfWidth, kBinCount - kPeakHalfWidth);
    double rangeSum = 0.0;
    int64_t intensitySum = 0;
    int32_t count = 0;
    for (int b = peak.bin - 2; b <= peak.bin + 2; ++b) {
        rangeSum += m_rangeSum[b];
        intensitySum += m_intensitySum[b];
        count += m_count[b];
    }
    peak.count = count;
    peak.meanRange = count ? static_cast<float>(rangeSum / count) : 0.0f;
    // Integer division truncates the mean intensity toward zero.
    peak.meanIntensity = count ? static_cast<int32_t>(intensitySum / count) : 0;
}

void RangeHistogram::Compute()
{
    if (!IsAllocated())
        return;
    FindPeaks();
    for (Peak& p : m_peaks)
        MeasurePeak(p);
    m_meanAzimuth = m_angleCount ? m_azimuthSum / static_cast<float>(m_angleCount) : 0.0f;
    m_meanElevation = m_angleCount ? m_elevationSum / static_cast<float>(m_angleCount) : 0.0f;
    m_computed = true;
}

const RangeHistogram::Peak& RangeHistogram::PeakAt(int i)
{
    if (!m_computed)
        Compute();
    // When the bins are unallocated, Compute leaves m_computed false and this returns the peak
    // left by Reset, which PeakRange and PeakIntensity then report as 0.
    return m_peaks[ClampPeakIndex(i)];
}

float RangeHistogram::PeakRange(int i)
{
    const Peak& p = PeakAt(i);
    return m_computed ? p.meanRange : 0.0f;
}

int32_t RangeHistogram::PeakIntensity(int i)
{
    const Peak& p = PeakAt(i);
    return m_computed ? p.meanIntensity : 0;
}

float RangeHistogram::MeanAzimuth()
{
    if (!m_computed)
        Compute();
    return m_meanAzimuth;
}

float RangeHistogram::MeanElevation()
{
    if (!m_computed)
        Compute();
    return m_meanElevation;
}

#pragma once
// Averaging of the returns of several consecutive pulses.
//
// A moving window of w (range, intensity) samples is binned by range:
//
//   bins per metre b = 8334 / s          (s the range scale; 1 when s ~ 0)
//   bin(range)       = trunc((range - origin) * b + 0.5), held in 0 ... 8333
//
// A sample with an intensity below 20 counts in bin 0 with the origin as its
// range. Each bin keeps the sum of its ranges, the sum of its intensities and
// its sample count; the bins always hold exactly the samples of the window.
//
// Compute lists the five strongest local maxima of the counts (strength: the
// count of the bin and its two neighbours), keeping 3 bins clear of both ends;
// each peak reports the mean range and mean intensity (integer) of the five
// bins around it. The pulses' angles are averaged alongside, leaving out a
// pulse whose angles lie too far from those before it.

#include <cstdint>
#include <vector>

class RangeHistogram {
public:
    static constexpr int kBinCount = 8334;
    static constexpr int kPeakCount = 5;
    static constexpr int kPeakHalfWidth = 3; // bins kept clear of both ends
    static constexpr int kIntensityThreshold = 20; // below: bin 0
    static constexpr float kAngleTolerance = 89.0f;

    struct Peak {
        int bin = kPeakHalfWidth;
        float meanRange = 0.0f;
        int32_t meanIntensity = 0;
        int32_t count = 0;
    };

    // Window size (at least 1) in samples; range scale in metres.
    RangeHistogram(int windowSize, float rangeScale);

    bool IsAllocated() const { return !m_count.empty() && !m_windowBin.empty(); }
    // Takes a new window size when it differs (false when the window could not
    // be allocated); resets in every case.
    bool SetWindow(int windowSize);
    void Reset();
    // The n samples of one pulse and the pulse's two angles (degrees).
    void AddSamples(const float* ranges, const int32_t* intensities, int n, float azimuth, float elevation);
    // Removes every sample; angles and peaks are cleared.
    void ClearSamples();
    void Compute();

    // Peak i (held in 0 ... 4), computed first when needed; 0 when nothing
    // could be computed.
    float PeakRange(int i);
    int32_t PeakIntensity(int i);
    const Peak& PeakAt(int i);
    float MeanAzimuth();
    float MeanElevation();

    int WindowSize() const { return m_window; }
    double BinsPerMetre() const { return m_binsPerMetre; }
    int BinOf(float range) const;
    bool IsComputed() const { return m_computed; }

    // Bin contents, for checks.
    float BinRangeSum(int bin) const { return InBins(bin) ? m_rangeSum[bin] : 0.0f; }
    int64_t BinIntensitySum(int bin) const { return InBins(bin) ? m_intensitySum[bin] : 0; }
    int32_t BinCount(int bin) const { return InBins(bin) ? m_count[bin] : 0; }

private:
    static constexpr int kEmptySlot = -1; // a cleared window slot, in no bin
    static int ClampPeakIndex(int i) { return i < 0 ? 0 : (i >= kPeakCount ? kPeakCount - 1 : i); }
    bool InBins(int bin) const { return bin >= 0 && bin < static_cast<int>(m_count.size()); }
    void RemoveSlot(int slot);
    void PutSlot(int slot, float range, int32_t intensity);
    void FindPeaks();
    void MeasurePeak(Peak& peak) const;

    int m_window = 1;
    double m_binsPerMetre = 0.0;
    float m_origin = 0.0f;
    int m_writeIndex = 0;
    bool m_computed = false;

    std::vector<float> m_rangeSum;
    // 64-bit: a window of 50000 samples of intensity 65535 in one bin
    // overflows 32 bits.
    std::vector<int64_t> m_intensitySum;
    std::vector<int32_t> m_count;
    std::vector<float> m_windowRange;
    std::vector<int32_t> m_windowIntensity;
    std::vector<int32_t> m_windowBin;

    Peak m_peaks[kPeakCount];
    float m_azimuthSum = 0.0f;
    float m_elevationSum = 0.0f;
    int m_angleCount = 0;
    float m_meanAzimuth = 0.0f;
    float m_meanElevation = 0.0f;
};

/*
 * Runs the software matched filter one pulse at a time. Init or ReallocBuffers sizes four float
 * buffers and loads the pulse template, and SetHeader or ApplySettings fixes N, U and L = N x U.
 * ProcessWaveform then chains Upsample, Correlate, FindT0, FindPeaks and ComputeRanges over those
 * buffers. The returns vector is a fixed-length list ranked by prominence: EvaluatePeak fills it,
 * and MeasureIntensity and ComputeRanges complete each entry. m_length is 0 until the settings fit
 * the buffers, and ProcessWaveform does nothing while it is 0.
 */
#include "engine/MatchedFilter.h"

#include "engine/PeakScan.h"

#include "foundation/ConfigRecord.h"
#include "foundation/Globals.h"
#include "foundation/StatusLog.h"
#include "platform/BinaryFile.h"
#include "platform/CrossCorrelation.h"
#include "platform/Endian.h"
#include "platform/HostPath.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace {

// HostPath is applied to this path only where it is named in a message; the open itself uses it as
// written.
constexpr const char* kTemplatePath = "C:\\KW\\CFG\\mf_pulse.bin";
constexpr const char* kTemplateError =
    "ERROR Unable to read MF processing file. Require mf_pulse.bin in CFG folder. Exiting. ";
// Zeros kept after L in every buffer: the peak walk may look two values past
// its end, and the correlation is 0 there by definition.
constexpr size_t kTail = 4;
// A T0 candidate's correlation index must lie strictly within m_t0Expected plus or minus 15, so
// with the default 229 only indices 215 to 243 qualify.
constexpr int32_t kT0HalfWindow = 15;

// U = 1 gives 12, U = 2 gives 24 and every other U gives 48, so the centre is 12 x U only for U =
// 1, 2 and 4.
int32_t CentreFor(uint32_t upsample) { return upsample == 1 ? 12 : upsample == 2 ? 24 : 48; }

} // namespace

// m_length starts at 0, so no waveform is processed until ApplySettings succeeds.
MatchedFilter::MatchedFilter(int engineIndex, StatusLog* log) : m_engineIndex(engineIndex), m_pLog(log)
{
    m_settings.samples = m_samples;
}

// Each buffer gets capacity + kTail values, so the zero tail past L always lies inside the
// allocation. The returns list is refilled with MaxReturnsPerPulse empty entries, which is the
// number of ranked slots. On any failure all four buffers are freed again.
bool MatchedFilter::AllocateBuffers()
{
    m_capacity = BufferCapacity();
    bool ok = m_upsampled.Allocate(m_capacity + kTail) && m_correlation.Allocate(m_capacity + kTail) &&
              m_templateBuffer.Allocate(m_capacity + kTail) && m_raw.Allocate(m_capacity + kTail);
    m_returns.assign(MaxReturnsPerPulse.load(), PeakCandidate{});
    ok = ok && m_lineRecord.AllocData();
    if (!ok) {
        FreeBuffers();
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR Allocating processing buffers");
    }
    return ok;
}

// U = 4 and centre 48 are set before the template is read at step 1; ApplySettings reloads the
// template only when a job's U differs from these.
bool MatchedFilter::Init()
{
    if (!AllocateBuffers())
        return false;
    m_upsample = 4;
    m_centre = 48;
    if (!ReadPulseTemplate(4)) {
        if (m_pLog)
            m_pLog->LogLevel(2, "%s", kTemplateError);
        return false;
    }
    return true;
}

// The template is read again because FreeBuffers released the template buffer along with the
// others.
bool MatchedFilter::ReallocBuffers()
{
    FreeBuffers();
    if (!AllocateBuffers())
        return false;
    if (!ReadPulseTemplate(m_upsample)) {
        if (m_pLog)
            m_pLog->LogLevel(2, "%s", kTemplateError);
        return false;
    }
    // A job set up for the old limits may no longer fit.
    if (static_cast<size_t>(m_samples) * m_upsample > m_capacity)
        m_length = 0;
    return true;
}

// Setting capacity and m_length to 0 makes ProcessWaveform return at once, and it makes
// CheckSettings refuse every non-zero length until buffers are allocated again.
void MatchedFilter::FreeBuffers()
{
    m_upsampled.Free();
    m_correlation.Free();
    m_templateBuffer.Free();
    m_raw.Free();
    m_lineRecord.data.clear();
    m_lineRecord.data.shrink_to_fit();
    m_lineData = RiaatLineData{};
    m_capacity = 0;
    m_length = 0;
}

// A failure names the file by its path here and says why, before the
// callers' own message: that message names no folder.
bool MatchedFilter::ReadPulseTemplate(uint32_t upsample)
{
    // A named pipe in its place would hold the engine for ever: refused.
    BinaryFile file;
    if (!file.OpenRegular(kTemplatePath, BinaryFile::Mode::Read)) {
        // errno is copied before any log call can change it, and EINVAL is worded as "not a
        // regular file".
        const int error = errno;
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR the pulse template %s cannot be opened: %s", HostPath(kTemplatePath).c_str(),
                             error == EINVAL ? "not a regular file" : std::strerror(error));
        return false;
    }
    // The old template is cleared before the read, so a failed read leaves K = 0 and no values
    // from the previous factor.
    m_template.fill(0.0);
    m_templateBuffer.Clear();
    m_templateLength = 0;
    uint8_t bytes[kTemplateValues * 8];
    bool ok = file.Read(bytes, sizeof bytes); // a short file is unreadable, not a shorter pulse
    file.Close();
    if (!ok && m_pLog)
        m_pLog->LogLevel(2, "ERROR the pulse template %s holds fewer than %d values", HostPath(kTemplatePath).c_str(),
                         kTemplateValues);
    if (!ok || m_templateBuffer.Size() < kTemplateValues)
        return false;

    // Lower factors take every second or fourth stored value. U = 2 gives step 2, and i runs 0 to
    // 49 over values 0, 2, ..., 98, so K = 50; U = 1 gives K = 25, and any other U gives all 100.
    int step = upsample == 1 ? 4 : upsample == 2 ? 2 : 1;
    for (int i = 0; i * step < kTemplateValues; ++i) {
        // The values are read as little-endian doubles. The double copy backs PulseTemplate(), and
        // the float copy feeds the correlation.
        m_template[i] = le::GetF64(bytes, static_cast<size_t>(i * step) * 8);
        m_templateBuffer[i] = static_cast<float>(m_template[i]);
        m_templateLength = i + 1;
    }
    return true;
}

// Repeats the open and the full 800-byte read without touching any engine state, so this static
// method can be called with no engine at hand.
std::string MatchedFilter::PulseTemplateFault()
{
    const std::string path = HostPath(kTemplatePath);
    std::string cause;
    BinaryFile file;
    if (!file.OpenRegular(kTemplatePath, BinaryFile::Mode::Read)) {
        const int error = errno;
        cause = "cannot be opened: " + std::string(error == EINVAL ? "not a regular file" : std::strerror(error));
    } else {
        uint8_t bytes[kTemplateValues * 8];
        if (!file.Read(bytes, sizeof bytes))
            cause = "holds fewer than " + std::to_string(kTemplateValues) + " values";
        file.Close();
    }
    // An empty cause means that both the open and the full read succeeded.
    if (cause.empty())
        return {};
    return "Cause: the pulse template " + path + " " + cause +
           ". The engines read it at every start, whatever the input kind: put the scanner's mf_pulse.bin there "
           "(\"" + kTemplatePath + "\" below the program's root folder) and start again.";
}

// The capacity covers N = MaxSamplesPerSegment at U = 4; a larger U only fits shorter waveforms.
// With a limit of 1000, for example, the capacity is 4000, and U = 8 fits only N up to 500.
size_t MatchedFilter::BufferCapacity() { return 4 * static_cast<size_t>(MaxSamplesPerSegment.load()); }

// The checks run in this order and the first failure is returned. The product is taken in 64 bits
// so it cannot wrap before the comparison, and the negated test also refuses NaN. For example, N =
// 500 and U = 4 against a capacity of 2000 fits, because 2000 is not greater than 2000.
MatchedFilter::SettingsFault MatchedFilter::CheckSettings(const MatchedFilterSettings& settings, size_t capacity)
{
    if (settings.samples == 0)
        return SettingsFault::Samples;
    if (settings.upsample == 0)
        return SettingsFault::Upsample;
    if (static_cast<uint64_t>(settings.samples) * settings.upsample > capacity)
        return SettingsFault::Length;
    if (!(settings.refractiveIndex > 0.0) || !std::isfinite(settings.refractiveIndex))
        return SettingsFault::RefractiveIndex;
    return SettingsFault::None;
}

bool MatchedFilter::ApplySettings(const MatchedFilterSettings& settings)
{
    m_length = 0; // until these settings are known to fit, no waveform is processed
    const SettingsFault fault = CheckSettings(settings, m_capacity);
    // Only the refractive-index fault has its own message; the three size faults share the fit
    // message.
    if (fault == SettingsFault::RefractiveIndex) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR refractive index %g cannot be used for ranges", settings.refractiveIndex);
        return false;
    }
    if (fault != SettingsFault::None) {
        if (m_pLog)
            m_pLog->LogLevel(2, "ERROR %u samples per pulse at upsample %u do not fit the processing buffers (%zu)",
                             settings.samples, settings.upsample, m_capacity);
        return false;
    }
    const uint64_t length = static_cast<uint64_t>(settings.samples) * settings.upsample;
    // The template and centre change only with U. If the reload fails, m_upsample and m_centre
    // already hold the new U, but m_length stays 0, so nothing is processed.
    if (settings.upsample != m_upsample) {
        m_upsample = settings.upsample;
        m_centre = CentreFor(m_upsample);
        if (!ReadPulseTemplate(m_upsample)) {
            if (m_pLog)
                m_pLog->LogLevel(2, "%s", kTemplateError);
            return false;
        }
    }
    m_settings = settings;
    m_samples = settings.samples;
    m_length = static_cast<uint32_t>(length);
    m_rangeOffsetNs = settings.rangeOffsetNs;
    m_rangeScale = settings.rangeScale;
    // Indices above 1.1 count as water, which turns on the temperature correction in
    // ComputeRanges; air at 1.0 does not.
    m_water = settings.refractiveIndex > 1.1;
    // The T0 expectation and window end return to their defaults with every job.
    m_t0Expected = kDefaultT0Expected;
    m_t0WindowEnd = kDefaultT0WindowEnd;
    return true;
}

bool MatchedFilter::SetHeader(const ScanFileHeader& header, const ConfigRecord& config, InputMode mode)
{
    m_header = header;
    // Only the address of config is kept, so the config must outlive the job.
    m_pConfig = &config;
    m_t0Expected = kDefaultT0Expected;
    m_t0WindowEnd = kDefaultT0WindowEnd;

    // The recording's own factor always wins: the template and the pulse
    // centre belong to the waveform as digitised.
    const uint32_t factor = header.Upsample();
    // The warning needs a configured upsample that is non-zero and differs from the file's.
    // exchange(false) lets only the first engine after each arming log it, and the file's factor
    // is used either way.
    if (config.UPSAMPLE != 0 && static_cast<uint32_t>(config.UPSAMPLE) != factor &&
        UpsampleWarningArmed.exchange(false) && m_pLog) {
        if (mode == InputMode::Raw)
            m_pLog->LogLevel(1,
                             "Warning, the processing upsample of %d != Factory Upsample %d, inconsistant header data.",
                             static_cast<int>(config.UPSAMPLE), static_cast<int>(factor));
        else
            m_pLog->LogLevel(1, "Ignoring the processing upsample selection, RIAAT was made with %d upsample.",
                             static_cast<int>(factor));
    }
    // Both upsample fields of the copy are set before the line record's header is filled from it.
    m_header.SetUpsample(factor);
    m_header.SetUpsampleFactor(factor);
    RiaatLineRecord::FillHeader(m_lineRecord, m_header);
    return ApplySettings(TakeHeaderValues(config));
}

MatchedFilterSettings MatchedFilter::TakeHeaderValues(const ConfigRecord& config) const
{
    return HeaderSettings(m_header, config);
}

MatchedFilterSettings MatchedFilter::HeaderSettings(const ScanFileHeader& header, const ConfigRecord& config)
{
    MatchedFilterSettings s;
    s.tqType = config.TQ_TYPE;
    s.tzeroProcessing = config.TZERO_PROCESSING != 0;
    s.refractiveIndex = header.RefractiveIndex();
    s.samples = header.SamplesPerSegment();
    s.upsample = header.Upsample();
    s.rangeOffsetNs = header.RangeOffsetNs();
    s.rangeScale = header.RangeScale();
    s.k0 = header.WaterK0();
    s.k1 = header.WaterK1();
    s.k2 = header.WaterK2();
    for (int k = 0; k < MatchedFilterSettings::kPairCount; ++k)
        s.pairs[static_cast<size_t>(k)] = header.Calibration(k);
    return s;
}

void MatchedFilter::ClearReturns() { std::fill(m_returns.begin(), m_returns.end(), PeakCandidate{}); }

// found stays false on each early exit: no length, no plausible T0 while T0 processing is on, or
// no peak after the T0 window. The width limits 8 and 200 are reset for every pulse.
void MatchedFilter::ProcessWaveform(const uint16_t* samples, double pulseOffsetSeconds, bool& found)
{
    found = false;
    if (m_length == 0)
        return;
    Upsample(samples);
    Correlate();
    ClearReturns();
    m_widthMin = 8;
    m_widthMax = 200;
    if (m_settings.tzeroProcessing && !FindT0())
        return;
    // Cleared again because FindT0 ranked its own candidates in the same list.
    ClearReturns();
    // The search starts at the T0 window's end even when T0 processing is off, so by default
    // nothing before index 500 becomes a return.
    m_searchStart = m_t0WindowEnd;
    if (!FindPeaks())
        return;
    ComputeRanges(pulseOffsetSeconds);
    found = true;
}

#if defined(__SSE2__)
namespace {

// One segment's U values l x slope + base, four at a time: the steps 0 .. 3,
// 4 .. 7, ... are exact in single precision, and each value is one product
// and one sum as in the plain form (no fused multiply-add), so the values
// are the same. slope and base hold the segment's value in every lane.
inline void UpsampleSegment(float* out, uint32_t u, __m128 slope, __m128 base)
{
    __m128 steps = _mm_setr_ps(0.0f, 1.0f, 2.0f, 3.0f);
    const __m128 four = _mm_set1_ps(4.0f);
    uint32_t l = 0;
    // Whole groups of four use the vector form, and the remaining u mod 4 steps use lane 0 of
    // slope and base. U = 4 needs only one group, while U = 2 runs only the scalar loop.
    for (; l + 4 <= u; l += 4) {
        _mm_storeu_ps(out + l, _mm_add_ps(_mm_mul_ps(steps, slope), base));
        steps = _mm_add_ps(steps, four);
    }
    for (; l < u; ++l)
        out[l] = static_cast<float>(l) * _mm_cvtss_f32(slope) + _mm_cvtss_f32(base);
}

// Segments 0 .. 4m-1 of the waveform, four at a time; returns 4m. The
// differences are exact in single precision and the division is rounded as
// the plain one is.
uint32_t UpsampleFours(const uint16_t* s, uint32_t n, uint32_t u, float* a)
{
    const __m128 divisor = _mm_set1_ps(static_cast<float>(u));
    const __m128i zero = _mm_setzero_si128();
    uint32_t k = 0;
    // The test is k + 4 < n because each group reads s[k + 4] as its last next sample. With n = 9,
    // groups k = 0 and 4 run, and segment 8 is left to the scalar loop.
    for (; k + 4 < n; k += 4) {
        // Four 16-bit samples are widened to 32-bit integers; next is the same load moved by one
        // sample, so next - here gives the four differences.
        const __m128i here = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k)), zero);
        const __m128i next = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + k + 1)), zero);
        const __m128 slopes = _mm_div_ps(_mm_cvtepi32_ps(_mm_sub_epi32(next, here)), divisor);
        const __m128 bases = _mm_cvtepi32_ps(here);
        float* out = a + static_cast<size_t>(k) * u;
        // The shuffle masks 0x00, 0x55, 0xAA and 0xFF broadcast lanes 0 to 3, one segment each.
        UpsampleSegment(out, u, _mm_shuffle_ps(slopes, slopes, 0x00), _mm_shuffle_ps(bases, bases, 0x00));
        UpsampleSegment(out + u, u, _mm_shuffle_ps(slopes, slopes, 0x55), _mm_shuffle_ps(bases, bases, 0x55));
        UpsampleSegment(out + 2 * u, u, _mm_shuffle_ps(slopes, slopes, 0xAA), _mm_shuffle_ps(bases, bases, 0xAA));
        UpsampleSegment(out + 3 * u, u, _mm_shuffle_ps(slopes, slopes, 0xFF), _mm_shuffle_ps(bases, bases, 0xFF));
    }
    return k;
}

// raw[0 .. 8m-1] = s[0 .. 8m-1]; returns 8m.
uint32_t ConvertEights(const uint16_t* s, uint32_t n, float* raw)
{
    const __m128i zero = _mm_setzero_si128();
    uint32_t i = 0;
    // Eight samples per pass, split into low and high halves; the scalar loop in Upsample converts
    // the last n mod 8.
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_ps(raw + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
        _mm_storeu_ps(raw + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)));
    }
    return i;
}

} // namespace
#endif

// Linear interpolation between raw samples, in single precision:
// A[kU + l] = l x ((s[k+1] - s[k]) / U) + s[k], then U copies of the last.
void MatchedFilter::Upsample(const uint16_t* s)
{
    // Needs n of at least 1: ApplySettings refuses N = 0, and ProcessWaveform calls this only
    // while m_length is non-zero.
    const uint32_t n = m_samples, u = m_upsample;
    float* a = m_upsampled.Data();
    float* raw = m_raw.Data();
    uint32_t k = 0, i = 0;
#if defined(__SSE2__)
    k = UpsampleFours(s, n, u, a);
    i = ConvertEights(s, n, raw);
#endif
    // Resumes where the vector code stopped, and without SSE2 it does all the work. Example: s =
    // 10, 14, 14 with U = 4 gives slope 1 and A[0..3] = 10, 11, 12, 13, then slope 0 and A[4..7] =
    // 14, then the last sample copied to A[8..11].
    for (; k + 1 < n; ++k) {
        const float slope =
            static_cast<float>(static_cast<int>(s[k + 1]) - static_cast<int>(s[k])) / static_cast<float>(u);
        for (uint32_t l = 0; l < u; ++l)
            a[static_cast<size_t>(k) * u + l] = static_cast<float>(l) * slope + static_cast<float>(s[k]);
    }
    for (uint32_t l = 0; l < u; ++l)
        a[(n - 1) * u + l] = s[n - 1];
    for (; i < n; ++i)
        raw[i] = s[i];
    // raw keeps kTail zeros after N, matching the other buffers.
    for (size_t t = 0; t < kTail; ++t)
        raw[n + t] = 0.0f;
}

void MatchedFilter::Correlate()
{
    float* r = m_correlation.Data();
    CrossCorrelate(m_templateBuffer.Data(), static_cast<size_t>(m_templateLength), m_upsampled.Data(), m_length, r);
    // The tail is rewritten after every correlation, so the peak walk reads zeros past L.
    for (size_t i = 0; i < kTail; ++i)
        r[m_length + i] = 0.0f;
}

// Walks R[start .. end-1] valley to peak to valley and evaluates each peak.
// Returns the number of peaks evaluated. Reads at most R[end], which is
// either inside the waveform or the zero just past L.
int MatchedFilter::PeakWalk(int32_t start, int32_t end)
{
    const float* r = m_correlation.Data();
    int evaluated = 0;
    int32_t d = std::max(start, 0);
    while (d <= end - 2) {
        // A start that is not lower than both of the next two values is first moved by
        // SkipFalling, and only then does FindPeak look for the peak.
        if (!(r[d + 1] > r[d] && r[d + 2] > r[d]))
            d = peakscan::SkipFalling(r, d, end - 1);
        const int32_t i = peakscan::FindPeak(r, d, end - 2);
        // A peak at or beyond end - 2 has no right side inside the range, so the walk stops there.
        if (i >= end - 2)
            break;
        const int32_t l = peakscan::SkipFalling(r, i, end - 1);
        EvaluatePeak(d, i, l, end);
        ++evaluated;
        // The next walk begins one past this peak's right valley, so neighbouring peaks do not
        // share a valley index.
        d = l + 1;
    }
    return evaluated;
}

void MatchedFilter::EvaluatePeak(int32_t a, int32_t p, int32_t b, int32_t stop)
{
    const float* r = m_correlation.Data();
    // Prominence is the smaller of the two drops, and the width is measured at half of it below
    // the peak. Example: R[a] = 2, R[p] = 10 and R[b] = 6 give drops 8 and 4, prominence 4 and
    // level 8.
    float leftDrop = r[p] - r[a];
    float rightDrop = r[p] - r[b];
    float prominence = std::min(leftDrop, rightDrop);
    float level = r[p] - prominence * 0.5f;

    // Before the first entry with a smaller prominence: equals keep their
    // order. A peak that would find no place is dropped before its width is
    // walked (the width only decides whether a peak takes its place).
    auto at = std::find_if(m_returns.begin(), m_returns.end(),
                           [&](const PeakCandidate& e) { return e.prominence < prominence; });
    if (at == m_returns.end())
        return;

    // Entries before the peak up to the first above the level, then from
    // the peak while at or above it.
    const int32_t width = (peakscan::SkipNotAbove(r, a, std::min(p, stop), level) - a) +
                          (peakscan::SkipAtLeast(r, p, std::min(b, stop), level) - p);
    // The width must lie strictly between m_widthMin and m_widthMax, so a width of exactly 8 or
    // 200 is refused.
    if (!(width > m_widthMin && width < m_widthMax))
        return;
    // Inserting shifts the later entries right by one and drops the last, which keeps the list
    // length fixed.
    std::move_backward(at, m_returns.end() - 1, m_returns.end());
    PeakCandidate e;
    e.prominence = prominence;
    e.leftDrop = leftDrop;
    e.rightDrop = rightDrop;
    e.correlationIndex = p;
    e.leftValley = a;
    e.rightValley = b;
    e.valid = 1;
    *at = e;
}

bool MatchedFilter::FindT0()
{
    // T0 is sought from index 0 to the window end, capped at L.
    PeakWalk(0, std::min<int32_t>(m_t0WindowEnd, static_cast<int32_t>(m_length)));
    // The list is ordered by prominence, so the most prominent valid candidate inside the band
    // becomes T0.
    auto t0 = std::find_if(m_returns.begin(), m_returns.end(), [&](const PeakCandidate& e) {
        return e.valid && e.correlationIndex > m_t0Expected - kT0HalfWindow &&
               e.correlationIndex < m_t0Expected + kT0HalfWindow;
    });
    if (t0 == m_returns.end())
        return false;
    m_t0 = *t0;

    // The raw pulse must be a real reference pulse: its peak within the
    // digitiser's plausible amplitudes.
    const float* raw = m_raw.Data();
    const int32_t n = static_cast<int32_t>(m_samples);
    // Maps the correlation index back to a raw sample. Example: index 229, centre 48 and U = 4
    // give 277 / 4 = 69.
    const int32_t f = (m_t0.correlationIndex + m_centre) / static_cast<int32_t>(m_upsample);
    int32_t peak = f;
    // The first i from f - 3 to f + 2 whose raw value exceeds the next one is taken as the peak;
    // if no i qualifies, f itself is kept.
    for (int32_t i = f - 3; i <= f + 2; ++i) {
        if (i > 0 && i + 1 < n && raw[i] > raw[i + 1]) {
            peak = i;
            break;
        }
    }
    if (peak < 0 || peak >= n)
        return false;
    float amplitude = raw[peak];
    // The accepted amplitudes depend on the model: tqType up to 4 needs 200 to 1600, later types
    // 40 to 2000, both inclusive.
    bool plausible = m_settings.tqType <= 4 ? amplitude >= 200.0f && amplitude <= 1600.0f
                                            : amplitude >= 40.0f && amplitude <= 2000.0f;
    if (!plausible)
        return false;
    m_t0.rawIndex = peak;
    return true;
}

bool MatchedFilter::FindPeaks()
{
    // A start at or past L leaves nothing to search, so found stays false.
    if (m_searchStart >= static_cast<int32_t>(m_length))
        return false;
    return PeakWalk(m_searchStart, static_cast<int32_t>(m_length)) > 0;
}

void MatchedFilter::MeasureIntensity()
{
    const float* raw = m_raw.Data();
    const int32_t n = static_cast<int32_t>(m_samples);
    // For each valid return, k starts one raw sample before the mapped index and climbs while
    // values rise. right and left then walk down each flank to a valley, and intensity is the peak
    // minus the higher valley, never below 0.
    for (auto& e : m_returns) {
        if (!e.valid)
            continue;
        int32_t k = (e.correlationIndex + m_centre) / static_cast<int32_t>(m_upsample) - 1;
        if (k < 0 || k > n - 2) {
            e.valid = 0;
            continue;
        }
        while (k <= n - 2 && raw[k] <= raw[k + 1])
            ++k;
        int32_t right = k;
        while (right < n - 1 && raw[right + 1] <= raw[right])
            ++right;
        int32_t left = k;
        while (left > 0 && raw[left - 1] <= raw[left])
            --left;
        // A peak or valley at either end of the raw waveform, or a peak before index 2, marks the
        // return invalid.
        if (k > n - 2 || right >= n - 1 || left <= 0 || k < 2) {
            e.valid = 0;
            continue;
        }
        e.rawIndex = k;
        e.amplitude = static_cast<int32_t>(raw[k]);
        int32_t valley = std::max(static_cast<int32_t>(raw[left]), static_cast<int32_t>(raw[right]));
        e.intensity = std::max(e.amplitude - valley, 0);
    }
}

// At the edges, or when the three values lie on a line, the integer index is returned. Example: 4,
// 10, 6 give curvature -10 and offset -2 / -20 = 0.1, so the vertex is i + 0.1.
double MatchedFilter::PeakVertex(int32_t i) const
{
    if (i < 1 || static_cast<uint32_t>(i) + 1 >= m_length)
        return i;
    const float* r = m_correlation.Data();
    double ym = r[i - 1], y0 = r[i], yp = r[i + 1];
    double curvature = ym - 2.0 * y0 + yp;
    if (curvature == 0.0)
        return i;
    return i + (ym - yp) / (2.0 * curvature);
}

// Saturation level by model: 780 below type 4, 1800 at type 4 and 2040 above it.
int32_t MatchedFilter::FullScale() const { return m_settings.tqType == 4 ? 1800 : m_settings.tqType < 4 ? 780 : 2040; }

// Uses the temperature last given to SetWaterTemperature and returns a count of upsampled samples.
double MatchedFilter::WaterCorrection() const
{
    double t = m_waterTemperature;
    return m_settings.k2 * t * t + m_settings.k1 * t + m_settings.k0;
}

// Dividing by U gives raw samples of 0.25 ns. Example: position 400, U = 4, scale 1, offset 0 and
// n = 1 give 25 ns, which times c/2 is about 3.75 m.
float MatchedFilter::RangeOf(double position) const
{
    double seconds = m_rangeScale * position / m_upsample * kSampleSeconds - m_rangeOffsetNs * 1e-9;
    return static_cast<float>(kSpeedOfLight / (2.0 * m_settings.refractiveIndex) * seconds);
}

// Clears what ComputeRanges would fill, so an invalid slot reads as no return; valid, amplitude
// and the drops keep their values.
void MatchedFilter::ClearEntry(PeakCandidate& e) const
{
    e.saturated = 0;
    e.position = 0.0;
    e.correlationIndex = 0;
    e.intensity = 0;
    e.range = 0.0f;
}

void MatchedFilter::ComputeRanges(double pulseOffsetSeconds)
{
    MeasureIntensity();
    // With T0 processing, positions are measured from the T0 peak's sub-sample vertex. Without it,
    // the pulse centre and the pulse offset, converted to upsampled samples, are added instead.
    const double t0 = m_settings.tzeroProcessing ? PeakVertex(m_t0.correlationIndex) : 0.0;
    const int32_t fullScale = FullScale();
    for (auto& e : m_returns) {
        if (!e.valid) {
            ClearEntry(e);
            continue;
        }
        // Amplitudes at or above full scale are clipped to it, flagged saturated, and given the
        // same intensity.
        if (e.amplitude >= fullScale) {
            e.saturated = 1;
            e.amplitude = fullScale;
            e.intensity = fullScale;
        }
        double position = PeakVertex(e.correlationIndex);
        if (m_settings.tzeroProcessing)
            position -= t0;
        else
            position = m_centre + position + m_upsample * pulseOffsetSeconds / kSampleSeconds;
        if (m_water)
            position -= WaterCorrection();
        e.position = position;
        e.range = RangeOf(position);
    }
}

// Gain codes 2 to 12 map to pair 12 - code, so code 12 uses pair 0 and code 2 uses pair 10. Any
// other code uses pair 11, and an index of at most 1.001 uses pair 12 whatever the gain.
void MatchedFilter::SelectCalibrationPair(float lineRefractiveIndex, uint8_t gainCode, float& offsetNs, float& scale)
{
    int index = MatchedFilterSettings::kDefaultPair;
    if (static_cast<double>(lineRefractiveIndex) <= 1.001)
        index = MatchedFilterSettings::kAirPair;
    else if (gainCode >= 2 && gainCode <= 12)
        index = 12 - gainCode;
    const CalibrationPair& pair = m_settings.pairs[static_cast<size_t>(index)];
    // The filter's own offset and scale take the pair too, so RangeOf uses it until ApplySettings
    // restores the header values.
    m_rangeOffsetNs = offsetNs = pair.offsetNs;
    m_rangeScale = scale = pair.scale;
}

void MatchedFilter::SelectCalibrationPair(const ScanLineHeader& line, float& offsetNs, float& scale)
{
    SelectCalibrationPair(line.RefractiveIndex(), line.FirstGain(), offsetNs, scale);
}

#pragma once
// A one-value exponential smoother with a deviation:
//
//   value     = x                                  on the first sample
//   value     = oldWeight * value + newWeight * x  afterwards
//   deviation = |value - x|
//
// The RIAAT reader smooths line pitch, roll, pan and tilt with it; the file
// transfer paces itself with one.

class SmoothingFilter {
public:
    // Built with weights 1 (new sample) and 0 (old value): the first samples
    // pass through until SetWeights is called.
    SmoothingFilter() = default;

    void SetWeights(float newSampleWeight, float oldValueWeight)
    {
        m_newWeight = newSampleWeight;
        m_oldWeight = oldValueWeight;
    }
    float Update(float x);

    float Value() const { return m_value; }
    float Deviation() const { return m_deviation; }
    float NewSampleWeight() const { return m_newWeight; }
    float OldValueWeight() const { return m_oldWeight; }

private:
    float m_value = 0.0f;
    float m_deviation = 0.0f;
    float m_newWeight = 1.0f;
    float m_oldWeight = 0.0f;
    bool m_first = true;
};

// The outputs of one file, on the coordinator thread, with the main point
// array locked: the processor's state handed to the output writer
// (OutputWriter.h), whose names go into the processor's output list.

#include "Utils/ProcessFileMultiCore.h"

#include "foundation/ConfigRecord.h"

namespace {

// The output switches in the order ProcessFile copies them.
OutputSwitches SwitchesOf(const std::array<uint8_t, 9>& s)
{
    OutputSwitches o;
    o.criaat = s[0] != 0;
    o.sriat = s[1] != 0;
    o.las = s[2] != 0;
    o.brm = s[3] != 0;
    o.e57 = s[4] != 0;
    o.csv = s[5] != 0;
    o.naviEdit = s[6] != 0;
    o.pcp = s[7] != 0;
    return o;
}

} // namespace

bool ProcessFileMultiCore::SaveOutputs()
{
    FileOutputJob job;
    job.config = m_pConfig;
    job.mode = m_inputMode;
    job.inputPath = m_inputPath;
    job.switches = SwitchesOf(m_outputSwitches);
    job.points = m_mainPoints;
    job.header = &m_fileHeader;
    if (m_inputMode == kCriaat) {
        job.attitude.pitchDeviation = m_criaat.AttitudeDeviation();
        job.attitude.meanRefractiveIndex = m_criaat.RefractiveIndex();
        job.attitude.refractiveIndexDeviation = m_criaat.RefractiveIndexDeviation();
    } else if (m_inputMode == kRiaat) {
        job.attitude = m_riaatReader.Statistics();
    } else {
        job.attitude = m_rawReader.Statistics();
    }
    job.fileTime = m_fileTime;
    job.azimuthOffset = m_azimuthOffset;
    job.elevationOffset = m_elevationOffset;
    job.e57Suffix = m_supervisorSuffix;
    job.stop = &m_stopFlag;
    job.link = m_transferLink;
    job.e57 = m_e57;

    const bool ok = m_outputs.SaveOutputs(job);
    const auto& list = m_outputs.OutputList();
    m_outputList.fill(std::string());
    m_outputCount = 0;
    for (const auto& name : list)
        if (m_outputCount < kOutputListSize)
            m_outputList[static_cast<size_t>(m_outputCount++)] = name;
    m_outputsListed = m_outputs.OutputsListed();
    return ok;
}

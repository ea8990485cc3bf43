// The outputs of one file, on the coordinator thread, with the main point
// array locked: the processor's state handed to the output writer
// (OutputWriter.h), whose names go into the processor's output list.

#include "processing/ProcessFileMultiCore.h"

#include "foundation/ConfigRecord.h"

#include <algorithm>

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

// The CSV writer's attitude block: for pitch, roll and a third channel the
// mean, deviation, minimum and maximum (for CRIAAT and SRIAT input engine 0
// holds mean -/+ 3 x deviation there), then the scale values (refractive
// index and its deviation).
ArchiveCsv::AttitudeStatistics CsvStatistics(const AttitudeStatistics& a)
{
    ArchiveCsv::AttitudeStatistics block{};
    const double pitch[4] = {a.meanPitch, a.pitchDeviation, a.minPitch, a.maxPitch};
    const double roll[4] = {a.meanRoll, a.rollDeviation, a.minRoll, a.maxRoll};
    for (int k = 0; k < 4; ++k) {
        block[static_cast<size_t>(k)] = pitch[k];
        block[static_cast<size_t>(4 + k)] = roll[k];
    }
    block[12] = a.meanRefractiveIndex;
    block[13] = a.refractiveIndexDeviation;
    return block;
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
    // Engine 0 holds the file's attitude statistics, whatever the input kind.
    if (m_engineCount > 0)
        job.attitude = m_engines[0]->AttitudeStats();
    job.csvStatistics = CsvStatistics(job.attitude);
    // A moving survey's navigation names UTM outputs after the zone and band
    // its conversion used, when that navigation came from XPF files.
    if (m_navi && !m_pConfig->STATIC_PROCESSING && !m_pConfig->CONST_MOTION_ENABLE) {
        job.xpfNavigation = m_navi->Kind() == NaviFile::FileKind::Xpf;
        job.utmZone = m_navi->GetUtmZone().zone;
        job.utmBand = m_navi->GetUtmZone().band;
    }
    job.fileTime = m_fileTime;
    job.azimuthOffset = m_azimuthOffset;
    job.elevationOffset = m_elevationOffset;
    job.e57Suffix = m_supervisorSuffix;
    job.owner = m_owner;
    job.inputs = m_fileInputs;
    job.stop = &m_stopFlag;
    job.link = m_transferLink;
    job.e57 = m_e57;
    // The writers share the machine as the engines did, which are idle now.
    job.threads = std::max(1, m_engineCount);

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

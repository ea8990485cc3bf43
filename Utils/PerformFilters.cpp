// The filter pass of one file, on the coordinator thread.
//
// INCOMPLETE: only the merge of the engines' points exists so far. The
// filters (range gate, intensity, ghost, wall, motion compensation, clutter,
// far points) and the default points come with the filter pass itself.

#include "Utils/ProcessFileMultiCore.h"

#include "foundation/StatusLog.h"

#include <algorithm>

void ProcessFileMultiCore::MergeEnginePoints()
{
    PointArray& main = *m_mainPoints;
    for (int i = 1; i < m_activeEngines && i < m_engineCount; ++i) {
        PointArray& engine = m_engines[static_cast<size_t>(i)]->Points();
        SemaphoreLock lock(engine.Lock());
        const uint32_t count = engine.Count();
        const uint32_t room = main.Capacity() - std::min(main.Capacity(), main.Count());
        const uint32_t taken = std::min(count, room);
        main.Append(engine.Records(), taken);
        main.SetCursor(main.Count());
        if (taken < count && m_pLog)
            m_pLog->LogLevel(2, "ERROR: %s: the point array is full, %u points of engine %d are lost",
                             m_inputPath.c_str(), count - taken, i);
    }
}

bool ProcessFileMultiCore::PerformFilters()
{
    m_passRunning.store(true);
    SemaphoreLock lock(m_mainPoints->Lock());
    MergeEnginePoints();
    return SaveOutputs();
}

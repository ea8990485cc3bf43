#pragma once
// Hands the per-line values of a reader (the SRIAT reader) to the CSV
// writer's side arrays. Entries beyond the arrays are dropped; the
// navigation block of an entry is left as it is.

#include "export/ArchiveCsv.h"
#include "sensorfiles/LineSideValues.h"

#include <algorithm>

class CsvLineSink : public LineSideSink {
public:
    explicit CsvLineSink(ArchiveCsv& csv) : m_csv(csv) {}

    void StoreLineValues(uint32_t line, const LineSideValues& v) override
    {
        CsvLineEntry* e = m_csv.LineEntry(line);
        if (e == nullptr)
            return;
        e->index = v.index;
        e->gain = v.gain;
        std::copy(std::begin(v.environment), std::end(v.environment), e->environment.begin());
        std::copy(std::begin(v.attitude), std::end(v.attitude), e->attitude.begin());
        std::copy(std::begin(v.panTilt), std::end(v.panTilt), e->panTilt.begin());
        e->time = v.time;
    }

private:
    ArchiveCsv& m_csv;
};

#pragma once
// Hands the per-line values of a reader (the SRIAT reader) to the CSV
// writer's side arrays. Entries beyond the arrays are dropped; the
// navigation block of an entry is left as it is. The reader fills the entry
// of each line's index; its points carry the file's line number, which the
// writer is told, so their rows show their own line's entry. One sink serves
// one file: it starts the writer's line numbers afresh.

#include "export/ArchiveCsv.h"
#include "sensorfiles/LineSideValues.h"

#include <algorithm>

class CsvLineSink : public LineSideSink {
public:
    explicit CsvLineSink(ArchiveCsv& csv) : m_csv(csv) { m_csv.ClearLineNumbers(); }

    void StoreLineValues(uint32_t line, const LineSideValues& v) override
    {
        CsvLineEntry* e = m_csv.LineEntry(line);
        if (e == nullptr)
            return;
        m_csv.SetLineNumber(v.lineNumber, line);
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

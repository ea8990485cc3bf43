// The check of each file's name before it is written (FolderOutputs.h): a
// name another input keeps is never written; the refusal is said in one
// line that keeps the names whole and remembered (RefusedInputs.h), so that
// a later run refuses the input unprocessed while the refusal holds.

#include "foundation/LogLine.h"
#include "foundation/StatusLog.h"
#include "output/OutputWriter.h"
#include "output/RefusedInputs.h"
#include "platform/BinaryFile.h"
#include "platform/FieldText.h"
#include "platform/FileMark.h"
#include "platform/HostPath.h"
#include "platform/OutputFile.h"

namespace {

std::string FileNameOf(const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); }

} // namespace

// The input that keeps the name against this one, and how this input uses
// it; the tables are made at the first check of a file's writing.
std::optional<std::string> OutputWriter::KeeperOf(const std::string& path, NameUse& use)
{
    std::lock_guard lock(m_namesMutex);
    if (!m_folderNames) {
        const size_t cut = m_job->inputPath.find_last_of("\\/");
        m_input = m_job->owner ? *m_job->owner
                               : KnownInput::Of(FieldText(m_job->config->SOURCE), m_job->inputPath,
                                                InputStamp::Of(m_job->inputPath));
        m_ownNames = InputOutputs::Of(*m_job->config, m_job->mode, m_job->inputPath, m_namePart);
        const std::string folder = cut == std::string::npos ? std::string() : m_job->inputPath.substr(0, cut);
        std::shared_ptr<const FolderNames> names =
            m_job->inputs ? m_job->inputs->Names(*m_job->config, m_job->mode, folder, m_namePart) : nullptr;
        m_folderNames = names ? std::make_unique<FolderOutputs>(*m_job->config, m_job->mode, std::move(names))
                              : std::make_unique<FolderOutputs>(*m_job->config, m_job->mode, folder, m_namePart);
    }
    use = m_ownNames && m_ownNames->Use(path) != NameUse::None ? m_ownNames->Use(path) : NameUse::Always;
    return m_folderNames->KeptByAnother(*m_input, use, path);
}

// A file whose name belongs to another input still present, or that another
// input of the folder keeps: said with both inputs and the name, not
// written, and remembered.
bool OutputWriter::KeptByAnother(const char* kind, const std::string& path)
{
    NameUse use = NameUse::Always;
    const std::optional<std::string> keeper = KeeperOf(path, use);
    if (!keeper)
        return false;
    // The input's path gives way to the names the line is about.
    const std::string line =
        FitLogLineAt("ERROR: " + m_job->inputPath + ": " + kind + " output not written, its " +
                         (use == NameUse::Sometimes ? "part " : "file ") + FileNameOf(path) +
                         " is also the output of " + KeeperText(*m_input, *keeper) + ": rename one of the two inputs",
                     m_job->inputPath, StatusLog::kLineSize - 1);
    Log(2, "%s", line.c_str());
    RememberRefusal({HostPath(m_job->inputPath), m_input->stamp, NamingKey(*m_job->config, m_job->mode), HostPath(path),
                     HostPath(*keeper), line});
    return true;
}

// What a killed run left under the temporary names of this input's own
// files (the writers' naming, OutputFile.h): never that of a name another
// input keeps, which may be that input's.
void OutputWriter::RemoveOwnLeftovers(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        NameUse use = NameUse::Always;
        const std::string temporary = OutputFile::TempPathFor(name);
        if (FileExists(temporary) && !KeeperOf(name, use) && RemoveLeftover(temporary))
            Log(1, "   removed %s, left by a run that was cut short", temporary.c_str());
    }
}

// A folder where the outputs' marks could not be kept is said once a run
// (FileMark.h).
void OutputWriter::SayMarkFaults() const
{
    for (const MarkFault& fault : UnsaidMarkFaults())
        Log(1, "Warning: the outputs in %s cannot carry their inputs' marks (%s): they count by their names and times",
            fault.folder.c_str(), fault.cause.c_str());
}

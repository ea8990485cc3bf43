// The input discovery's judgement of outputs (InputDiscovery.h): whether an
// input's outputs are all there and its own, which of two inputs keeps a
// name, the RIAAT archive names of RAW inputs, and the inputs refused for
// a name or a remembered refusal.

#include "foundation/LogLine.h"
#include "foundation/StatusLog.h"
#include "output/OutputNames.h"
#include "output/RefusedInputs.h"
#include "platform/BinaryFile.h"
#include "platform/FieldText.h"
#include "platform/FileIdentity.h"
#include "platform/FileMark.h"
#include "platform/FolderCase.h"
#include "platform/HostPath.h"
#include "sensorfiles/HeaderConversion.h"
#include "sensorfiles/RiaatArchiveWriter.h"
#include "supervisor/InputDiscovery.h"

#include <unistd.h>

#include <algorithm>

namespace {

std::string FileNameOfPath(std::string_view path)
{
    const size_t cut = path.find_last_of("\\/");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

} // namespace

// A folder of outputs where marks cannot be kept (no user attributes, and
// its record cannot be written) is said once a run; its outputs count by
// their names and times (OwnedBy).
void InputDiscovery::SayMarkFaults()
{
    for (const std::string& folder : m_visited)
        MarkFaultOf(folder);
    if (m_log == nullptr)
        return;
    for (const MarkFault& fault : UnsaidMarkFaults())
        m_log->LogLevel(1,
                        "Warning: the outputs in %s cannot carry their inputs' marks (%s): they count by their names "
                        "and times",
                        fault.folder.c_str(), fault.cause.c_str());
}

// Why the folder cannot keep marks, looked at once a turn.
const std::optional<std::string>& InputDiscovery::MarkFaultOf(const std::string& folder)
{
    auto it = m_markFaults.find(folder);
    if (it == m_markFaults.end())
        it = m_markFaults.emplace(folder, MarkFaultIn(folder)).first;
    return it->second;
}

// Where an output name of the input is also one of another input's, the one
// that does not keep it gives way (FolderOutputs, InputOutputs.h): its
// output would replace the other's or be replaced by it.
bool InputDiscovery::RefuseSharedOutputName(const std::string& path, const InputStamp& stamp)
{
    const auto kept = NameKeptByAnother(path, stamp);
    if (!kept)
        return false;
    Refuse(path, stamp,
           ": not processed, its output " + FileNameOfPath(kept->first) + " is also the output of " +
               KeeperText(Known(path, stamp), kept->second) + ", which keeps it: rename one of the two inputs");
    return true;
}

// An input refused for an output name: one line, in which the input's path
// gives way to the names the line is about; failed until it changes.
void InputDiscovery::Refuse(const std::string& path, const InputStamp& stamp, const std::string& why)
{
    if (m_log != nullptr)
        m_log->LogLevel(2, "%s", FitLogLineAt("ERROR: " + path + why, path, StatusLog::kLineSize - 1).c_str());
    m_failed[path] = stamp;
}

// The first name the input always writes that another input keeps, with
// that input: the input gives way.
std::optional<std::pair<std::string, std::string>> InputDiscovery::NameKeptByAnother(const std::string& path,
                                                                                     const InputStamp& stamp)
{
    if (m_config == nullptr)
        return std::nullopt;
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = path.substr(0, cut == std::string::npos ? 0 : cut);
    const KnownInput input = Known(path, stamp);
    for (const std::string& part : ClashNameParts(*m_config, m_mode)) {
        std::unique_ptr<FolderOutputs>& names = m_folderNames[HostPath(folder) + "\n" + part];
        auto marks = [this](const std::string& name) { return MarkOfOutput(name); };
        if (!names && m_turn->HasFolder(folder))
            names = std::make_unique<FolderOutputs>(*m_config, m_mode, m_turn->Names(*m_config, m_mode, folder, part),
                                                    marks);
        else if (!names)
            names = std::make_unique<FolderOutputs>(*m_config, m_mode, folder, part, marks);
        if (auto kept = names->FirstKeptByAnother(input))
            return kept;
    }
    return std::nullopt;
}

// The mark of the file under the name, read once a turn.
const std::optional<OwnerMark>& InputDiscovery::MarkOfOutput(const std::string& name)
{
    const std::string key = NameKey(HostPath(name));
    auto it = m_marks.find(key);
    if (it == m_marks.end())
        it = m_marks.emplace(key, m_outputs.count(key) != 0 ? MarkOf(name) : std::nullopt).first;
    return it->second;
}

// An output counts for the input only while it belongs to the input as it is
// now (OutputOwnership.h); in a folder that cannot keep marks, by its name
// and time alone.
bool InputDiscovery::OwnedBy(const std::string& name, const KnownInput& input)
{
    const std::string host = HostPath(name);
    if (MarkFaultOf(host.substr(0, host.find_last_of('/'))))
        return true;
    const std::optional<OwnerMark>& mark = MarkOfOutput(name);
    return mark && OwnerFor(input, *mark, host).belongs == Belonging::Own;
}

// The input's head, read again only once the file changed.
const InputHead& InputDiscovery::HeadOf(const std::string& path, const InputStamp& stamp)
{
    auto it = m_heads.find(path);
    if (it == m_heads.end() || !(it->second.first == stamp))
        it =
            m_heads.insert_or_assign(path, std::make_pair(stamp, ReadInputHead(m_mode, path, m_config->TQ_TYPE))).first;
    return it->second.second;
}

// The input as ownership knows it, its folders resolved once a turn.
KnownInput InputDiscovery::Known(const std::string& path, const InputStamp& stamp)
{
    const size_t cut = path.find_last_of("\\/");
    const std::string folder = path.substr(0, cut == std::string::npos ? 0 : cut);
    auto place = m_places.find(folder);
    if (place == m_places.end())
        place = m_places.emplace(folder, ResolvedPath(folder)).first;
    InputStamp withHead = stamp;
    withHead.recorded = HeadOf(path, stamp).recorded;
    return KnownInput::In(m_resolvedSource, place->second, FieldText(m_config->SOURCE), path, std::move(withHead));
}

// A RAW input's RIAAT archive is named from its header: where two inputs'
// headers give one name, the first in name order that does not give way
// keeps it.
std::optional<InputDiscovery::SharedArchive> InputDiscovery::ArchiveKeptByAnother(const std::string& path,
                                                                                  const InputStamp& stamp)
{
    if (m_config == nullptr || m_mode != 0 || !m_config->ENABLE_RIAAT || stamp.size < 0)
        return std::nullopt;
    // An input that gives way keeps no name, its archive's included.
    if (NameKeptByAnother(path, stamp))
        return std::nullopt;
    auto known = m_archiveNames.find(path);
    if (known == m_archiveNames.end() || !(known->second.first == stamp)) {
        BinaryFile file;
        ScanFileHeader header;
        if (!file.Open(path, BinaryFile::Mode::Read) ||
            ReadScanFileHeader(file, ScanFileKind::Raw, m_config->TQ_TYPE, header).status != HeaderReadStatus::Ok)
            return std::nullopt;
        const std::string target(FieldText(m_config->TARGET));
        known = m_archiveNames
                    .insert_or_assign(path, std::make_pair(stamp, RiaatArchiveWriter::ArchiveName(target, header)))
                    .first;
    }
    const std::string archive = known->second.second;
    // The input whose archive stands under the name keeps it while present.
    if (const std::optional<OwnerMark>& mark = MarkOfOutput(archive)) {
        const OutputOwner owner = OwnerFor(Known(path, stamp), *mark, HostPath(archive));
        if (owner.belongs != Belonging::Another) {
            m_archiveTaken[HostPath(archive)] = path;
            return std::nullopt;
        }
        if (!owner.keeper.empty())
            return SharedArchive{archive, owner.keeper};
    }
    auto [taken, first] = m_archiveTaken.try_emplace(HostPath(archive), path);
    if (first || taken->second == path)
        return std::nullopt;
    return SharedArchive{archive, taken->second};
}

bool InputDiscovery::AllOutputsExist(const std::string& inputPath)
{
    if (m_config == nullptr || ::access(HostPath(inputPath).c_str(), R_OK) != 0)
        return false;
    BinaryFile file;
    if (!file.Open(inputPath, BinaryFile::Mode::Read))
        return false;
    file.Close();
    const InputStamp stamp = InputStamp::Of(inputPath);
    if (!stamp.Found())
        return false;
    const KnownInput input = Known(inputPath, stamp);
    return OutputsFor(input) && ArchiveExists(input);
}

// A RAW file's RIAAT archive, when it is on, is one of its outputs: in the
// target folder, named from the file's header as the archive writer names it.
bool InputDiscovery::ArchiveExists(const KnownInput& input)
{
    if (m_mode != 0 || !m_config->ENABLE_RIAAT)
        return true;
    BinaryFile file;
    ScanFileHeader header;
    if (!file.Open(input.path, BinaryFile::Mode::Read) ||
        ReadScanFileHeader(file, ScanFileKind::Raw, m_config->TQ_TYPE, header).status != HeaderReadStatus::Ok)
        return false;
    const std::optional<std::string> archive = RiaatArchiveName(*m_config, m_mode, header);
    return archive && OutputExists(*archive, input.stamp.LastChanged()) && OwnedBy(*archive, input);
}

// Every required output in one of its forms, for one of the name parts the
// outputs may carry, each file belonging to the input as it is now and none
// older than it.
bool InputDiscovery::OutputsFor(const KnownInput& input)
{
    auto present = [&](const std::string& name) {
        return OutputExists(name, input.stamp.LastChanged()) && OwnedBy(name, input);
    };
    for (const std::string& part : PossibleNameParts(*m_config, m_mode)) {
        const std::optional<InputOutputs> outputs = InputOutputs::Of(*m_config, m_mode, input.path, part);
        if (!outputs)
            continue;
        const bool all =
            std::all_of(outputs->Required().begin(), outputs->Required().end(), [&](const RequiredForms& output) {
                return std::any_of(output.begin(), output.end(), [&](const std::vector<std::string>& form) {
                    return std::all_of(form.begin(), form.end(), present);
                });
            });
        if (all)
            return true;
    }
    return false;
}

bool InputDiscovery::OutputExists(std::string_view expectedPath, std::optional<int64_t> notBefore) const
{
    auto it = m_outputs.find(NameKey(HostPath(expectedPath)));
    return it != m_outputs.end() && (!notBefore || it->second >= *notBefore || SameFileTime(it->second, *notBefore));
}

// An output that the run looks for is the input itself, through a link: the
// writer would refuse to write over it, and on the next run the input would
// pass for its own output. Refused until it changes, like a file that failed.
bool InputDiscovery::RefuseOutputThatIsTheInput(const std::string& path, const InputStamp& stamp)
{
    if (m_config == nullptr || stamp.size < 0)
        return false;
    const std::string host = HostPath(path);
    const std::string resolved = ResolvedPath(path);
    auto [first, last] = m_outputIds.equal_range(std::make_pair(stamp.device, stamp.inode));
    for (auto it = first; it != last; ++it) {
        // The input itself, found by the target walk of a target equal to the source.
        if (it->second == host || ResolvedPath(it->second) != resolved)
            continue;
        const std::optional<std::string> output = OwnOutputNamed(path, it->second);
        if (!output)
            continue;
        if (m_log != nullptr)
            m_log->LogLevel(2,
                            "ERROR: %s: not processed, its output %s is the input itself (a link): its outputs "
                            "would replace it",
                            path.c_str(), output->c_str());
        m_failed[path] = stamp;
        return true;
    }
    return false;
}

// The output of the input, among the ones the run looks for, whose host path
// is the one given.
std::optional<std::string> InputDiscovery::OwnOutputNamed(const std::string& inputPath,
                                                          const std::string& hostPath) const
{
    for (const std::string& part : PossibleNameParts(*m_config, m_mode)) {
        const std::optional<InputOutputs> outputs = InputOutputs::Of(*m_config, m_mode, inputPath, part);
        if (!outputs)
            continue;
        for (const RequiredForms& output : outputs->Required())
            for (const std::vector<std::string>& form : output)
                for (const std::string& name : form)
                    if (HostPath(name) == hostPath)
                        return name;
    }
    return std::nullopt;
}

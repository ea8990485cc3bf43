#include "platform/OutputFile.h"

std::string OutputFile::TempPathFor(std::string_view finalPath) { return std::string(finalPath) + ".part"; }

bool OutputFile::Open(std::string_view finalPath)
{
    Abandon();
    m_finalPath = finalPath;
    m_tempPath = TempPathFor(finalPath);
    m_failed = false;
    return m_file.Open(m_tempPath, BinaryFile::Mode::Write);
}

bool OutputFile::Write(const void* buffer, size_t bytes)
{
    if (!m_file.Write(buffer, bytes))
        m_failed = true;
    return !m_failed;
}

bool OutputFile::Commit()
{
    if (!m_file.IsOpen())
        return false;
    bool ok = !m_failed && m_file.Close();
    if (ok)
        ok = RenameFile(m_tempPath, m_finalPath);
    if (!ok)
        RemoveFile(m_tempPath);
    m_tempPath.clear();
    return ok;
}

void OutputFile::Abandon()
{
    if (m_tempPath.empty())
        return;
    m_file.Close();
    RemoveFile(m_tempPath);
    m_tempPath.clear();
}

/*
 * Checks an entered text against a factory access code kept in QSettings, either the application's
 * own settings or an INI file, with a built-in default when the key is unset.
 */
#include "app/FactoryAccessCode.h"

#include "app/ConfigDlgRules.h"

#include <QSettings>

namespace {

// The code the factory dialog has always accepted; the setting's default.
const char kDefaultCode[] = "z9";

} // namespace

FactoryAccessCode::FactoryAccessCode() : m_settings(std::make_unique<QSettings>("Kelpwerks", "Brinemap")) {}

FactoryAccessCode::FactoryAccessCode(const std::string& iniPath)
    : m_settings(std::make_unique<QSettings>(QString::fromStdString(iniPath), QSettings::IniFormat))
{
}

FactoryAccessCode::~FactoryAccessCode() = default;

bool FactoryAccessCode::Matches(const std::string& entered) const
{
    // Calling sync before the read picks up a code another process wrote, so a change applies
    // without a restart.
    m_settings->sync();
    const QByteArray code = m_settings->value(kKey, kDefaultCode).toString().toUtf8();
    return AccessCodeMatches(entered, std::string_view(code.constData(), static_cast<size_t>(code.size())));
}

#pragma once
// The access code of the factory settings. It lives in the application's
// settings under the maker's key ("Factory/AccessCode"), with the code the
// scanners have always shipped with as its default, so a site can change it
// without a new build. The code is only ever compared: nothing here hands it
// out, logs it or shows it.

#include <memory>
#include <string>

class QSettings;

class FactoryAccessCode {
public:
    static constexpr const char* kKey = "Factory/AccessCode";

    // The application's own settings (organisation "Kelpwerks", application
    // "Brinemap").
    FactoryAccessCode();
    // The settings in an INI file (tests).
    explicit FactoryAccessCode(const std::string& iniPath);
    ~FactoryAccessCode();
    FactoryAccessCode(const FactoryAccessCode&) = delete;
    FactoryAccessCode& operator=(const FactoryAccessCode&) = delete;

    // True when the text is the configured code. The setting is read on
    // every check, so a changed code takes effect at once.
    bool Matches(const std::string& entered) const;

private:
    std::unique_ptr<QSettings> m_settings;
};

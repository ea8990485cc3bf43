#pragma once
// Numbers to text always under the C locale: the desktop sets the user's
// locale at start-up, and a comma-decimal locale must never reach a file.
// The switch is per thread (uselocale), so other threads are not affected.

#include <clocale>
#include <locale.h>

class ScopedCLocale {
public:
    ScopedCLocale() : m_previous(uselocale(CLocale())) {}
    ~ScopedCLocale() { uselocale(m_previous); }
    ScopedCLocale(const ScopedCLocale&) = delete;
    ScopedCLocale& operator=(const ScopedCLocale&) = delete;

private:
    static locale_t CLocale()
    {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c;
    }
    locale_t m_previous;
};

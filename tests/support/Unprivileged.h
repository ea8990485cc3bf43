#pragma once
// File permissions do not bind the superuser, and the tests run as root in
// CI: a test whose cases need them to bind runs again as the user nobody.

#include <optional>
#include <string>

namespace testsupport {

// The user and group ids of nobody.
inline constexpr unsigned kNobodyId = 65534;

// Run as any user but root: true, and the caller runs its cases. Run as
// root: runs the current test again in a fresh copy of this test program as
// nobody, records a failure unless that copy passes within two minutes, and
// returns false (the caller returns). The copy makes its folders below
// TMPDIR where nobody may write there, else below /tmp. Where no copy can
// be started as nobody, or nobody may write to neither folder, the test is
// marked skipped with the reason.
bool RunsUnprivileged();

// Why nobody could not reach a folder that root made for it: a folder above
// it that nobody may not enter (a TMPDIR of root's own, mode 0700), named;
// nothing when every folder above it lets nobody through. Tests that run a
// program as nobody over their own folder skip with this reason.
std::optional<std::string> WhyNobodyCannotReach(const std::string& folder);

} // namespace testsupport

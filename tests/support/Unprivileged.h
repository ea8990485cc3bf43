#pragma once
// File permissions do not bind the superuser, and the tests run as root in
// CI: a test whose cases need them to bind runs again as the user nobody.

namespace testsupport {

// The user and group ids of nobody.
inline constexpr unsigned kNobodyId = 65534;

// Run as any user but root: true, and the caller runs its cases. Run as
// root: runs the current test again in a fresh copy of this test program as
// nobody, records a failure unless that copy passes within two minutes, and
// returns false (the caller returns). Where no copy can be started as
// nobody, the test is marked skipped with the reason.
bool RunsUnprivileged();

} // namespace testsupport

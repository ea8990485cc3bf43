#pragma once
// The window messages through which dialogs and workers reach the main
// window. All are sent with the blocking send (DialogBase::SendMessage) and
// handled on the user-interface thread.

inline constexpr unsigned WM_APP = 0x8000;
inline constexpr unsigned WM_CONFIG_APPLIED = WM_APP + 6;
inline constexpr unsigned WM_STOP_AND_EXIT = WM_APP + 7;
inline constexpr unsigned WM_STATUS_REFRESH = WM_APP + 10;
inline constexpr unsigned WM_REMOTE_CONFIG = WM_APP + 11;
inline constexpr unsigned WM_REMOTE_START_STOP = WM_APP + 13;
inline constexpr unsigned WM_REMOTE_RIAAT_TRANSFER = WM_APP + 14;

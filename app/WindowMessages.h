#pragma once
// The window messages through which dialogs and workers reach the main
// window. All are sent with the blocking send (DialogBase::SendMessage) and
// handled on the user-interface thread. The link's three
// (WM_REMOTE_CONFIG, WM_REMOTE_START_STOP, WM_REMOTE_RIAAT_TRANSFER) are
// numbered with the link's host interface.

#include "remote/RemoteHost.h"

inline constexpr unsigned WM_APP = kWmApp;
inline constexpr unsigned WM_CONFIG_APPLIED = WM_APP + 6;
inline constexpr unsigned WM_STOP_AND_EXIT = WM_APP + 7;
inline constexpr unsigned WM_STATUS_REFRESH = WM_APP + 10;

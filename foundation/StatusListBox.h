#pragma once
// The list box that shows the status log's lines: the main window's colour
// list box. The desktop implements it; tests use a fake.
//
// Every call comes from the status thread. An implementation must never wait
// for the user-interface thread (it keeps its own copy of the lines and hands
// the changes over without blocking), so a busy or closing window cannot stall
// the status thread.

#include <cstdint>

// A text colour as 0x00BBGGRR (red in the low byte).
using StatusColour = uint32_t;

constexpr StatusColour MakeStatusColour(uint8_t red, uint8_t green, uint8_t blue)
{
    return static_cast<StatusColour>(red) | static_cast<StatusColour>(green) << 8 |
           static_cast<StatusColour>(blue) << 16;
}

class StatusListBox {
public:
    virtual ~StatusListBox() = default;

    virtual int GetCount() = 0;
    // Appends a line; returns its index, or a negative value when refused.
    virtual int AddString(const char* text) = 0;
    virtual void DeleteString(int index) = 0;
    virtual void SetItemData(int index, StatusColour colour) = 0;
    virtual void SetTopIndex(int index) = 0;
    virtual void SetHorizontalExtent(int pixels) = 0;
    // Asks the main window to refresh its controls (WM_STATUS_REFRESH).
    virtual void RequestRefresh() = 0;
};

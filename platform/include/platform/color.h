#pragma once
// The 32-bit colour of the forms: 0x00BBGGRR for an RGB colour, 0x80000000 plus an index
// for a system colour.
#include <cstdint>
#include <QColor>

namespace platform {

using TColor = std::uint32_t;

constexpr TColor clBlack = 0x000000, clMaroon = 0x000080, clGreen = 0x008000, clOlive = 0x008080,
                 clNavy = 0x800000, clPurple = 0x800080, clTeal = 0x808000, clGray = 0x808080,
                 clSilver = 0xC0C0C0, clRed = 0x0000FF, clLime = 0x00FF00, clYellow = 0x00FFFF,
                 clBlue = 0xFF0000, clFuchsia = 0xFF00FF, clAqua = 0xFFFF00, clWhite = 0xFFFFFF;

// System colours (0x80000000 + index).
constexpr TColor clSysBase = 0x80000000u;
constexpr TColor clBtnFace = clSysBase + 15, clBtnShadow = clSysBase + 16,
                 clBtnHighlight = clSysBase + 20, clWindow = clSysBase + 5,
                 clWindowText = clSysBase + 8, clGrayText = clSysBase + 17;

// RGB colours map directly; system colours come from the application palette.
QColor toQColor(TColor c);

}  // namespace platform

#pragma once

#include <cstdint>
#include <cstring>

#include "model/Extended.h"
#include "model/PixelCanvas.h"

// One site of the lattice: its value, where and how large its square is drawn, and the grey
// level it is drawn in.
class TCell {
public:
    TCell() = default;
    TCell(std::int32_t positionX, std::int32_t positionY, std::int32_t size, BgrColor fillColor)
        : FPositionX(positionX), FPositionY(positionY), FSize(size), FFillColor(fillColor) {}

    static TCell Create(std::int32_t positionX, std::int32_t positionY, std::int32_t size,
                        BgrColor fillColor)
    {
        return TCell(positionX, positionY, size, fillColor);
    }

    std::int32_t PositionX() const { return FPositionX; }
    void SetPositionX(std::int32_t value) { FPositionX = value; }
    std::int32_t PositionY() const { return FPositionY; }
    void SetPositionY(std::int32_t value) { FPositionY = value; }
    std::int32_t Size() const { return FSize; }
    void SetSize(std::int32_t value) { FSize = value; }
    BgrColor FillColor() const { return FFillColor; }
    void SetFillColor(BgrColor value) { FFillColor = value; }
    Extended State() const { return FState; }
    void SetState(Extended value) { FState = value; }
    // Copies the state's bytes as they are, without a round trip through the FPU.
    void CopyStateTo(Extended& to) const { std::memcpy(&to, &FState, sizeof FState); }

    // Paints a solid square of the cell's grey, 2·Size pixels wide, its top-left pixel at
    // (PositionX - Size, PositionY - Size).
    void Draw(PixelCanvas& canvas) const
    {
        canvas.SetPenWidth(1);
        canvas.SetBrushColor(GreyOf(Shade));
        canvas.SetPenColor(GreyOf(Shade));
        canvas.Rectangle(FPositionX - FSize, FPositionY - FSize, FPositionX + FSize,
                         FPositionY + FSize);
    }

    // Grey level: 0 after a setup, 255 once the time step has marked the cell.
    std::int32_t Shade = 0;

private:
    std::int32_t FPositionX = 0;
    std::int32_t FPositionY = 0;
    std::int32_t FSize = 0;
    BgrColor FFillColor = 0;
    Extended FState = Extended(0.0);
};

#pragma once

#include "engine/canvas/ui_math.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace engine::canvas {

/// 8-bit RGBA pixels kept on the CPU; row 0 is the bottom row. The renderer uploads a bitmap when it
/// first draws it and again whenever `Version` has moved on.
class Bitmap {
public:
    Bitmap(int width, int height)
        : _width(width), _height(height), _pixels(std::size_t(width) * height * 4, 0), _id(NextId())
    {
    }

    int Width() const { return _width; }
    int Height() const { return _height; }
    std::uint8_t* Pixel(int x, int y) { return &_pixels[(std::size_t(y) * _width + x) * 4]; }
    const std::uint8_t* Pixel(int x, int y) const { return &_pixels[(std::size_t(y) * _width + x) * 4]; }
    const std::vector<std::uint8_t>& Pixels() const { return _pixels; }
    std::vector<std::uint8_t>& Pixels() { return _pixels; }

    bool bilinear = true;
    bool clampEdges = true;
    std::uint64_t Version() const { return _version; }
    void MarkChanged() { ++_version; }
    /// Unique for the run, so that a cache keyed by it never mistakes a new bitmap for a freed one.
    std::uint64_t Id() const { return _id; }

private:
    int _width;
    int _height;
    std::vector<std::uint8_t> _pixels;
    std::uint64_t _version = 1;
    std::uint64_t _id;

    static std::uint64_t NextId()
    {
        static std::uint64_t next = 0;
        return ++next;
    }
};

/// A region of a bitmap drawn as an image: its rectangle in texture pixels, pivot, pixels per unit
/// and nine-slice borders (left, bottom, right, top) in pixels.
struct Sprite {
    std::shared_ptr<Bitmap> texture;
    Rect rect;
    Vec2 pivot{0.5f, 0.5f};
    float pixelsPerUnit = 100;
    float borderLeft = 0, borderBottom = 0, borderRight = 0, borderTop = 0;

    bool HasBorder() const { return borderLeft > 0 || borderBottom > 0 || borderRight > 0 || borderTop > 0; }
    static std::shared_ptr<Sprite> Whole(std::shared_ptr<Bitmap> texture, float pixelsPerUnit = 100);
};

inline std::shared_ptr<Sprite> Sprite::Whole(std::shared_ptr<Bitmap> texture, float pixelsPerUnit)
{
    auto sprite = std::make_shared<Sprite>();
    sprite->rect = {0, 0, float(texture->Width()), float(texture->Height())};
    sprite->texture = std::move(texture);
    sprite->pixelsPerUnit = pixelsPerUnit;
    return sprite;
}

} // namespace engine::canvas

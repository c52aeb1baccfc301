#pragma once
// The known picture that lumo-test-painter shows and the screen-cast tests look for: a dark
// background with coloured blocks at fixed places (all inside 1280x720), and, when moving, a
// block sliding along the top rows.

#include <cstdint>

namespace lumo::test {

struct TPictureBlock {
  int x, y, width, height;
  uint32_t colour;  // 0xRRGGBB
};

inline constexpr uint32_t kBackground = 0x202020;
inline constexpr TPictureBlock kBlocks[] = {
    {100, 80, 120, 90, 0xff0000},    {400, 150, 90, 60, 0x00ff00}, {700, 300, 150, 100, 0x0000ff},
    {1000, 500, 100, 120, 0xffff00}, {250, 450, 64, 64, 0xffffff},
};
// The sliding block: rows 0 .. kMovingSide - 1, kMovingStep pixels further each frame.
inline constexpr int kMovingSide = 40;
inline constexpr int kMovingStep = 8;
inline constexpr uint32_t kMovingColour = 0x00ffff;

// The colour the picture has at (x, y), without the sliding block.
inline uint32_t TestPictureAt(int x, int y) {
  for (const TPictureBlock &b : kBlocks) {
    if (x >= b.x && x < b.x + b.width && y >= b.y && y < b.y + b.height) return b.colour;
  }
  return kBackground;
}

// Fills width x height pixels of 0x00RRGGBB (XRGB8888), rows of width pixels.
inline void FillTestPicture(uint32_t *pixels, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) pixels[y * width + x] = TestPictureAt(x, y);
  }
}

}  // namespace lumo::test

// The label's captions as the screen shows them. The program places its three captions with spaces
// alone; in the default GUI font of Chinese Windows (12-pixel ideographs, 6-pixel space) they begin
// at x = 24, 150 and 282 in the main window's client area, each at the left edge of the box it
// names. The test starts varnel.exe as a user does, copies the label's picture from the screen and
// finds where the ink of each caption begins. Under Wine this holds only in a prefix whose default
// GUI font has those metrics (scripts/wine-session.sh sets one up).
#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/handles.h"
#include "tests/support/remote_program.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

using namespace std::chrono_literals;

// Where Chinese Windows begins each caption, in the main window's client coordinates.
constexpr std::array<int, 3> kCaptionStarts{24, 150, 282};
// How far a caption's first ink may stand from that: a glyph's side bearing, a pixel of rounding.
constexpr int kTolerance = 3;
// Columns without ink that part two captions. Glyphs of one caption stand at most a few pixels
// apart; the spaces between two captions are far wider in any font that draws them.
constexpr int kGapBetweenCaptions = 10;

using UniqueDc = UniqueAny<HDC, &DeleteDC>;
using UniqueBitmap = UniqueAny<HBITMAP, &DeleteObject>;

// A copy of a rectangle of the screen: 0x00RRGGBB pixels, the top row first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Ink: a pixel clearly darker than the label's face colour in every channel. The label draws
// black text on that colour; the light, smoothed edge of a thin stroke counts too.
bool IsInk(std::uint32_t pixel) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);  // 0x00BBGGRR
  constexpr unsigned kContrast = 0x20;
  for (int channel = 0; channel < 3; ++channel) {
    const unsigned faceValue = face >> (8 * channel) & 0xFF;  // red, green, blue
    const unsigned value = pixel >> (8 * (2 - channel)) & 0xFF;
    if (value + kContrast > faceValue) return false;
  }
  return true;
}

// What the screen shows in `area` (screen coordinates), as any program of the desktop sees it.
std::optional<Picture> CopyScreen(const RECT& area) {
  Picture picture;
  picture.width = area.right - area.left;
  picture.height = area.bottom - area.top;
  if (picture.width <= 0 || picture.height <= 0) return std::nullopt;

  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const UniqueBitmap bitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  const UniqueDc memory(CreateCompatibleDC(nullptr));
  if (!bitmap || !memory || !bits) return std::nullopt;
  SelectObject(memory.get(), bitmap.get());

  HDC screen = GetDC(nullptr);
  if (!screen) return std::nullopt;
  const BOOL copied = BitBlt(memory.get(), 0, 0, picture.width, picture.height, screen, area.left,
                             area.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  if (!copied) return std::nullopt;
  GdiFlush();

  const auto* first = static_cast<const std::uint32_t*>(bits);
  picture.pixels.assign(first, first + picture.width * picture.height);
  return picture;
}

// The first column of each caption: a column with ink after at least kGapBetweenCaptions columns
// without (or after the left edge).
std::vector<int> CaptionStarts(const Picture& picture) {
  std::vector<int> starts;
  int blank = kGapBetweenCaptions;
  for (int x = 0; x < picture.width; ++x) {
    bool ink = false;
    for (int y = 0; y < picture.height && !ink; ++y)
      ink = IsInk(picture.pixels[static_cast<std::size_t>(y * picture.width + x)]);
    if (!ink) {
      ++blank;
      continue;
    }
    if (blank >= kGapBetweenCaptions) starts.push_back(x);
    blank = 0;
  }
  return starts;
}

std::string Describe(const std::vector<int>& starts) {
  std::string text;
  for (int x : starts) text += (text.empty() ? "" : ", ") + std::to_string(x);
  return text.empty() ? "none" : text;
}

TEST(Captions, BeginWhereChineseWindowsPutsThem) {
  std::optional<test::Program> program = test::Start(test::ProgramBesideThis());
  ASSERT_TRUE(program) << "varnel.exe did not start or showed no window";
  HWND label = program->Control(test::kLabel);
  ASSERT_NE(label, nullptr);

  // The label's rectangle on the screen, and the client area's origin that its columns count from.
  RECT area{};
  ASSERT_TRUE(GetWindowRect(label, &area));
  POINT origin{0, 0};
  ASSERT_TRUE(ClientToScreen(program->window, &origin));

  // The starts in client coordinates, once two pictures a moment apart agree (the window has
  // finished drawing).
  std::vector<int> starts;
  std::vector<int> previous{-1};
  const bool settled = test::PumpUntil(
      [&] {
        const std::optional<Picture> picture = CopyScreen(area);
        if (!picture) return false;
        std::vector<int> now = CaptionStarts(*picture);
        for (int& x : now) x += area.left - origin.x;
        const bool same = !now.empty() && now == previous;
        previous = now;
        starts = std::move(now);
        if (!same) Sleep(100);
        return same;
      },
      test::kPatience);
  ASSERT_TRUE(settled) << "the label's picture did not settle; captions seen at "
                       << Describe(starts);
  std::printf("captions begin at x = %s\n", Describe(starts).c_str());

  ASSERT_EQ(starts.size(), kCaptionStarts.size()) << "captions seen at " << Describe(starts);
  for (std::size_t i = 0; i < kCaptionStarts.size(); ++i) {
    EXPECT_NEAR(starts[i], kCaptionStarts[i], kTolerance)
        << "caption " << i + 1 << "; all seen at " << Describe(starts);
  }
}

}  // namespace
}  // namespace varnel

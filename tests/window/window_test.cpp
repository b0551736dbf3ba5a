// The main window in this process: what LoadWindow builds, the names it gives its controls for
// screen readers, and how keys, focus and the button's clicked event behave when they go through
// the program's own message loop.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <oleacc.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/accessible_names.h"
#include "app/fault.h"
#include "app/focus.h"
#include "app/handles.h"
#include "app/program_state.h"
#include "app/startup.h"
#include "app/window.h"
#include "tests/support/in_process.h"
#include "tests/support/keys.h"
#include "tests/support/text.h"
#include "tests/support/wait.h"

namespace varnel {
namespace {

int clicks = 0;
void CountClick() {
  ++clicks;
}

using test::ClassOf;
using test::Control;
using test::KeyFlags;
using test::TextOf;

RECT ClientRectOf(HWND control) {
  RECT rect;
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

void SetKeyDown(int key, bool down) {
  std::array<BYTE, 256> keys{};
  GetKeyboardState(keys.data());
  keys[static_cast<std::size_t>(key)] = down ? 0x80 : 0;
  SetKeyboardState(keys.data());
}

struct Key {
  WORD key;
  bool shift = false;
  bool alt = false;
};

// Gives `control` the focus; true when it has it.
bool FocusOn(HWND control) {
  SetFocus(control);
  return GetFocus() == control;
}

// Posts one key press, down and up, to the control that has the focus, as the system would, and
// runs the program's message loop until every message it caused has been handled.
void Press(Key press) {
  HWND target = GetFocus();
  ASSERT_NE(target, nullptr) << "no control has the focus: the key would reach nothing";
  const UINT down = press.alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
  const UINT up = press.alt ? WM_SYSKEYUP : WM_KEYUP;
  if (press.shift) SetKeyDown(VK_SHIFT, true);
  PostMessageW(target, down, press.key, KeyFlags(press.key, press.alt));
  PostMessageW(target, up, press.key, KeyFlags(press.key, press.alt, true));
  PostQuitMessage(0);  // taken only once the queue holds nothing else
  RunMessageLoop();
  if (press.shift) SetKeyDown(VK_SHIFT, false);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clicks = 0;
    ASSERT_TRUE(LoadWindow(kMainWindow, FormEvents{&CountClick}));
    window = Program().mainWindow.load();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(test::PumpUntil([&] { return GetFocus() == Control(编辑框1); }))
        << "the focus never reached 编辑框1";
  }

  void TearDown() override {
    if (IsWindow(window)) DestroyWindow(window);
    MSG quit;
    while (PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) {
    }
    eventHold = 0;
    Program().mainWindowEntry.store(EntryState::kNotLoaded);  // a test may have run the normal end
  }

  static std::wstring Texts() {
    return TextOf(Control(编辑框1)) + L"|" + TextOf(Control(编辑框2)) + L"|" +
           TextOf(Control(编辑框3));
  }

  HWND window = nullptr;
};

// ---- What is built -----------------------------------------------------------------------------

TEST_F(WindowTest, MainWindowIsCentredFixedFrameWithCloseButtonOnly) {
  // The test prefix's desktop is 1366 by 768: the window's corner is at ((1366-383)/2,
  // (768-302)/2).
  ASSERT_EQ(GetSystemMetrics(SM_CXSCREEN), 1366);
  ASSERT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
  RECT outer;
  GetWindowRect(window, &outer);
  EXPECT_EQ(outer.left, 491);
  EXPECT_EQ(outer.top, 233);
  EXPECT_EQ(outer.right - outer.left, 383);
  EXPECT_EQ(outer.bottom - outer.top, 302);

  EXPECT_EQ(TextOf(window), L"Varnel");
  EXPECT_EQ(ClassOf(window), L"VarnelWindow");
  // The system adds WS_CLIPSIBLINGS to every top-level window and WS_EX_WINDOWEDGE to every window
  // with a caption; nothing else may be there.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE)),
            DWORD{WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN | WS_CLIPSIBLINGS |
                  WS_VISIBLE});
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(window, GWL_EXSTYLE)) & ~DWORD{WS_EX_WINDOWEDGE}, 0u);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_TRUE(IsWindowEnabled(window));
  EXPECT_FALSE(IsIconic(window));
  EXPECT_FALSE(IsZoomed(window));

  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrW(window, GCLP_HCURSOR)),
            LoadCursorW(nullptr, IDC_ARROW));
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HICON), 0u);
  EXPECT_EQ(GetClassLongPtrW(window, GCLP_HBRBACKGROUND), 0u);
}

TEST_F(WindowTest, FrameHasNoSizingBorderAndDoubleClickingTheCaptionDoesNotMaximise) {
  RECT outer;
  GetWindowRect(window, &outer);
  const struct {
    const char* where;
    POINT point;
  } edges[] = {{"left edge", {outer.left + 1, (outer.top + outer.bottom) / 2}},
               {"bottom edge", {(outer.left + outer.right) / 2, outer.bottom - 1}},
               {"bottom right corner", {outer.right - 1, outer.bottom - 1}}};
  for (const auto& edge : edges) {
    const LRESULT hit =
        SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(edge.point.x, edge.point.y));
    EXPECT_TRUE(hit < HTSIZEFIRST || hit > HTSIZELAST)
        << edge.where << " is a sizing border: " << hit;
  }

  const POINT caption{(outer.left + outer.right) / 2, outer.top + GetSystemMetrics(SM_CYFRAME) + 4};
  EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(caption.x, caption.y)), HTCAPTION);
  SendMessageW(window, WM_NCLBUTTONDBLCLK, HTCAPTION, MAKELPARAM(caption.x, caption.y));
  EXPECT_FALSE(IsZoomed(window));
  RECT after;
  GetWindowRect(window, &after);
  EXPECT_EQ(after.right - after.left, 383);
  EXPECT_EQ(after.bottom - after.top, 302);
}

TEST_F(WindowTest, WindowIconsComeFromTheIconGroupAtBothSizes) {
  const struct {
    WPARAM which;
    LONG size;
  } icons[] = {{ICON_BIG, 32}, {ICON_SMALL, 16}};
  for (const auto& icon : icons) {
    SCOPED_TRACE(icon.size);
    auto handle = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, icon.which, 0));
    ASSERT_NE(handle, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(handle, &info));
    BITMAP colour{};
    GetObjectW(info.hbmColor, sizeof(colour), &colour);
    EXPECT_EQ(colour.bmWidth, icon.size);
    EXPECT_EQ(colour.bmHeight, icon.size);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
}

TEST_F(WindowTest, ControlsHaveTheirClassesRectanglesStylesAndChildIds) {
  constexpr DWORD kEdit = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | ES_MULTILINE |
                          ES_AUTOVSCROLL | ES_WANTRETURN;
  const struct {
    const char* name;
    ControlId id;
    int childId;
    const wchar_t* className;
    RECT rect;  // left, top, right, bottom in the window's client area
    DWORD style;
    DWORD exStyle;
  } expected[] = {
      {"编辑框1", 编辑框1, 100, L"Edit", {16, 8, 120, 192}, kEdit, WS_EX_CLIENTEDGE},
      {"编辑框2", 编辑框2, 110, L"Edit", {140, 8, 244, 192}, kEdit, WS_EX_CLIENTEDGE},
      {"编辑框3", 编辑框3, 120, L"Edit", {264, 8, 368, 192}, kEdit, WS_EX_CLIENTEDGE},
      {"标签1",
       标签1,
       130,
       L"VarnelLabel",
       {24, 200, 376, 224},
       WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
       0},
      {"按钮1",
       按钮1,
       140,
       L"Button",
       {128, 232, 256, 264},
       WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS | BS_PUSHBUTTON | BS_CENTER |
           BS_VCENTER | BS_MULTILINE,
       0},
  };
  for (const auto& control : expected) {
    SCOPED_TRACE(control.name);
    HWND hwnd = Control(control.id);
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(GetParent(hwnd), window);
    EXPECT_EQ(GetDlgCtrlID(hwnd), control.childId);
    EXPECT_EQ(ClassOf(hwnd), control.className);
    const RECT rect = ClientRectOf(hwnd);
    EXPECT_EQ(rect.left, control.rect.left);
    EXPECT_EQ(rect.top, control.rect.top);
    EXPECT_EQ(rect.right, control.rect.right);
    EXPECT_EQ(rect.bottom, control.rect.bottom);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_STYLE)), control.style);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(hwnd, GWL_EXSTYLE)), control.exStyle);
  }
}

TEST_F(WindowTest, StackingOrderIsTheFormOrderButtonOnTop) {
  const ControlId order[] = {按钮1, 标签1, 编辑框3, 编辑框2, 编辑框1};
  HWND child = GetWindow(window, GW_CHILD);
  for (ControlId id : order) {
    EXPECT_EQ(child, Control(id)) << "control 0x" << std::hex << id;
    child = GetWindow(child, GW_HWNDNEXT);
  }
  EXPECT_EQ(child, nullptr) << "the window has more children than its five controls";
}

TEST_F(WindowTest, LabelAndButtonCarryTheirExactTexts) {
  const std::wstring label =
      L"原始文本" + std::wstring(13, L' ') + L"需剔除文本" + std::wstring(12, L' ') + L"余下文本";
  EXPECT_EQ(TextOf(Control(标签1)), label);
  // 38 characters that take 51 bytes in the users' code page, GBK.
  EXPECT_EQ(label.size(), 38u);
  EXPECT_EQ(WideCharToMultiByte(936, 0, label.data(), static_cast<int>(label.size()), nullptr, 0,
                                nullptr, nullptr),
            51);
  EXPECT_EQ(TextOf(Control(按钮1)), L"开始");
}

TEST_F(WindowTest, BoxesAndButtonUseTheDefaultGuiFontAndBoxesHaveNoLengthLimit) {
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  for (ControlId id : {编辑框1, 编辑框2, 编辑框3, 按钮1}) {
    EXPECT_EQ(static_cast<WPARAM>(SendMessageW(Control(id), WM_GETFONT, 0, 0)), font)
        << std::hex << id;
  }
  for (ControlId id : {编辑框1, 编辑框2, 编辑框3}) {
    EXPECT_GE(static_cast<DWORD>(SendMessageW(Control(id), EM_GETLIMITTEXT, 0, 0)), 0x7FFFFFFEu);
    EXPECT_EQ(TextOf(Control(id)), L"");
    DWORD start = 1, end = 1;
    SendMessageW(Control(id), EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                 reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
  }
}

TEST_F(WindowTest, PaintsFaceColourAroundWhiteBoxesAndBlackLabelText) {
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  auto pixel = [](HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return colour;
  };
  EXPECT_EQ(pixel(window, 4, 4), face);      // the window's own background
  EXPECT_EQ(pixel(window, 130, 100), face);  // between two boxes
  EXPECT_EQ(pixel(Control(编辑框2), 50, 150), RGB(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(pixel(Control(标签1), 350, 1), face);  // right of the captions

  // The captions are drawn in black: the darkest pixel of the label is black or nearly so (the
  // font may be smoothed).
  int darkest = 3 * 255;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 352; ++x) {
      const COLORREF c = pixel(Control(标签1), x, y);
      darkest = std::min(darkest, GetRValue(c) + GetGValue(c) + GetBValue(c));
    }
  }
  EXPECT_LT(darkest, 3 * 0x40);
}

BOOL CALLBACK CountWindow(HWND, LPARAM count) {
  ++*reinterpret_cast<int*>(count);
  return TRUE;
}

TEST(LoadWindowTest, UnknownIdentifierFailsAndShowsNothing) {
  const int holdBefore = eventHold.load();
  EXPECT_FALSE(LoadWindow(0x52010002));
  EXPECT_EQ(Program().mainWindowEntry.load(), EntryState::kNotLoaded);
  EXPECT_EQ(Program().mainWindow.load(), nullptr);
  EXPECT_EQ(eventHold.load(), holdBefore);
  int windows = 0;
  EnumThreadWindows(GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&windows));
  EXPECT_EQ(windows, 0);
}

TEST(ExecutablePathTest, GrowsItsBufferUntilTheWholePathFits) {
  std::wstring whole(32768, L'\0');
  whole.resize(GetModuleFileNameW(nullptr, whole.data(), static_cast<DWORD>(whole.size())));
  ASSERT_GT(whole.size(), 17u);
  for (std::size_t firstSize : {1u, 4u, 17u, 260u})
    EXPECT_EQ(ExecutablePath(firstSize), whole) << firstSize;
}

// ---- Names for screen readers -------------------------------------------------------------------

// One property handed to the annotation service.
struct AnnotatedProperty {
  HWND control;
  DWORD object;
  DWORD child;
  GUID property;
  VARTYPE type;  // VT_LPWSTR for a text
  std::wstring text;
  LONG number;
};

// The system's annotation service as a recorder: it keeps the properties that it is handed and
// counts every call of any other kind.
struct RecordingServices final : IAccPropServices {
  std::vector<AnnotatedProperty> properties;
  int otherCalls = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    *object = iid == __uuidof(IUnknown) || iid == IID_IAccPropServices ? this : nullptr;
    return *object ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on the test's stack
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE SetHwndPropStr(HWND hwnd, DWORD object, DWORD child,
                                           MSAAPROPID property, LPCWSTR text) override {
    properties.push_back({hwnd, object, child, property, VT_LPWSTR, text ? text : L"", 0});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHwndProp(HWND hwnd, DWORD object, DWORD child, MSAAPROPID property,
                                        VARIANT value) override {
    properties.push_back(
        {hwnd, object, child, property, value.vt, L"", value.vt == VT_I4 ? value.lVal : 0});
    return S_OK;
  }

  HRESULT Other() { return ++otherCalls, E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetPropValue(const BYTE*, DWORD, MSAAPROPID, VARIANT) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE SetPropServer(const BYTE*, DWORD, const MSAAPROPID*, int,
                                          IAccPropServer*, AnnoScope) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ClearProps(const BYTE*, DWORD, const MSAAPROPID*, int) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE SetHwndPropServer(HWND, DWORD, DWORD, const MSAAPROPID*, int,
                                              IAccPropServer*, AnnoScope) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ClearHwndProps(HWND, DWORD, DWORD, const MSAAPROPID*, int) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ComposeHwndIdentityString(HWND, DWORD, DWORD, BYTE**, DWORD*) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE DecomposeHwndIdentityString(const BYTE*, DWORD, HWND*, DWORD*,
                                                        DWORD*) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE SetHmenuProp(HMENU, DWORD, MSAAPROPID, VARIANT) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE SetHmenuPropStr(HMENU, DWORD, MSAAPROPID, LPCWSTR) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE SetHmenuPropServer(HMENU, DWORD, const MSAAPROPID*, int,
                                               IAccPropServer*, AnnoScope) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ClearHmenuProps(HMENU, DWORD, const MSAAPROPID*, int) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE ComposeHmenuIdentityString(HMENU, DWORD, BYTE**, DWORD*) override {
    return Other();
  }
  HRESULT STDMETHODCALLTYPE DecomposeHmenuIdentityString(const BYTE*, DWORD, HMENU*,
                                                         DWORD*) override {
    return Other();
  }
};

// Wine's annotation service takes no property, so the names cannot be read back here; what the
// window hands to the service is what a screen reader would hear on Windows.
TEST_F(WindowTest, EachBoxIsNamedByTheCaptionUnderItAndTheLabelReadsAsStaticText) {
  RecordingServices services;
  Annotate(window, AccessibleNamesOf(kMainForm), services);

  const struct {
    const char* what;
    ControlId control;
    const GUID& property;
    const wchar_t* text;  // null: a role
    LONG role;
  } expected[] = {
      {"编辑框1 name", 编辑框1, PROPID_ACC_NAME, L"原始文本", 0},
      {"编辑框2 name", 编辑框2, PROPID_ACC_NAME, L"需剔除文本", 0},
      {"编辑框3 name", 编辑框3, PROPID_ACC_NAME, L"余下文本", 0},
      {"标签1 name", 标签1, PROPID_ACC_NAME, L"原始文本 需剔除文本 余下文本", 0},
      {"标签1 role", 标签1, PROPID_ACC_ROLE, nullptr, ROLE_SYSTEM_STATICTEXT},
  };
  for (const auto& property : expected) {
    SCOPED_TRACE(property.what);
    const auto matches = std::count_if(
        services.properties.begin(), services.properties.end(), [&](const AnnotatedProperty& p) {
          return p.control == Control(property.control) && p.property == property.property &&
                 (property.text ? p.type == VT_LPWSTR && p.text == property.text
                                : p.type == VT_I4 && p.number == property.role);
        });
    EXPECT_EQ(matches, 1);
  }
  EXPECT_EQ(services.properties.size(), std::size(expected)) << "properties for other controls";
  for (const AnnotatedProperty& p : services.properties) {
    EXPECT_EQ(p.object, static_cast<DWORD>(OBJID_CLIENT));
    EXPECT_EQ(p.child, DWORD{CHILDID_SELF});
  }
  EXPECT_EQ(services.otherCalls, 0);
}

// COM on a thread of its own, as each case leaves it: CoInitializeEx answers S_OK only where the
// thread holds no apartment any more.
TEST(ComApartmentTest, StartsAndEndsAnApartmentButNeverEndsOneItDidNotStart) {
  std::thread([] {
    {
      const ComApartment com;
      EXPECT_TRUE(com.started);
      EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE)
          << "the object started no apartment";
      CoUninitialize();
    }
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK)
        << "the object's apartment outlived it";

    // The thread is in the multithreaded apartment now: a single-threaded one cannot start, and
    // the caller's apartment must outlive the object.
    {
      const ComApartment com;
      EXPECT_FALSE(com.started);
    }
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the caller's COM ended";
    CoUninitialize();
    CoUninitialize();
  }).join();
}

// ---- Loaded, then gone -------------------------------------------------------------------------

TEST_F(WindowTest, EntryIsLoadedWhileTheWindowLivesAndNotLoadedAfterwards) {
  EXPECT_EQ(Program().mainWindowEntry.load(), EntryState::kLoaded);
  EXPECT_EQ(eventHold.load(), 0);
  for (ControlId id : {编辑框1, 编辑框2, 编辑框3, 标签1, 按钮1}) {
    const FoundControl found = FindControl(kMainWindow, id);
    EXPECT_EQ(found.lookup, Lookup::kFound);
    EXPECT_EQ(GetParent(found.window), window);
  }

  DestroyWindow(window);
  EXPECT_EQ(Program().mainWindowEntry.load(), EntryState::kNotLoaded);
  EXPECT_EQ(Program().mainWindow.load(), nullptr);
  EXPECT_EQ(FindControl(kMainWindow, 编辑框1).lookup, Lookup::kNotLoaded);
  MSG quit{};
  ASSERT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no quit request";
  EXPECT_EQ(quit.wParam, 0u);
}

// ---- Keys through the message loop -------------------------------------------------------------

TEST_F(WindowTest, TabAndShiftTabCycleTheFourTabStopsAndNeverTypeATab) {
  const ControlId forward[] = {编辑框2, 编辑框3, 按钮1, 编辑框1, 编辑框2};
  for (ControlId next : forward) {
    Press({VK_TAB});
    EXPECT_EQ(GetFocus(), Control(next)) << "Tab should reach 0x" << std::hex << next;
  }
  const ControlId backward[] = {编辑框1, 按钮1, 编辑框3, 编辑框2, 编辑框1};
  for (ControlId next : backward) {
    Press({VK_TAB, /*shift=*/true});
    EXPECT_EQ(GetFocus(), Control(next)) << "Shift+Tab should reach 0x" << std::hex << next;
  }
  EXPECT_EQ(Texts(), L"||");
  EXPECT_EQ(eventHold.load(), 0);
  EXPECT_EQ(clicks, 0);
}

TEST_F(WindowTest, EnterStartsANewLineInEachBox) {
  for (ControlId box : {编辑框1, 编辑框2, 编辑框3}) {
    ASSERT_TRUE(FocusOn(Control(box)));
    Press({VK_RETURN});
    EXPECT_EQ(GetFocus(), Control(box)) << "Enter must not move the focus";
  }
  EXPECT_EQ(Texts(), L"\r\n|\r\n|\r\n");
}

// Types the text into the focused control, character by character, through the message loop.
void Type(std::wstring_view text) {
  for (wchar_t c : text) PostMessageW(GetFocus(), WM_CHAR, c, 1);
  PostQuitMessage(0);
  RunMessageLoop();
}

TEST_F(WindowTest, LongLinesWrapWithoutAddingToTheTextAndTheBoxFollowsTheCaret) {
  HWND box = Control(编辑框1);
  const std::wstring line(60, L'w');
  Type(line);
  EXPECT_EQ(TextOf(box), line);
  EXPECT_GT(SendMessageW(box, EM_GETLINECOUNT, 0, 0), 1) << "the long line did not wrap";

  for (int i = 0; i < 40; ++i) Press({VK_RETURN});
  Type(L"last");
  EXPECT_GT(SendMessageW(box, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "the box did not scroll";
  EXPECT_EQ(GetWindowLongW(box, GWL_STYLE) & (WS_VSCROLL | WS_HSCROLL), 0);
}

TEST_F(WindowTest, EnterOnTheButtonDoesNothingAndSpaceClicksIt) {
  ASSERT_TRUE(FocusOn(Control(按钮1)));
  Press({VK_RETURN});
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(GetFocus(), Control(按钮1));
  Press({VK_SPACE});
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(Texts(), L"||");
}

// What the key filter does with a key that it is given.
enum class Filtered {
  kPassedOn,      // not consumed: the key goes on to the focused control, unchanged
  kNothing,       // consumed, and nothing else happens: F1 opens no help, Alt+letter no button
  kFocusForward,  // consumed: the focus moves to the next control of the tab order
  kFocusBack,     // consumed: the focus moves to the one before
  kClosed,        // consumed: the window is closed
};

// The modifiers, in the order of a row's outcomes below.
struct Modifiers {
  bool ctrl, shift, alt;
};
constexpr Modifiers kModifiers[] = {
    {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true},
    {true, true, false},   {true, false, true},  {false, true, true},  {true, true, true},
};

struct FilterCase {
  const char* key;
  WORD virtualKey;
  ControlId focus;
  // With no modifier, Ctrl, Shift, Alt, Ctrl+Shift, Ctrl+Alt, Shift+Alt and all three.
  Filtered outcomes[std::size(kModifiers)];
};

MSG KeyMessage(HWND target, UINT message, WPARAM key, LPARAM flags) {
  MSG built{};
  built.hwnd = target;
  built.message = message;
  built.wParam = key;
  built.lParam = flags;
  return built;
}

void SetModifiers(Modifiers modifiers) {
  SetKeyDown(VK_CONTROL, modifiers.ctrl);
  SetKeyDown(VK_SHIFT, modifiers.shift);
  SetKeyDown(VK_MENU, modifiers.alt);
}

// The key filter's decision for each key with each set of modifiers, as the system hands the key
// down to the filter (WM_SYSKEYDOWN for Alt without Ctrl, the Alt flag in the message): consumed,
// and what it did, or passed on with nothing done. The editing keys that a user needs pass on,
// Ctrl+V first: pasting the lists is the first thing a user does.
TEST_F(WindowTest, KeyFilterConsumesItsOwnKeysAndPassesTheRestOn) {
  constexpr Filtered kPass = Filtered::kPassedOn;
  constexpr Filtered kNothing = Filtered::kNothing;
  const FilterCase cases[] = {
      {"Tab",
       VK_TAB,
       编辑框1,
       {Filtered::kFocusForward, kPass, Filtered::kFocusBack, kPass, kPass, kPass, kPass, kPass}},
      {"Tab on the button",
       VK_TAB,
       按钮1,
       {Filtered::kFocusForward, kPass, Filtered::kFocusBack, kPass, kPass, kPass, kPass, kPass}},
      {"Esc",
       VK_ESCAPE,
       编辑框2,
       {Filtered::kClosed, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"F1", VK_F1, 编辑框1, {kNothing, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"Enter in a box",
       VK_RETURN,
       编辑框3,
       {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"Enter on the button",
       VK_RETURN,
       按钮1,
       {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"V", 'V', 编辑框1, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"C", 'C', 编辑框3, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"X", 'X', 编辑框2, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"Z", 'Z', 编辑框1, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"A", 'A', 编辑框1, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"K", 'K', 按钮1, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"7", '7', 编辑框1, {kPass, kPass, kPass, kNothing, kPass, kPass, kPass, kPass}},
      {"Space", VK_SPACE, 按钮1, {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"F4", VK_F4, 编辑框1, {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"Left", VK_LEFT, 编辑框1, {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
      {"Delete", VK_DELETE, 编辑框1, {kPass, kPass, kPass, kPass, kPass, kPass, kPass, kPass}},
  };
  for (const FilterCase& c : cases) {
    for (std::size_t m = 0; m < std::size(kModifiers); ++m) {
      const Modifiers modifiers = kModifiers[m];
      SCOPED_TRACE(std::string(modifiers.ctrl ? "Ctrl+" : "") + (modifiers.shift ? "Shift+" : "") +
                   (modifiers.alt ? "Alt+" : "") + c.key);
      if (!IsWindow(window)) {  // the case before closed it
        ASSERT_TRUE(LoadWindow(kMainWindow, FormEvents{&CountClick}));
        window = Program().mainWindow.load();
      }
      HWND focus = Control(c.focus);
      ASSERT_TRUE(FocusOn(focus));
      SetModifiers(modifiers);
      const MSG message =
          KeyMessage(focus, modifiers.alt && !modifiers.ctrl ? WM_SYSKEYDOWN : WM_KEYDOWN,
                     c.virtualKey, KeyFlags(c.virtualKey, modifiers.alt));
      const bool consumed = FilterKey(message);
      SetModifiers({});

      const Filtered expected = c.outcomes[m];
      EXPECT_EQ(consumed, expected != Filtered::kPassedOn);
      EXPECT_EQ(IsWindow(window) != FALSE, expected != Filtered::kClosed);
      if (expected == Filtered::kClosed) continue;
      const ControlId order[] = {编辑框1, 编辑框2, 编辑框3, 按钮1};
      const auto at =
          static_cast<std::size_t>(std::find(std::begin(order), std::end(order), c.focus) - order);
      HWND after = focus;
      if (expected == Filtered::kFocusForward) after = Control(order[(at + 1) % 4]);
      if (expected == Filtered::kFocusBack) after = Control(order[(at + 3) % 4]);
      EXPECT_EQ(GetFocus(), after);
      EXPECT_EQ(Texts(), L"||");
      EXPECT_EQ(clicks, 0);
    }
  }
  // Only a key going down is the filter's, and only in this window.
  EXPECT_FALSE(FilterKey(
      KeyMessage(Control(编辑框1), WM_KEYUP, VK_ESCAPE, KeyFlags(VK_ESCAPE, false, true))));
  const UniqueWindow other(CreateWindowExW(0, L"Static", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100,
                                           100, nullptr, nullptr, nullptr, nullptr));
  EXPECT_FALSE(FilterKey(KeyMessage(other.get(), WM_KEYDOWN, VK_ESCAPE, KeyFlags(VK_ESCAPE))));
  EXPECT_TRUE(IsWindow(window));
}

TEST(EscapeTest, EscClosesTheWindowFromEveryControl) {
  for (ControlId focus : {编辑框1, 编辑框2, 编辑框3, 按钮1}) {
    SCOPED_TRACE(focus);
    ASSERT_TRUE(LoadWindow(kMainWindow, FormEvents{&CountClick}));
    HWND window = Program().mainWindow.load();
    HWND control = Program().controls[focus - kFirstControl];
    SetWindowTextW(Program().controls[0], L"unsaved text, no question asked");
    ASSERT_TRUE(test::PumpUntil([&] { return GetFocus() != nullptr; }));
    ASSERT_TRUE(FocusOn(control));
    Press({VK_ESCAPE});
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(Program().mainWindowEntry.load(), EntryState::kNotLoaded);
  }
}

// ---- Focus -------------------------------------------------------------------------------------

TEST_F(WindowTest, FocusComesBackToItsControlAfterDeactivateAndActivate) {
  HWND other = CreateWindowExW(0, L"Static", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               0, 0, 200, 100, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(other, nullptr);
  for (ControlId had : {编辑框3, 按钮1, 编辑框2}) {
    SCOPED_TRACE(had);
    ASSERT_TRUE(FocusOn(Control(had)));
    SetForegroundWindow(other);
    ASSERT_TRUE(test::PumpUntil([&] { return GetActiveWindow() == other; }));
    EXPECT_NE(GetFocus(), Control(had));
    SetForegroundWindow(window);
    ASSERT_TRUE(test::PumpUntil([&] { return GetActiveWindow() == window; }));
    EXPECT_EQ(GetFocus(), Control(had));
  }
  DestroyWindow(other);
}

// ---- The event gate ----------------------------------------------------------------------------

TEST_F(WindowTest, ClickReachesTheHandlerOnlyWhileEventHoldIsZero) {
  HWND button = Control(按钮1);
  eventHold = 1;
  SendMessageW(button, BM_CLICK, 0, 0);
  ASSERT_TRUE(FocusOn(button));
  Press({VK_SPACE});
  EXPECT_EQ(clicks, 0);

  eventHold = 0;
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 1);
  Press({VK_SPACE});
  EXPECT_EQ(clicks, 2);

  // The normal end raises it for good: a click that still reaches the button, sent to it while
  // the program ends, starts nothing. (A fault report raises it too: see window.process.)
  EndProgram();
  SendMessageW(button, BM_CLICK, 0, 0);
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace varnel
